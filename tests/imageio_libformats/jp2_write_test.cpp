// JPEG 2000 writing: lossless at quality 1.0 and lossy below it, read back
// by us, ImageMagick and vips; our JP2 boxes (colour, resolution, Exif,
// XMP, alpha) read by exiftool.
#include "libformats_support.h"

#include <zek_test/oracle.h>

#include <cmath>

namespace zektest {
namespace {

constexpr const char* kJP2 = "public.jpeg-2000";

class JP2WriteTest : public LeakCheckedTest {};

// Converts the file to PNG with the named tool and decodes that PNG with our reader. Sitting in
// the unnamed namespace, it does not clash at link time with the function of the same name in the
// HEIF tests.
std::vector<RGBA16> ReadWith(const std::string& reader, const std::string& path) {
  const std::string png = path + "." + reader + ".png";
  if (reader == "vips") {
    RunTool("vips copy '" + path + "' '" + png + "'");
  } else {
    RunTool("'" + OracleTool(Oracle::kImageMagickConvert) + "' '" + path + "' '" + png + "'");
  }
  return ReadPixels(DecodeAt(ReadFileBytes(png), 0, false).get());
}

// Returns an owning reference. In calls such as Encode(..., {Quality(1.0).get()}) the temporary
// lives until the whole expression ends, so the raw pointer stays valid during the encode; storing
// that pointer for later use would leave it dangling.
CFRef<CFMutableDictionaryRef> Quality(double q) {
  auto props = Dict();
  CFDictionarySetValue(props.get(), kCGImageDestinationLossyCompressionQuality, Num(q).get());
  return props;
}

// Runs colour with alpha, colour without it and 16-bit grey through the same steps, asking for
// identical pixels and not a tolerance.
TEST_F(JP2WriteTest, QualityOneIsLossless) {
  // Each name serves as trace text and as file name, giving rgba8.jp2, rgb8.jp2 and grey16.jp2, so
  // names must stay distinct and fit for a path.
  const Layout layouts[] = {
      {"rgba8", 8, false, kCGImageAlphaLast},
      {"rgb8", 8, false, kCGImageAlphaNone},
      {"grey16", 16, true, kCGImageAlphaNone | kCGBitmapByteOrder16Little},
  };
  for (const Layout& layout : layouts) {
    SCOPED_TRACE(layout.name);
    auto image = MakeImage(37, 21, layout, Pattern);
    const auto bytes = Encode(kJP2, {image.get()}, {Quality(1.0).get()});
    ASSERT_FALSE(bytes.empty());
    auto props = PropertiesOf(bytes);
    // Depth counts bits for one component, not for a pixel: 8 is expected for rgba8, although its
    // pixels take 32 bits.
    EXPECT_EQ(NumberAt(props.get(), "Depth"), layout.bits_per_component);
    const auto original = ReadPixels(image.get());
    EXPECT_EQ(ReadPixels(DecodeAt(bytes, 0, true).get()), original);
    const std::string path = TempFile(std::string(layout.name) + ".jp2");
    WriteFile(path, bytes);
    if (layout.bits_per_component == 8) {  // the PNG hand-over keeps 8 bits exactly
      EXPECT_EQ(ReadWith("convert", path), original);
      EXPECT_EQ(ReadWith("vips", path), original);
    }
  }
}

// A smooth picture: what lossy coding is for.
RGBA16 Smooth(uint32_t x, uint32_t y) {
  // Clamped before the cast, as a double outside the uint16_t range has no defined conversion. The
  // divisors 96 and 64 match the image size used below, so the red and green ramps span the
  // picture.
  const auto v = [](double t) { return static_cast<uint16_t>(std::clamp(t, 0.0, 1.0) * 65535); };
  return {v(0.2 + 0.6 * x / 96.0), v(0.1 + 0.8 * y / 64.0), v(0.5 + 0.4 * std::sin((x + y) / 9.0)), 0xFFFF};
}

// Encodes one picture at qualities 1.0, 0.75 and 0.1 and compares sizes. Only the middle one is
// also checked for pixel quality, by our reader and both tools.
TEST_F(JP2WriteTest, RateFollowsQuality) {
  auto image = MakeImage(96, 64, {"rgb8", 8, false, kCGImageAlphaNone}, Smooth);
  const auto original = ReadPixels(image.get());
  const auto lossless = Encode(kJP2, {image.get()}, {Quality(1.0).get()});
  const auto fine = Encode(kJP2, {image.get()}, {Quality(0.75).get()});
  const auto coarse = Encode(kJP2, {image.get()}, {Quality(0.1).get()});
  // One assertion covers all three: a single empty result makes the condition true and ends the
  // test before sizes are compared.
  ASSERT_FALSE(lossless.empty() || fine.empty() || coarse.empty());
  EXPECT_LT(fine.size(), lossless.size());
  // Merely being smaller is not enough here: if fine took 4000 bytes, coarse would have to stay
  // below 2000.
  EXPECT_LT(coarse.size(), fine.size() / 2);
  EXPECT_GT(PSNR(original, ReadPixels(DecodeAt(fine, 0, false).get())), 38);
  const std::string path = TempFile("fine.jp2");
  WriteFile(path, fine);
  EXPECT_GT(PSNR(original, ReadWith("convert", path)), 38);
  EXPECT_GT(PSNR(original, ReadWith("vips", path)), 38);
}

// Writes resolution, orientation, Exif, XMP and alpha in a single file, then checks it with
// exiftool and again with our own reader.
TEST_F(JP2WriteTest, OurBoxesReadByExiftool) {
  auto image = MakeImage(30, 20, {"rgba8", 8, false, kCGImageAlphaLast}, Pattern);
  auto props = Dict();
  // The two axes differ on purpose of the check: 300 / 2.54 = 118.1102 and 150 / 2.54 = 59.0551
  // per centimetre, so swapped axes would show.
  CFDictionarySetValue(props.get(), CFSTR("DPIWidth"), Int(300).get());
  CFDictionarySetValue(props.get(), CFSTR("DPIHeight"), Int(150).get());
  CFDictionarySetValue(props.get(), CFSTR("Orientation"), Int(8).get());
  auto tiff = Dict();
  CFDictionarySetValue(tiff.get(), CFSTR("Make"), CFSTR("ZEKcam"));
  CFDictionarySetValue(props.get(), CFSTR("{TIFF}"), tiff.get());
  auto iptc = Dict();
  CFDictionarySetValue(iptc.get(), CFSTR("StarRating"), Int(3).get());
  CFDictionarySetValue(props.get(), CFSTR("{IPTC}"), iptc.get());
  const auto bytes = Encode(kJP2, {image.get()}, {props.get()});
  ASSERT_FALSE(bytes.empty());
  const std::string path = TempFile("boxes.jp2");
  WriteFile(path, bytes);
  const std::string said = RunTool("'" + OracleTool(Oracle::kExiftool) +
                                   "' -s -n -Jpeg2000:all -EXIF:Make -EXIF:Orientation -XMP:Rating '" + path + "'");
  // The column padding is part of each string, since -s pads tag names. Four components are
  // expected because the source layout is RGB plus alpha.
  const char* const expected[] = {
      "ColorSpace                      : 16",  // enumerated sRGB
      "ImageWidth                      : 30", "NumberOfComponents              : 4",
      "CaptureXResolution              : 118.1102", "CaptureYResolution              : 59.0551",  // per cm
      "Make                            : ZEKcam", "Orientation                     : 8",
      "Rating                          : 3",
  };
  // Each missing line is reported together with the full tool output, and the loop goes on, so one
  // run lists all the mismatches.
  for (const char* line : expected) EXPECT_NE(said.find(line), std::string::npos) << line << "\n" << said;

  auto back = PropertiesOf(bytes);
  EXPECT_EQ(NumberAt(back.get(), "Orientation"), 8);
  // JP2 keeps resolution in metric units, yet the value has to return as exactly 300 dots per
  // inch.
  EXPECT_EQ(NumberAt(back.get(), "DPIWidth"), 300);
  EXPECT_EQ(CFDictionaryGetValue(back.get(), CFSTR("HasAlpha")), kCFBooleanTrue);
  EXPECT_EQ(StringAt(back.get(), "{TIFF}", "Make"), "ZEKcam");
  EXPECT_EQ(NumberAt(back.get(), "{IPTC}", "StarRating"), 3);
}

// Display P3 serves as a space that the enumerated sRGB value cannot describe, so the file has to
// carry the ICC profile itself.
TEST_F(JP2WriteTest, ProfilesOtherThanSRGBAreEmbedded) {
  auto space = CFRef<CGColorSpaceRef>::Adopt(CGColorSpaceCreateWithName(kCGColorSpaceDisplayP3));
  ASSERT_TRUE(space);
  auto icc = CFRef<CFDataRef>::Adopt(CGColorSpaceCopyICCData(space.get()));
  ASSERT_TRUE(icc) << "Display P3 has no profile to embed";
  auto plain = MakeImage(8, 8, {"rgb8", 8, false, kCGImageAlphaNone}, OpaquePattern);
  // The copy keeps the sample values and only attaches the new colour space; the pixels are not
  // converted to P3.
  auto image = CFRef<CGImageRef>::Adopt(CGImageCreateCopyWithColorSpace(plain.get(), space.get()));
  ASSERT_TRUE(image);
  const auto bytes = Encode(kJP2, {image.get()});
  ASSERT_FALSE(bytes.empty());
  const std::string path = TempFile("p3.jp2");
  WriteFile(path, bytes);
  const std::string said =
      RunTool("'" + OracleTool(Oracle::kExiftool) + "' -s -ColorSpecMethod -ProfileClass '" + path + "'");
  // This method name means the colour box holds a profile instead of an enumerated space, so
  // falling back to plain sRGB would fail here.
  EXPECT_NE(said.find("Restricted ICC"), std::string::npos) << said;
  EXPECT_NE(said.find("Display Device Profile"), std::string::npos) << said;
  // Our reader gives the image that profile back.
  auto decoded = DecodeAt(bytes, 0, false);
  ASSERT_TRUE(decoded);
  // The colour space comes from a Get call and is borrowed from the decoded image, so only the
  // copied profile data is adopted.
  auto back = CFRef<CFDataRef>::Adopt(CGColorSpaceCopyICCData(CGImageGetColorSpace(decoded.get())));
  ASSERT_TRUE(back);
  EXPECT_EQ(CFDataGetLength(back.get()), CFDataGetLength(icc.get()));
}

}  // namespace
}  // namespace zektest
