// HEIC, HEICS and AVIF writing: pixels read back by us, by ImageMagick and
// by vips; quality; lossless at 1.0; alpha; Exif, XMP and orientation
// against exiftool; several images in a HEICS file.
#include "libformats_support.h"

#include <zek_test/oracle.h>

#include <cmath>

namespace zektest {
namespace {

class HeifWriteTest : public LeakCheckedTest {};

// The file's pixels as seen by an independent reader, as 8-bit RGBA.
std::vector<RGBA16> ReadWith(const std::string& reader, const std::string& path) {
  // The output name carries both the input name and the reader, so converting one file with both
  // tools gives two PNGs, such as lossy.heic.convert.png and lossy.heic.vips.png.
  const std::string png = path + "." + reader + ".png";
  if (reader == "vips") {
    RunTool("vips copy '" + path + "' '" + png + "'");
  } else {
    // Every reader name other than vips ends up here, so "convert" is the label the tests pass for
    // ImageMagick.
    RunTool("'" + OracleTool(Oracle::kImageMagickConvert) + "' '" + path + "' '" + png + "'");
  }
  // The tool's PNG comes back through our own decoder with float output off, so these checks also
  // rest on our PNG reading.
  return ReadPixels(DecodeAt(ReadFileBytes(png), 0, false).get());
}

// Largest red, green or blue difference between two pictures, in 8-bit steps. Alpha is left out,
// so tests that care about it compare it themselves. Empty input or unequal sizes give 65535, far
// above any real difference (at most 255), so a failed decode cannot pass an upper limit.
int WorstColour(const std::vector<RGBA16>& a, const std::vector<RGBA16>& b) {
  if (a.size() != b.size() || a.empty()) return 65535;
  int worst = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    // Dividing by 257 takes a 16-bit sample back to 8 bits, since 255 * 257 = 65535; a sample of
    // 32896 becomes 128.
    worst = std::max({worst, std::abs(a[i].r / 257 - b[i].r / 257), std::abs(a[i].g / 257 - b[i].g / 257),
                      std::abs(a[i].b / 257 - b[i].b / 257)});
  }
  return worst;
}

// A smooth picture, as a photo would be (lossy codecs need one to be fair).
RGBA16 Smooth(uint32_t x, uint32_t y) {
  // The clamp comes before the cast because converting a double outside the uint16_t range is
  // undefined behaviour. At (0, 0) red is 0.2 * 65535, stored as 13107.
  const auto v = [](double t) { return static_cast<uint16_t>(std::clamp(t, 0.0, 1.0) * 65535); };
  return {v(0.2 + 0.6 * x / 64.0), v(0.1 + 0.8 * y / 48.0), v(0.5 + 0.4 * std::sin((x + y) / 9.0)),
          v(0.3 + 0.7 * x / 64.0)};
}

// For each type, one picture is encoded at quality 0.9 and decoded three ways, each compared with
// the original rather than with another decode, so an error shared by two readers still shows.
TEST_F(HeifWriteTest, LossyRoundTripsThroughUsImageMagickAndVips) {
  for (const char* type : {"public.heic", "public.avif"}) {
    SCOPED_TRACE(type);
    // Smooth varies its alpha, but this layout has no alpha channel, so each pixel is made fully
    // opaque.
    auto image = MakeImage(64, 48, {"rgb8", 8, false, kCGImageAlphaNone}, [](uint32_t x, uint32_t y) {
      RGBA16 p = Smooth(x, y);
      p.a = 0xFFFF;
      return p;
    });
    auto props = Dict();
    CFDictionarySetValue(props.get(), kCGImageDestinationLossyCompressionQuality, Num(0.9).get());
    const auto bytes = Encode(type, {image.get()}, {props.get()});
    ASSERT_FALSE(bytes.empty());
    auto source = SourceOf(bytes);
    EXPECT_EQ(CFStringCompare(CGImageSourceGetType(source.get()), Str(type).get(), 0), kCFCompareEqualTo);
    const auto original = ReadPixels(image.get());
    EXPECT_GT(PSNR(original, ReadPixels(DecodeAt(bytes, 0, false).get())), 35);
    // The extension follows the type, so the two passes write lossy.heic and lossy.avif and the
    // tools see a fitting name.
    const std::string path = TempFile(std::string("lossy.") + (std::string(type) == "public.heic" ? "heic" : "avif"));
    WriteFile(path, bytes);
    EXPECT_GT(PSNR(original, ReadWith("convert", path)), 35);
    EXPECT_GT(PSNR(original, ReadWith("vips", path)), 35);

    // Lower quality, smaller file.
    CFDictionarySetValue(props.get(), kCGImageDestinationLossyCompressionQuality, Num(0.2).get());
    // Setting the key again replaced the 0.9 in the same dictionary, so quality is the one thing
    // that differs between the two encodes.
    const auto small = Encode(type, {image.get()}, {props.get()});
    ASSERT_FALSE(small.empty());
    EXPECT_LT(small.size(), bytes.size());
  }
}

// ImageMagick 6 ignores the identity matrix of lossless files, so vips is
// the independent reader here.
TEST_F(HeifWriteTest, QualityOneIsLosslessWithAlpha) {
  for (const char* type : {"public.heic", "public.avif"}) {
    SCOPED_TRACE(type);
    auto image = MakeImage(40, 30, {"rgba8", 8, false, kCGImageAlphaLast}, Smooth);
    auto props = Dict();
    CFDictionarySetValue(props.get(), kCGImageDestinationLossyCompressionQuality, Num(1.0).get());
    const auto bytes = Encode(type, {image.get()}, {props.get()});
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(CFDictionaryGetValue(PropertiesOf(bytes).get(), CFSTR("HasAlpha")), kCFBooleanTrue);
    const auto original = ReadPixels(image.get());
    const auto ours = ReadPixels(DecodeAt(bytes, 0, false).get());
    // Colour may be off by one 8-bit step at most, whereas the alpha loop below demands an exact
    // match.
    EXPECT_LE(WorstColour(original, ours), 1);
    int worst_alpha = 0;
    // Bounded by both sizes because the check above does not stop the test: if a decode came back
    // empty, the loop must not read past its end.
    for (size_t i = 0; i < ours.size() && i < original.size(); ++i) {
      worst_alpha = std::max(worst_alpha, std::abs(ours[i].a / 257 - original[i].a / 257));
    }
    EXPECT_EQ(worst_alpha, 0);
    // Both passes use this name; opening it for output truncates the earlier file, so nothing of
    // the HEIC pass remains in the AVIF one.
    const std::string path = TempFile("lossless.heif");
    WriteFile(path, bytes);
    EXPECT_LE(WorstColour(original, ReadWith("vips", path)), 1);
  }
}

// Sets one value for each route: Make and Orientation through Exif, StarRating through XMP. They
// are read back first by our reader and then by exiftool, so that a mistake made alike in our
// writer and reader is still caught.
TEST_F(HeifWriteTest, ExifXmpAndOrientation) {
  auto image = MakeImage(32, 16, {"rgb8", 8, false, kCGImageAlphaNone}, OpaquePattern);
  auto props = Dict();
  auto tiff = Dict();
  CFDictionarySetValue(tiff.get(), CFSTR("Make"), CFSTR("ZEKcam"));
  CFDictionarySetValue(props.get(), CFSTR("{TIFF}"), tiff.get());
  auto iptc = Dict();
  CFDictionarySetValue(iptc.get(), CFSTR("StarRating"), Int(4).get());  // an XMP-only property
  CFDictionarySetValue(props.get(), CFSTR("{IPTC}"), iptc.get());
  CFDictionarySetValue(props.get(), CFSTR("Orientation"), Int(6).get());
  const auto bytes = Encode("public.heic", {image.get()}, {props.get()});
  ASSERT_FALSE(bytes.empty());

  auto back = PropertiesOf(bytes);
  EXPECT_EQ(NumberAt(back.get(), "Orientation"), 6);
  // Orientation 6 stands for a quarter turn, so had it been applied to the pixels, the 32x16 image
  // would report a width of 16.
  EXPECT_EQ(NumberAt(back.get(), "PixelWidth"), 32);  // stored as given
  EXPECT_EQ(StringAt(back.get(), "{TIFF}", "Make"), "ZEKcam");
  EXPECT_EQ(NumberAt(back.get(), "{IPTC}", "StarRating"), 4);

  const std::string path = TempFile("meta.heic");
  WriteFile(path, bytes);
  // The -n switch keeps values numeric, so orientation prints as 6 and not as words. With -s,
  // names are padded to a fixed column, which is why the expected strings below contain long runs
  // of spaces that must stay as they are.
  const std::string said =
      RunTool("'" + OracleTool(Oracle::kExiftool) + "' -s -n -EXIF:Make -EXIF:Orientation -XMP:Rating '" + path + "'");
  EXPECT_NE(said.find("Make                            : ZEKcam"), std::string::npos) << said;
  EXPECT_NE(said.find("Orientation                     : 6"), std::string::npos) << said;
  EXPECT_NE(said.find("Rating                          : 4"), std::string::npos) << said;
}

// The images are 16, 24 and 32 pixels wide, so comparing widths by index proves their order as
// well as their number.
TEST_F(HeifWriteTest, HeicsHoldsEveryImage) {
  std::vector<CFRef<CGImageRef>> images;
  for (uint32_t i = 0; i < 3; ++i) {
    images.push_back(MakeImage(16 + 8 * i, 12, {"rgb8", 8, false, kCGImageAlphaNone}, OpaquePattern));
  }
  const auto bytes = Encode("public.heics", {images[0].get(), images[1].get(), images[2].get()});
  ASSERT_FALSE(bytes.empty());
  auto source = SourceOf(bytes);
  ASSERT_EQ(CGImageSourceGetCount(source.get()), 3u);
  for (size_t i = 0; i < 3; ++i) {
    auto props = PropertiesOf(bytes, i);
    EXPECT_EQ(NumberAt(props.get(), "PixelWidth"), 16 + 8 * i);
    // The key is expected on the first image only; on the others it must be absent, not present
    // with a false value.
    EXPECT_EQ(CFDictionaryGetValue(props.get(), CFSTR("PrimaryImage")), i == 0 ? kCFBooleanTrue : nullptr);
  }
  const std::string path = TempFile("three.heic");
  WriteFile(path, bytes);
  const std::string info = RunTool("heif-info '" + path + "'");
  // The smallest and the largest size are looked for, which shows that an independent reader sees
  // the first and the last image.
  EXPECT_NE(info.find("16x12"), std::string::npos) << info;
  EXPECT_NE(info.find("32x12"), std::string::npos) << info;
  // HEIC holds several images the same way.
  const auto heic = Encode("public.heic", {images[0].get(), images[1].get()});
  EXPECT_EQ(CGImageSourceGetCount(SourceOf(heic).get()), 2u);
}

}  // namespace
}  // namespace zektest
