// zekhost sample OUT.jpg: renders the demo picture and writes it through the
// plugin's destination class with camera-like Exif, GPS and an embedded
// thumbnail, so the demo has a photograph of the project's own making.
#include <cstdio>

#include "commands.h"
#include "image_types.h"
#include "output_safety.h"
#include "quality_option.h"
#include "sample_picture.h"

namespace zekhost {

namespace {

constexpr int kDefaultWidth = 1600;
constexpr int kDefaultHeight = 1067;

// Not among the key accessors; an option key's text is its own name.
constexpr const char* kEmbedThumbnailKey = "kCGImageDestinationEmbedThumbnail";

// Sets width and height only once the whole text has passed, so a bad value throws with the
// caller's defaults untouched. The trailing %c catches leftovers: "800x533" converts two items and
// passes, while "800x533px" converts three and is refused.
void ParseSize(const std::string& text, int& width, int& height) {
  unsigned w = 0, h = 0;
  char tail = 0;
  if (std::sscanf(text.c_str(), "%ux%u%c", &w, &h, &tail) != 2 || w < 16 || h < 16 || w > 12000 || h > 12000) {
    throw UsageError("--size wants WIDTHxHEIGHT, each from 16 to 12000, not '" + text + "'");
  }
  width = static_cast<int>(w);
  height = static_cast<int>(h);
}

}  // namespace

int RunSample(Session* session, const Args& args) {
  Session& s = *session;
  if (args.positionals.size() != 1) throw UsageError("sample needs one OUT file");
  const std::string& out = args.positionals[0];
  std::optional<ImageType> type = args.Get("--type") ? TypeForName(*args.Get("--type")) : TypeForPath(out);
  if (!type) throw UsageError("cannot tell the type of " + out + "; give --type");
  int width = kDefaultWidth, height = kDefaultHeight;
  if (auto size = args.Get("--size")) ParseSize(*size, width, height);
  double quality = QualityOption(args).value_or(0.9);

  // This command reads no input files, so the guard gets an empty list and has only OUT itself to
  // judge.
  InputFiles no_inputs({});
  OutputGuard guard(no_inputs, args.Has("--force"));
  // An empty string from Claim means go ahead. Asking here spares the rendering when OUT is
  // refused.
  if (std::string refused = guard.Claim("", out); !refused.empty()) {
    ReportFileError(out, refused);
    return 1;
  }

  CGImageRef picture = CreateSamplePicture(width, height);
  if (!picture) {
    ReportFileError(out, "cannot render the sample picture");
    return 1;
  }
  // The sibling object takes over our reference.
  zekrt::Value image(s.rt().MakeSibling("CGImageZEK", picture));

  // The ISO speed goes in as a one-element array, the form ImageIO uses for this key; if the array
  // cannot be made, a nil value takes its place.
  auto iso = s.rt().MakeArray(kREALTypeInt32, {zekrt::Value::Int32(200)});
  zekrt::Value tiff = s.Dictionary({
      {s.Key("kCGImagePropertyTIFFMake"), s.Text("ZEK Optics")},
      {s.Key("kCGImagePropertyTIFFModel"), s.Text("Sample One")},
      {s.Key("kCGImagePropertyTIFFSoftware"), s.Text("zekhost sample")},
  });
  zekrt::Value exif = s.Dictionary({
      {s.Key("kCGImagePropertyExifDateTimeOriginal"), s.Text("2024:05:18 19:42:07")},
      {s.Key("kCGImagePropertyExifExposureTime"), zekrt::Value::Double(1.0 / 250)},
      {s.Key("kCGImagePropertyExifFNumber"), zekrt::Value::Double(5.6)},
      {s.Key("kCGImagePropertyExifISOSpeedRatings"), iso ? zekrt::Value(*iso) : zekrt::Value()},
      {s.Key("kCGImagePropertyExifFocalLength"), zekrt::Value::Double(35.0)},
  });
  // Coordinates are stored as magnitudes with a reference letter beside them: 46.5197 with N and
  // 6.6323 with E. AltitudeRef 0 puts the 372 metres above sea level.
  zekrt::Value gps = s.Dictionary({
      {s.Key("kCGImagePropertyGPSLatitude"), zekrt::Value::Double(46.5197)},
      {s.Key("kCGImagePropertyGPSLatitudeRef"), s.Text("N")},
      {s.Key("kCGImagePropertyGPSLongitude"), zekrt::Value::Double(6.6323)},
      {s.Key("kCGImagePropertyGPSLongitudeRef"), s.Text("E")},
      {s.Key("kCGImagePropertyGPSAltitude"), zekrt::Value::Double(372.0)},
      {s.Key("kCGImagePropertyGPSAltitudeRef"), zekrt::Value::Int32(0)},
  });
  // The three group dictionaries nest inside this one, next to two write options, the quality and
  // the embedded thumbnail, which travel to AddImage along with the metadata. Orientation 1 means
  // the pixels are already upright.
  zekrt::Value properties = s.Dictionary({
      {s.Key("kCGImagePropertyOrientation"), zekrt::Value::Int32(1)},
      {s.Key("kCGImagePropertyTIFFDictionary"), tiff},
      {s.Key("kCGImagePropertyExifDictionary"), exif},
      {s.Key("kCGImagePropertyGPSDictionary"), gps},
      {s.Key("kCGImageDestinationLossyCompressionQuality"), zekrt::Value::Double(quality)},
      {s.Text(kEmbedThumbnailKey), zekrt::Value::Boolean(true)},
  });

  Outcome dest = s.Shared(kDestinationClass, "CreateWithFile", {s.File(out), s.Text(type->uti), zekrt::Value::Int32(1)});
  // A call that succeeds but yields nil is turned into an error here, so the test below covers it
  // too.
  if (dest.ok() && dest.value.is_nil()) dest.error = "cannot write " + type->uti;
  // Made for an existing path, a destination would replace it: one that
  // appeared since the check is dropped unused.
  if (std::string appeared = guard.AppearedMeanwhile(out); dest.ok() && !appeared.empty() && !args.Has("--force")) {
    dest.error = appeared;
  }
  if (!dest.ok()) {
    ReportFileError(out, dest.error);
    return 1;
  }
  Outcome added = s.Call(dest.value.object(), "AddImage", {image, properties});
  // A failed AddImage is carried over as the result, so Finalize runs only after the image was
  // added.
  Outcome done = added.ok() ? s.Call(dest.value.object(), "Finalize") : added;
  // Success needs a call without error, a boolean result and the value true. Otherwise the message
  // is chosen in order: a file that appeared at OUT, then the type if the call itself went
  // through, then the call's own error.
  if (!done.ok() || done.value.kind() != zekrt::Value::Kind::kBoolean || !done.value.boolean()) {
    std::string appeared = guard.AppearedMeanwhile(out);
    ReportFileError(out, !appeared.empty() ? appeared : done.ok() ? "cannot write " + type->uti : done.error);
    return 1;
  }
  std::printf("wrote %s (%dx%d, %s)\n", out.c_str(), width, height, type->uti.c_str());
  return 0;
}

}  // namespace zekhost
