// The corpus files of the run-time-loaded formats: properties against the
// exiftool sidecars, pixels against vips.
#include "libformats_support.h"

#include <zek_test/corpus.h>

#include <cmath>

namespace zektest {
namespace {

class LibFormatsCorpusTest : public LeakCheckedTest {};

TEST_F(LibFormatsCorpusTest, OpenEXR) {
  const std::string path = CorpusFile("other/openexr.exr");
  const std::vector<uint8_t> bytes = ReadFileBytes(path);
  auto source = SourceOf(bytes);
  ASSERT_TRUE(source);
  EXPECT_EQ(CFStringCompare(CGImageSourceGetType(source.get()), CFSTR("com.ilm.openexr-image"), 0), kCFCompareEqualTo);
  auto props = PropertiesOf(bytes);
  // exiftool: ImageWidth 3, ImageHeight 2, Compression 4 (PIZ), four half channels.
  EXPECT_EQ(NumberAt(props.get(), "PixelWidth"), 3);
  EXPECT_EQ(NumberAt(props.get(), "PixelHeight"), 2);
  EXPECT_EQ(NumberAt(props.get(), "Depth"), 16);
  EXPECT_EQ(CFDictionaryGetValue(props.get(), CFSTR("HasAlpha")), kCFBooleanTrue);
  EXPECT_EQ(NumberAt(props.get(), "{EXR}", "compression"), 4);
  EXPECT_EQ(NumberAt(props.get(), "{EXR}", "screenWindowWidth"), 1);
  const std::string sidecar = RunTool("cat '" + path + ".exiftool.json'");
  EXPECT_NE(sidecar.find("\"OpenEXR:Compression\": 4"), std::string::npos);

  const FloatPixels ours = ReadFloatPixels(DecodeAt(bytes, 0, true).get());
  const FloatPixels vips = VipsFloat(path);
  ASSERT_EQ(ours.values.size(), vips.values.size());
  for (size_t i = 0; i < ours.values.size(); i += 4) {
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(ours.values[i + c] * ours.values[i + 3], vips.values[i + c], 1e-5);
    EXPECT_NEAR(ours.values[i + 3], vips.values[i + 3] / 255, 1e-5);
  }
}

}  // namespace
}  // namespace zektest
