// JPEG over real files: 12-bit samples, and a real CMYK file's colours
// against an independent decoder.
#include "support.h"

namespace zektest {
namespace {

using JpegCorpusTest = SourceTest;

TEST_F(JpegCorpusTest, TwelveBitIsInvalidData) {
  auto source = SourceFromBytes(ReadFileBytes(CorpusFile("jpeg/precision_12bit.jpg")));
  EXPECT_EQ(StringValue(CGImageSourceGetType(source.get())), "public.jpeg");
  EXPECT_EQ(CGImageSourceGetStatus(source.get()), kCGImageStatusInvalidData);
  EXPECT_EQ(CGImageSourceCreateImageAtIndex(source.get(), 0, nullptr), nullptr);
}

TEST_F(JpegCorpusTest, CmykColoursMatchAnIndependentDecoder) {
  const std::string file = CorpusFile("jpeg/cmyk_swop_icc_multi_segment.jpg");
  const Pixels reference = ImageMagickSRGB(file);
  ASSERT_FALSE(reference.data.empty());
  ExpectCmykColoursMatch(ReadFileBytes(file), reference);
}

}  // namespace
}  // namespace zektest
