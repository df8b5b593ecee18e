// The float CGImage the OpenEXR, Radiance and float Netpbm decoders share:
// its layout, colour space and alpha for each channel count, the samples
// unchanged, and a refusal when the samples do not fill the image.
#include "test_support.h"

#include "codecs/shared/decode_support.h"

#include <cstring>

namespace codectest {
namespace {

// Retain and release policy for zek::Ref, so that the test can own a CGColorSpaceRef through the
// colour space's own calls.
struct SpaceTraits {
  static void Retain(CGColorSpaceRef r) noexcept { CGColorSpaceRetain(r); }
  static void Release(CGColorSpaceRef r) noexcept { CGColorSpaceRelease(r); }
};

class LinearFloatImageTest : public LeakCheckedTest {};

// Makes one 3x2 image per table row and checks its description first and its bytes last: the final
// memcmp rests on the stride, byte order and length checked before it.
TEST_F(LinearFloatImageTest, LayoutSpaceAndAlphaFollowTheChannels) {
  struct Case {
    size_t channels;
    bool grey, alpha;
    CGColorSpaceModel model;
    CFStringRef space;
    CGImageAlphaInfo alpha_info;
  };
  // Odd channel counts carry no alpha, even ones have it last and not premultiplied. The first
  // three columns go in as arguments, the other three are what the image must report.
  const Case cases[] = {
      {1, true, false, kCGColorSpaceModelMonochrome, kCGColorSpaceLinearGray, kCGImageAlphaNone},
      {2, true, true, kCGColorSpaceModelMonochrome, kCGColorSpaceLinearGray, kCGImageAlphaLast},
      {3, false, false, kCGColorSpaceModelRGB, kCGColorSpaceLinearSRGB, kCGImageAlphaNone},
      {4, false, true, kCGColorSpaceModelRGB, kCGColorSpaceLinearSRGB, kCGImageAlphaLast},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.channels);
    const uint32_t w = 3, h = 2;
    std::vector<float> values(w * h * c.channels);
    // Steps of 0.25 from -1.0 are exact in a float. With four channels the 24 samples reach 4.75,
    // so clamping to 0..1 would change the bytes.
    for (size_t i = 0; i < values.size(); ++i) values[i] = 0.25f * static_cast<float>(i) - 1.0f;
    // Copied before the std::move below empties the original.
    const std::vector<float> expected = values;
    ImageRef image = ImageRef::Adopt(zekio::codecs::CreateLinearFloatImage(w, h, c.channels, c.grey, c.alpha,
                                                                           std::move(values)));
    ASSERT_TRUE(image);
    EXPECT_EQ(CGImageGetWidth(image.get()), w);
    EXPECT_EQ(CGImageGetHeight(image.get()), h);
    EXPECT_EQ(CGImageGetBitsPerComponent(image.get()), 32u);
    EXPECT_EQ(CGImageGetBitsPerPixel(image.get()), 32 * c.channels);
    // No padding between rows: 3 pixels of 4 channels take 48 bytes.
    EXPECT_EQ(CGImageGetBytesPerRow(image.get()), w * c.channels * sizeof(float));
    const CGBitmapInfo info = CGImageGetBitmapInfo(image.get());
    EXPECT_TRUE(info & kCGBitmapFloatComponents);
    EXPECT_EQ(info & kCGBitmapByteOrderMask, kCGBitmapByteOrder32Host);
    EXPECT_EQ(CGImageGetAlphaInfo(image.get()), c.alpha_info);
    // Borrowed from the image and so not released here, unlike the space created by name below.
    CGColorSpaceRef space = CGImageGetColorSpace(image.get());
    ASSERT_NE(space, nullptr);
    EXPECT_EQ(CGColorSpaceGetModel(space), c.model);
    auto named = zek::Ref<CGColorSpaceRef, SpaceTraits>::Adopt(CGColorSpaceCreateWithName(c.space));
    EXPECT_TRUE(CFEqual(space, named.get()));
    auto data = zek::CFRef<CFDataRef>::Adopt(CGDataProviderCopyData(CGImageGetDataProvider(image.get())));
    ASSERT_TRUE(data);
    // Ends the test before memcmp could read past a shorter buffer.
    ASSERT_EQ(static_cast<size_t>(CFDataGetLength(data.get())), expected.size() * sizeof(float));
    EXPECT_EQ(std::memcmp(CFDataGetBytePtr(data.get()), expected.data(), expected.size() * sizeof(float)), 0);
  }
}

TEST_F(LinearFloatImageTest, SamplesShortOfTheImageOrAnEmptyImageAreRefused) {
  // 47 samples where 48 are needed.
  EXPECT_EQ(zekio::codecs::CreateLinearFloatImage(4, 4, 3, false, false, std::vector<float>(4 * 4 * 3 - 1)), nullptr);
  // Twelve samples are more than an empty image needs, so the refusal comes from the width of 0.
  EXPECT_EQ(zekio::codecs::CreateLinearFloatImage(0, 4, 3, false, false, std::vector<float>(12)), nullptr);
}

}  // namespace
}  // namespace codectest
