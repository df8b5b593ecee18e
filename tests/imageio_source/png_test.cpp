// PNG specifics: 16-bit delivery and interlacing.
#include "support.h"

namespace zektest {
namespace {

using PngTest = SourceTest;

TEST_F(PngTest, SixteenBitOnlyWhenFloatIsAllowed) {
  auto source = SourceFromBytes(EncodePng(Quadrants(4, 4, 4), 16));
  auto props = CFRef<CFDictionaryRef>::Adopt(CGImageSourceCopyPropertiesAtIndex(source.get(), 0, nullptr));
  EXPECT_EQ(IntValue(props.get(), kCGImagePropertyDepth), 16);
  ImageRef eight = ImageRef::Adopt(CGImageSourceCreateImageAtIndex(source.get(), 0, nullptr));
  ASSERT_TRUE(eight);
  EXPECT_EQ(CGImageGetBitsPerComponent(eight.get()), 8u);
  auto allow = Options({{kCGImageSourceShouldAllowFloat, kCFBooleanTrue}});
  ImageRef wide = ImageRef::Adopt(CGImageSourceCreateImageAtIndex(source.get(), 0, allow.get()));
  ASSERT_TRUE(wide);
  EXPECT_EQ(CGImageGetBitsPerComponent(wide.get()), 16u);
  EXPECT_EQ(CGImageGetAlphaInfo(wide.get()), kCGImageAlphaLast);
  // Both carry the same picture.
  EXPECT_EQ(ReadRGBA(eight.get()).data, ReadRGBA(wide.get()).data);
}

TEST_F(PngTest, InterlacedDecodesLikeProgressiveOrder) {
  const Pixels pixels = Quadrants(13, 9, 3);
  auto plain = SourceFromBytes(EncodePng(pixels, 8, false));
  auto interlaced = SourceFromBytes(EncodePng(pixels, 8, true));
  ImageRef a = ImageRef::Adopt(CGImageSourceCreateImageAtIndex(plain.get(), 0, nullptr));
  ImageRef b = ImageRef::Adopt(CGImageSourceCreateImageAtIndex(interlaced.get(), 0, nullptr));
  EXPECT_EQ(ReadRGBA(a.get()).data, ReadRGBA(b.get()).data);
  auto props = CFRef<CFDictionaryRef>::Adopt(CGImageSourceCopyPropertiesAtIndex(interlaced.get(), 0, nullptr));
  EXPECT_EQ(IntValue(SubDict(props.get(), kCGImagePropertyPNGDictionary), kCGImagePropertyPNGInterlaceType), 1);
}

}  // namespace
}  // namespace zektest
