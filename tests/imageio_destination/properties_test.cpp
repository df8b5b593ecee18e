// Properties written with the images: metadata dictionaries, orientation,
// density, PNG text, thumbnails, and images added from a source.
#include "test_support.h"

#include <unistd.h>

namespace zektest {
namespace {

const Layout kRGB8 = {"rgb8", 8, false, kCGImageAlphaNone};

class Properties : public LeakCheckedTest {
 protected:
  // The default sides differ, so a picture turned by a quarter cannot pass for an upright one.
  CFRef<CGImageRef> Image(uint32_t w = 32, uint32_t h = 16) { return MakeImage(w, h, kRGB8, OpaquePattern); }
};

// {Exif}, {GPS} and {IPTC} given to a JPEG read back equal, through our
// reader and through exiftool.
TEST_F(Properties, ExifGPSAndIPTCIntoJPEGReadBackEqual) {
  auto exif = Dict();
  CFDictionarySetValue(exif.get(), kCGImagePropertyExifDateTimeOriginal, CFSTR("2024:05:06 07:08:09"));
  CFDictionarySetValue(exif.get(), kCGImagePropertyExifUserComment, CFSTR("written by the destination"));
  CFDictionarySetValue(exif.get(), kCGImagePropertyExifFNumber, Num(2.8).get());
  auto gps = Dict();
  // Coordinates are given as positive numbers, with the hemisphere in a separate reference: 2.25
  // with W lies west of Greenwich.
  CFDictionarySetValue(gps.get(), kCGImagePropertyGPSLatitude, Num(48.5).get());
  CFDictionarySetValue(gps.get(), kCGImagePropertyGPSLatitudeRef, CFSTR("N"));
  CFDictionarySetValue(gps.get(), kCGImagePropertyGPSLongitude, Num(2.25).get());
  CFDictionarySetValue(gps.get(), kCGImagePropertyGPSLongitudeRef, CFSTR("W"));
  auto iptc = Dict();
  CFDictionarySetValue(iptc.get(), kCGImagePropertyIPTCCity, CFSTR("Lyon"));
  CFDictionarySetValue(iptc.get(), kCGImagePropertyIPTCObjectName, CFSTR("Headline here"));
  auto tiff = Dict();
  CFDictionarySetValue(tiff.get(), kCGImagePropertyTIFFMake, CFSTR("ZekCam"));
  auto props = Dict();
  CFDictionarySetValue(props.get(), kCGImagePropertyExifDictionary, exif.get());
  CFDictionarySetValue(props.get(), kCGImagePropertyGPSDictionary, gps.get());
  CFDictionarySetValue(props.get(), kCGImagePropertyIPTCDictionary, iptc.get());
  CFDictionarySetValue(props.get(), kCGImagePropertyTIFFDictionary, tiff.get());

  auto image = Image();
  const auto bytes = Encode("public.jpeg", {image.get()}, {props.get()});
  ASSERT_FALSE(bytes.empty());
  auto read = PropertiesOf(bytes);
  ASSERT_TRUE(read);
  EXPECT_EQ(StringAt(read.get(), "{Exif}", "DateTimeOriginal"), "2024:05:06 07:08:09");
  EXPECT_EQ(StringAt(read.get(), "{Exif}", "UserComment"), "written by the destination");
  // Exif stores the f-number as a fraction, hence the tolerance. A missing value becomes 0, which
  // is far from 2.8 and fails the check without reading an empty optional.
  EXPECT_NEAR(NumberAt(read.get(), "{Exif}", "FNumber").value_or(0), 2.8, 1e-6);
  EXPECT_NEAR(NumberAt(read.get(), "{GPS}", "Latitude").value_or(0), 48.5, 1e-6);
  EXPECT_EQ(StringAt(read.get(), "{GPS}", "LongitudeRef"), "W");
  // Our reader keeps the sign out of the number: the longitude stays 2.25 and the W is found under
  // LongitudeRef.
  EXPECT_NEAR(NumberAt(read.get(), "{GPS}", "Longitude").value_or(0), 2.25, 1e-6);
  EXPECT_EQ(StringAt(read.get(), "{IPTC}", "City"), "Lyon");
  EXPECT_EQ(StringAt(read.get(), "{TIFF}", "Make"), "ZekCam");

  const std::string folder = TempFolder();
  const std::string file = folder + "/meta.jpg";
  FILE* f = std::fopen(file.c_str(), "wb");
  ASSERT_TRUE(f);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  // Values are printed bare and in the order of the options, one per line, which the expected
  // string depends on.
  const auto tool = ExifTool("-s -s -s -n -DateTimeOriginal -GPSLatitude -GPSLongitude -City -Make", file);
  ::unlink(file.c_str());
  ::rmdir(folder.c_str());
  ASSERT_TRUE(tool);
  // exiftool joins the longitude with its reference, so 2.25 and W come out as -2.25, while 48.5
  // and N stay positive.
  EXPECT_EQ(*tool, "2024:05:06 07:08:09\n48.5\n-2.25\nLyon\nZekCam\n");
}

// JPEG's Exif segment holds at most 64 KiB: more is an error, not a loss.
TEST_F(Properties, ExifBeyondTheJPEGSegmentFailsFinalize) {
  auto exif = Dict();
  // A JPEG segment gives its length in two bytes, so it ends at 65535. A comment of 70000
  // characters is beyond that on its own, whatever else the Exif block needs.
  CFDictionarySetValue(exif.get(), kCGImagePropertyExifUserComment, Str(std::string(70000, 'x').c_str()).get());
  auto props = Dict();
  CFDictionarySetValue(props.get(), kCGImagePropertyExifDictionary, exif.get());
  auto image = Image();
  EXPECT_TRUE(Encode("public.jpeg", {image.get()}, {props.get()}).empty());
}

// Formats with an orientation tag store it; PNG and BMP turn the pixels
// upright instead, so the picture still shows the right way up.
TEST_F(Properties, OrientationIsStoredOrApplied) {
  auto image = Image(32, 16);
  auto props = Dict();
  // Orientation 6 asks for a quarter turn on display, so applying it to 32 by 16 pixels gives 16
  // by 32.
  CFDictionarySetValue(props.get(), kCGImagePropertyOrientation, Int(6).get());
  // What each type should yield. An orientation means the tag is stored and the pixels keep their
  // size; none means the pixels were turned, so w and h are swapped against the input.
  struct Case {
    const char* type;
    std::optional<double> orientation;
    size_t w, h;
  } cases[] = {
      {"public.jpeg", 6.0, 32, 16},
      {"public.tiff", 6.0, 32, 16},
      {"public.png", std::nullopt, 16, 32},
      {"com.microsoft.bmp", std::nullopt, 16, 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    const auto bytes = Encode(c.type, {image.get()}, {props.get()});
    ASSERT_FALSE(bytes.empty());
    auto read = PropertiesOf(bytes);
    const auto orientation = NumberAt(read.get(), "Orientation");
    if (c.orientation) {
      EXPECT_EQ(orientation, c.orientation);
    } else {
      // Either no tag or an explicit 1 will do, as both mean upright. A 6 left beside pixels
      // already turned would make a viewer turn them a second time.
      EXPECT_TRUE(!orientation || *orientation == 1.0);
    }
    auto decoded = DecodeFirst(bytes);
    ASSERT_TRUE(decoded);
    // DecodeFirst is compared by stored size: JPEG and TIFF still give 32 by 16 because their turn
    // is only recorded in the tag.
    EXPECT_EQ(CGImageGetWidth(decoded.get()), c.w);
    EXPECT_EQ(CGImageGetHeight(decoded.get()), c.h);
  }
}

// Different values for the two axes reveal a swap. The tolerance of 0.5 is needed because PNG and
// BMP count whole pixels per metre: 150 dpi is about 5905.5 per metre, and 5906 reads back as
// roughly 150.01.
TEST_F(Properties, DensityIsWrittenInEachFormatsOwnWay) {
  auto image = Image();
  auto props = Dict();
  CFDictionarySetValue(props.get(), kCGImagePropertyDPIWidth, Int(300).get());
  CFDictionarySetValue(props.get(), kCGImagePropertyDPIHeight, Int(150).get());
  for (const char* type : {"public.jpeg", "public.png", "public.tiff", "com.microsoft.bmp"}) {
    SCOPED_TRACE(type);
    auto read = PropertiesOf(Encode(type, {image.get()}, {props.get()}));
    ASSERT_TRUE(read);
    EXPECT_NEAR(NumberAt(read.get(), "DPIWidth").value_or(0), 300, 0.5);
    EXPECT_NEAR(NumberAt(read.get(), "DPIHeight").value_or(0), 150, 0.5);
  }
}

TEST_F(Properties, PNGTextAndGammaAreWritten) {
  auto png = Dict();
  CFDictionarySetValue(png.get(), kCGImagePropertyPNGTitle, CFSTR("Sunset"));
  CFDictionarySetValue(png.get(), kCGImagePropertyPNGAuthor, CFSTR("Zoë"));             // Latin-1: tEXt
  CFDictionarySetValue(png.get(), kCGImagePropertyPNGDescription, CFSTR("日の入り"));  // beyond Latin-1: iTXt
  CFDictionarySetValue(png.get(), kCGImagePropertyPNGSoftware, CFSTR("zek"));
  // PNG stores gamma as a whole number of hundred-thousandths, so 0.45455 becomes 45455 and reads
  // back within the tolerance of one such step.
  CFDictionarySetValue(png.get(), kCGImagePropertyPNGGamma, Num(0.45455).get());
  auto props = Dict();
  CFDictionarySetValue(props.get(), kCGImagePropertyPNGDictionary, png.get());
  auto image = Image();
  auto read = PropertiesOf(Encode("public.png", {image.get()}, {props.get()}));
  ASSERT_TRUE(read);
  EXPECT_EQ(StringAt(read.get(), "{PNG}", "Title"), "Sunset");
  EXPECT_EQ(StringAt(read.get(), "{PNG}", "Author"), "Zoë");
  // The text must return character for character, so it has to be written as UTF-8: Latin-1 has no
  // place for these characters.
  EXPECT_EQ(StringAt(read.get(), "{PNG}", "Description"), "日の入り");
  EXPECT_EQ(StringAt(read.get(), "{PNG}", "Software"), "zek");
  EXPECT_NEAR(NumberAt(read.get(), "{PNG}", "Gamma").value_or(0), 0.45455, 1e-5);
}

TEST_F(Properties, EmbeddedThumbnailIsSmall) {
  auto image = Image(640, 320);
  auto props = Dict();
  // The request travels with the image's own properties, beside any metadata, and not as an option
  // of the destination.
  CFDictionarySetValue(props.get(), kCGImageDestinationEmbedThumbnail, kCFBooleanTrue);
  const auto bytes = Encode("public.jpeg", {image.get()}, {props.get()});
  ASSERT_FALSE(bytes.empty());
  auto source = SourceOf(bytes);
  // Without the "from image" flags the embedded thumbnail is what comes back.
  auto thumb = CFRef<CGImageRef>::Adopt(CGImageSourceCreateThumbnailAtIndex(source.get(), 0, nullptr));
  ASSERT_TRUE(thumb);
  // The longer side comes down from 640 to 160, a factor of four, and the shorter follows from 320
  // to 80, so the proportions are kept.
  EXPECT_EQ(CGImageGetWidth(thumb.get()), 160u);
  EXPECT_EQ(CGImageGetHeight(thumb.get()), 80u);
}

}  // namespace
}  // namespace zektest
