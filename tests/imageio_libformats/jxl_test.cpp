// JPEG XL: pixels against djxl, animation frames and their durations,
// the Exif and XMP boxes against exiftool (and compressed boxes, which
// exiftool does not open), orientation as stored, and cut files.
#include "jxl_fixture.h"
#include "libformats_support.h"

#include <zek_test/oracle.h>

namespace zektest {
namespace {

class JxlTest : public LeakCheckedTest {};

// Tightly packed test pixels that depend on position and seed, so shifted rows, swapped channels
// or mixed-up frames change the bytes. Values wrap at 256. With seed 3, the pixel at (1, 0) is 82,
// 15, 16, and its alpha, if asked for, is 246.
std::vector<uint8_t> Frame(uint32_t w, uint32_t h, bool alpha, uint32_t seed) {
  std::vector<uint8_t> px;
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      px.push_back(uint8_t(x * 31 + seed * 17));
      px.push_back(uint8_t(y * 47 + seed * 5));
      px.push_back(uint8_t((x ^ y) * 13 + seed));
      // In the 19x11 frame the last pixel gets 255 - 28 * 9 = 3, so alpha falls across the picture
      // without reaching zero.
      if (alpha) px.push_back(uint8_t(255 - (x + y) * 9));
    }
  }
  return px;
}

// Our decode against the given RGB(A) bytes.
int WorstDifference(CGImageRef image, const std::vector<uint8_t>& expected, bool alpha) {
  const std::vector<RGBA16> ours = ReadPixels(image);
  const size_t n = alpha ? 4 : 3;
  // Real differences stop at 255, so 256 marks a wrong pixel count and fails any comparison with
  // zero.
  if (ours.size() * n != expected.size()) return 256;
  int worst = 0;
  for (size_t i = 0; i < ours.size(); ++i) {
    const int mine[4] = {ours[i].r / 257, ours[i].g / 257, ours[i].b / 257, ours[i].a / 257};
    // Without alpha, n is 3: the expected bytes have a stride of three and our alpha value is not
    // compared.
    for (size_t c = 0; c < n; ++c) worst = std::max(worst, std::abs(mine[c] - int(expected[i * n + c])));
  }
  return worst;
}

// Decodes each file with both our reader and djxl. Comparing our pixels with djxl's output and
// also with the frame that went in tells a reader fault from a fixture fault.
TEST_F(JxlTest, PixelsMatchDjxl) {
  for (const bool alpha : {false, true}) {
    SCOPED_TRACE(alpha ? "RGBA" : "RGB");
    JxlSpec spec{.width = 19, .height = 11, .alpha = alpha};
    spec.frames = {Frame(spec.width, spec.height, alpha, 3)};
    const std::vector<uint8_t> bytes = MakeJxl(spec);
    auto source = SourceOf(bytes);
    ASSERT_TRUE(source);
    EXPECT_EQ(CFStringCompare(CGImageSourceGetType(source.get()), CFSTR("public.jpeg-xl"), 0), kCFCompareEqualTo);
    EXPECT_EQ(CGImageSourceGetStatus(source.get()), kCGImageStatusComplete);
    EXPECT_EQ(CGImageSourceGetCount(source.get()), 1u);
    auto props = PropertiesOf(bytes);
    EXPECT_EQ(NumberAt(props.get(), "PixelWidth"), 19);
    EXPECT_EQ(NumberAt(props.get(), "PixelHeight"), 11);
    EXPECT_EQ(NumberAt(props.get(), "Depth"), 8);
    // An opaque image must lack the key altogether; a false value would fail here.
    EXPECT_EQ(CFDictionaryGetValue(props.get(), CFSTR("HasAlpha")), alpha ? kCFBooleanTrue : nullptr);
    // The spec leaves orientation at its default of 1, and that is expected to produce no
    // property.
    EXPECT_EQ(CFDictionaryGetValue(props.get(), CFSTR("Orientation")), nullptr);

    const std::string path = TempFile("pixels.jxl");
    WriteFile(path, bytes);
    const std::string png = path + ".png";
    RunTool("djxl '" + path + "' '" + png + "'");
    const std::string convert = OracleTool(Oracle::kImageMagickConvert);
    // Turns djxl's PNG into headerless 8-bit samples on standard output. Those may contain zero
    // bytes, which RunTool keeps because it appends by length.
    const std::string rgba =
        RunTool("'" + convert + "' '" + png + "' -depth 8 " + (alpha ? "rgba:-" : "rgb:-"));
    const std::vector<uint8_t> djxl(rgba.begin(), rgba.end());
    auto image = DecodeAt(bytes, 0, false);
    ASSERT_TRUE(image);
    EXPECT_EQ(WorstDifference(image.get(), djxl, alpha), 0);
    EXPECT_EQ(WorstDifference(image.get(), spec.frames[0], alpha), 0);  // lossless
  }
}

TEST_F(JxlTest, AnimationFramesWithDurations) {
  JxlSpec spec{.width = 10, .height = 7, .durations_ms = {40, 250, 1000}, .loops = 3};
  // Seeds 0, 40 and 80 give three different pictures, so a frame returned at the wrong index would
  // not match.
  for (uint32_t i = 0; i < 3; ++i) spec.frames.push_back(Frame(spec.width, spec.height, false, i * 40));
  const std::vector<uint8_t> bytes = MakeJxl(spec);
  auto source = SourceOf(bytes);
  ASSERT_TRUE(source);
  ASSERT_EQ(CGImageSourceGetCount(source.get()), 3u);
  // The loop count belongs to the whole file and is read from the container properties, while
  // delays are read from each image's own.
  auto container = CFRef<CFDictionaryRef>::Adopt(CGImageSourceCopyProperties(source.get(), nullptr));
  EXPECT_EQ(NumberAt(container.get(), "LoopCount"), 3);
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    auto props = PropertiesOf(bytes, i);
    const auto delay = NumberAt(props.get(), "DelayTime");
    // The value is optional and is dereferenced next, so a missing delay has to end the test here.
    ASSERT_TRUE(delay);
    // Delays are reported in seconds, so the 250 ms frame must give 0.25.
    EXPECT_NEAR(*delay, spec.durations_ms[i] / 1000.0, 1e-6);
    auto image = DecodeAt(bytes, i, false);
    ASSERT_TRUE(image);
    EXPECT_EQ(WorstDifference(image.get(), spec.frames[i], false), 0);
  }
}

// The same metadata is stored in plain and in Brotli-compressed boxes and must come out alike.
// Make and Artist come from the Exif box, while ObjectName is filled from the XMP title.
TEST_F(JxlTest, ExifAndXmpBoxesAreMetadata) {
  for (const bool compressed : {false, true}) {
    SCOPED_TRACE(compressed ? "brob boxes" : "plain boxes");
    JxlSpec spec{.width = 4, .height = 4, .exif = TiffWithMakeAndArtist("ZEKcam", "Ada Test"),
                 .xmp = XmpWithTitle("Box title"), .compress_boxes = compressed};
    spec.frames = {Frame(4, 4, false, 1)};
    const std::vector<uint8_t> bytes = MakeJxl(spec);
    auto props = PropertiesOf(bytes);
    EXPECT_EQ(StringAt(props.get(), "{TIFF}", "Make"), "ZEKcam");
    EXPECT_EQ(StringAt(props.get(), "{TIFF}", "Artist"), "Ada Test");
    EXPECT_EQ(StringAt(props.get(), "{IPTC}", "ObjectName"), "Box title");
    if (compressed) continue;  // exiftool does not open Brotli boxes
    const std::string path = TempFile("boxes.jxl");
    WriteFile(path, bytes);
    const std::string said = RunTool("'" + OracleTool(Oracle::kExiftool) + "' -s -Make -Artist -Title '" + path + "'");
    EXPECT_NE(said.find("ZEKcam"), std::string::npos) << said;
    EXPECT_NE(said.find("Ada Test"), std::string::npos) << said;
    EXPECT_NE(said.find("Box title"), std::string::npos) << said;
  }
}

// Orientation 6 asks for a quarter turn, which would make this 6x3 picture 3x6. A width of 6 and
// pixels equal to the input frame show that the turn is left to the caller.
TEST_F(JxlTest, OrientationIsReportedNotApplied) {
  JxlSpec spec{.width = 6, .height = 3, .orientation = 6};
  spec.frames = {Frame(6, 3, false, 9)};
  const std::vector<uint8_t> bytes = MakeJxl(spec);
  auto props = PropertiesOf(bytes);
  EXPECT_EQ(NumberAt(props.get(), "Orientation"), 6);
  EXPECT_EQ(NumberAt(props.get(), "PixelWidth"), 6);
  auto image = DecodeAt(bytes, 0, false);
  ASSERT_TRUE(image);
  EXPECT_EQ(CGImageGetWidth(image.get()), 6u);
  EXPECT_EQ(WorstDifference(image.get(), spec.frames[0], false), 0);
}

// Two kinds of broken file: one that stops halfway, and one whose start is right but is followed
// by filler. Both still yield a source object, and the fault shows in its status, image count or
// decode result.
TEST_F(JxlTest, CutFilesEndEarly) {
  JxlSpec spec{.width = 64, .height = 64};
  spec.frames = {Frame(64, 64, false, 2)};
  const std::vector<uint8_t> whole = MakeJxl(spec);
  // Half the file still holds the signature, so the type is recognised even though the image
  // cannot be decoded.
  const std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<long>(whole.size() / 2));
  auto source = SourceOf(cut);
  ASSERT_TRUE(source);
  EXPECT_EQ(CFStringCompare(CGImageSourceGetType(source.get()), CFSTR("public.jpeg-xl"), 0), kCFCompareEqualTo);
  EXPECT_EQ(CGImageSourceGetStatus(source.get()), kCGImageStatusUnexpectedEOF);
  EXPECT_FALSE(DecodeAt(cut, 0, false));
  // Garbage after the signature.
  std::vector<uint8_t> garbage(whole.begin(), whole.begin() + 12);
  // The 12 bytes kept are followed by 188 filler bytes, so the data is long enough but has no
  // valid structure after its start.
  garbage.resize(200, 0xA5);
  auto bad = SourceOf(garbage);
  ASSERT_TRUE(bad);
  EXPECT_EQ(CGImageSourceGetCount(bad.get()), 0u);
  EXPECT_NE(CGImageSourceGetStatus(bad.get()), kCGImageStatusComplete);
}

}  // namespace
}  // namespace zektest
