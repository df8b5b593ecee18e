// CGImage: layout checks, getters, zero-copy pixel access and ownership of
// the provider's bytes.
#include <CoreGraphics/CoreGraphics.h>
#include <CoreGraphics/ZEKCGPrivate.h>
#include <ZEK/CFRef.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>
#include <zek_test/leak_checked_test.h>

using zektest::LeakCheckedTest;

namespace {

using zek::CFRef;

// Builds images over small buffers and checks which layouts are accepted, what the getters report
// and who keeps the bytes alive. Ownership forms a chain: the image holds its provider, and the
// provider calls the buffer's release callback when its last reference goes. Sharing is shown by
// comparing ZEKCGImageGetBytePtr with the buffer's address, and lifetime by a logging callback or
// the count of live objects. Refused layouts give null, and a parameterised suite tries them one
// by one.
class ImageTest : public LeakCheckedTest {};

// Records how often the release callback ran and the arguments of its latest call.
struct ReleaseLog {
  int calls = 0;
  const void* data = nullptr;
  size_t size = 0;
};

// The info pointer is the one given when the provider was created, so the log has to outlive the
// provider.
void LogRelease(void* info, const void* data, size_t size) {
  auto* log = static_cast<ReleaseLog*>(info);
  ++log->calls;
  log->data = data;
  log->size = size;
}

TEST_F(ImageTest, GettersReportTheLayoutAndPixelsAreNotCopied) {
  // 28 bytes in total: each of the two rows has three 4-byte pixels, 12 bytes, and 2 bytes of
  // padding.
  std::vector<uint8_t> pixels(3 * 4 * 2 + 4);  // rows padded to 14 bytes
  ReleaseLog log;
  {
    auto provider = CFRef<CGDataProviderRef>::Adopt(
        CGDataProviderCreateWithData(&log, pixels.data(), pixels.size(), &LogRelease));
    auto space = CFRef<CGColorSpaceRef>::Adopt(CGColorSpaceCreateDeviceRGB());
    const CGBitmapInfo info = kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little;
    // One reversed pair for each colour component. Entry 1 is then 0, where an ordinary 0 to 1
    // range would have 1, so the getter check below can tell this array from a default.
    const CGFloat decode[6] = {1, 0, 1, 0, 1, 0};
    auto image = CFRef<CGImageRef>::Adopt(CGImageCreate(3, 2, 8, 32, 14, space.get(), info, provider.get(), decode,
                                                        true, kCGRenderingIntentPerceptual));
    ASSERT_TRUE(image);
    EXPECT_EQ(CFGetTypeID(image.get()), CGImageGetTypeID());
    EXPECT_EQ(CGImageGetWidth(image.get()), 3u);
    EXPECT_EQ(CGImageGetHeight(image.get()), 2u);
    EXPECT_EQ(CGImageGetBitsPerComponent(image.get()), 8u);
    EXPECT_EQ(CGImageGetBitsPerPixel(image.get()), 32u);
    EXPECT_EQ(CGImageGetBytesPerRow(image.get()), 14u);
    EXPECT_EQ(CGImageGetColorSpace(image.get()), space.get());
    EXPECT_EQ(CGImageGetAlphaInfo(image.get()), kCGImageAlphaPremultipliedFirst);
    EXPECT_EQ(CGImageGetBitmapInfo(image.get()), info);
    // The alpha and byte order getters each pick their own bits out of the combined value checked
    // above.
    EXPECT_EQ(CGImageGetByteOrderInfo(image.get()), kCGImageByteOrder32Little);
    EXPECT_EQ(CGImageGetDataProvider(image.get()), provider.get());
    ASSERT_NE(CGImageGetDecode(image.get()), nullptr);
    EXPECT_EQ(CGImageGetDecode(image.get())[1], 0.0);
    EXPECT_TRUE(CGImageGetShouldInterpolate(image.get()));
    EXPECT_EQ(CGImageGetRenderingIntent(image.get()), kCGRenderingIntentPerceptual);
    EXPECT_EQ(ZEKCGImageGetBytePtr(image.get()), pixels.data());
    // The last row counts without its padding: one full stride of 14 plus 12 bytes of pixels is
    // 26, although the buffer has 28.
    EXPECT_EQ(ZEKCGImageGetByteCount(image.get()), 14u + 12u);
    // Drops the test's own reference while the image is alive; the release must wait until the
    // block ends.
    provider = {};
    EXPECT_EQ(log.calls, 0) << "the image keeps its provider";
  }
  EXPECT_EQ(log.calls, 1);
  EXPECT_EQ(log.data, pixels.data());
  // The callback gets the provider's full 28 bytes, not the 26 the image uses.
  EXPECT_EQ(log.size, pixels.size());
}

// Every retain and release function of the kinds here takes NULL.
TEST_F(ImageTest, RetainAndReleaseAcceptNull) {
  // Retain hands back its argument, so for null the result is null as well.
  EXPECT_EQ(CGImageRetain(nullptr), nullptr);
  CGImageRelease(nullptr);
  EXPECT_EQ(CGColorRetain(nullptr), nullptr);
  CGColorRelease(nullptr);
  EXPECT_EQ(CGColorSpaceRetain(nullptr), nullptr);
  CGColorSpaceRelease(nullptr);
  EXPECT_EQ(CGDataProviderRetain(nullptr), nullptr);
  CGDataProviderRelease(nullptr);
  EXPECT_EQ(CGDataConsumerRetain(nullptr), nullptr);
  CGDataConsumerRelease(nullptr);
  EXPECT_EQ(CGContextRetain(nullptr), nullptr);
  CGContextRelease(nullptr);
  EXPECT_EQ(CGLayerRetain(nullptr), nullptr);
  CGLayerRelease(nullptr);
  EXPECT_EQ(CGFontRetain(nullptr), nullptr);
  CGFontRelease(nullptr);
  // Getters of a NULL image answer their empty value.
  EXPECT_EQ(CGImageGetWidth(nullptr), 0u);
  EXPECT_EQ(CGImageGetColorSpace(nullptr), nullptr);
  EXPECT_EQ(ZEKCGImageGetBytePtr(nullptr), nullptr);
}

TEST_F(ImageTest, RetainCountsAndTheLastReleaseFreesTheImage) {
  auto space = CFRef<CGColorSpaceRef>::Adopt(CGColorSpaceCreateDeviceGray());
  // Static storage, because the provider has no release callback and only borrows the byte.
  static const uint8_t kPixel[1] = {7};
  auto provider = CFRef<CGDataProviderRef>::Adopt(CGDataProviderCreateWithData(nullptr, kPixel, 1, nullptr));
  // Held as a raw reference so that the test decides on each retain and release itself.
  CGImageRef image = CGImageCreate(1, 1, 8, 8, 1, space.get(), kCGImageAlphaNone, provider.get(), nullptr, false,
                                   kCGRenderingIntentDefault);
  ASSERT_NE(image, nullptr);
  // Taken once the space, provider and image exist. A retain or a release that isn't the last must
  // leave it unchanged.
  const CFIndex live = ZEKCFGetLiveObjectCount();
  EXPECT_EQ(CGImageRetain(image), image);
  EXPECT_EQ(CFGetRetainCount(image), 2);
  CGImageRelease(image);
  EXPECT_EQ(ZEKCFGetLiveObjectCount(), live);
  CFRelease(image);  // the CF call works on images too
  // Falls by exactly one: the provider and colour space are still held by the test, so only the
  // image goes.
  EXPECT_EQ(ZEKCFGetLiveObjectCount(), live - 1);
}

// Arguments for one CGImageCreate call that must fail, with the size of the buffer behind the
// provider.
struct BadLayout {
  const char* what;
  size_t width, height, bpc, bpp, bpr;
  bool with_space;
  CGBitmapInfo info;
  size_t provider_bytes;
};

class ImageLayoutTest : public LeakCheckedTest, public ::testing::WithParamInterface<BadLayout> {};

TEST_P(ImageLayoutTest, InconsistentLayoutGivesNull) {
  const BadLayout& c = GetParam();
  std::vector<uint8_t> bytes(c.provider_bytes);
  auto provider = CFRef<CGDataProviderRef>::Adopt(CGDataProviderCreateWithData(nullptr, bytes.data(), bytes.size(), nullptr));
  // The false case adopts null and so passes no colour space to the call.
  auto space = CFRef<CGColorSpaceRef>::Adopt(c.with_space ? CGColorSpaceCreateDeviceRGB() : nullptr);
  auto image = CFRef<CGImageRef>::Adopt(CGImageCreate(c.width, c.height, c.bpc, c.bpp, c.bpr, space.get(), c.info,
                                                      provider.get(), nullptr, false, kCGRenderingIntentDefault));
  // Wrapped in a CFRef so that an image made by mistake is released and the only failure reported
  // is this one.
  EXPECT_FALSE(image) << c.what;
}

// Fits in a size_t by itself but not once multiplied. With 64 bits it is 2^63 - 1, so neither that
// many 4-byte pixels in a row nor that many rows of 4096 bytes has a representable size.
constexpr size_t kHuge = std::numeric_limits<size_t>::max() / 2;

// Several entries miss a limit narrowly. Three 8-bit components need 24 bits, not 16; adding alpha
// makes 32, not 24. Two 32-bit pixels need a row of 8 bytes, not 7, and two such rows need 16
// bytes, not 15.
INSTANTIATE_TEST_SUITE_P(
    Cases, ImageLayoutTest,
    ::testing::Values(BadLayout{"zero width", 0, 1, 8, 24, 3, true, kCGImageAlphaNone, 16},
                      BadLayout{"zero height", 1, 0, 8, 24, 3, true, kCGImageAlphaNone, 16},
                      BadLayout{"3 bits per component", 1, 1, 3, 24, 3, true, kCGImageAlphaNone, 16},
                      BadLayout{"pixel smaller than its components", 1, 1, 8, 16, 3, true, kCGImageAlphaNone, 16},
                      BadLayout{"alpha needs a fourth component", 1, 1, 8, 24, 3, true,
                                kCGImageAlphaPremultipliedLast, 16},
                      BadLayout{"row shorter than its pixels", 2, 1, 8, 32, 7, true,
                                kCGImageAlphaPremultipliedLast, 16},
                      BadLayout{"provider shorter than the rows", 2, 2, 8, 32, 8, true,
                                kCGImageAlphaPremultipliedLast, 15},
                      BadLayout{"no colour space", 1, 1, 8, 24, 3, false, kCGImageAlphaNone, 16},
                      BadLayout{"unknown alpha info", 1, 1, 8, 32, 4, true, 9, 16},
                      BadLayout{"float with 8 bits", 1, 1, 8, 32, 4, true,
                                kCGImageAlphaPremultipliedLast | kCGBitmapFloatComponents, 16},
                      BadLayout{"row size overflows", kHuge, 1, 8, 32, kHuge, true,
                                kCGImageAlphaPremultipliedLast, 16},
                      BadLayout{"image size overflows", 1, kHuge, 8, 32, 4096, true,
                                kCGImageAlphaPremultipliedLast, 16}),
    [](const ::testing::TestParamInfo<BadLayout>& info) {
      // Turns the description into a test name, which may not contain spaces or punctuation. Names
      // must be unique within the suite, so descriptions have to differ in more than the
      // characters replaced by underscores.
      std::string name = info.param.what;
      for (char& ch : name) {
        // The cast is needed because isalnum is undefined for negative values, which a plain char
        // can have.
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return name;
    });

TEST_F(ImageTest, NullProviderGivesNull) {
  auto space = CFRef<CGColorSpaceRef>::Adopt(CGColorSpaceCreateDeviceRGB());
  // The other arguments form a valid 1 x 1 RGB layout, which leaves the null provider as the
  // reason for the refusal.
  EXPECT_EQ(CGImageCreate(1, 1, 8, 24, 3, space.get(), kCGImageAlphaNone, nullptr, nullptr, false,
                          kCGRenderingIntentDefault),
            nullptr);
}

TEST_F(ImageTest, AlphaOnlyImageNeedsNoColourSpace) {
  static const uint8_t kAlpha[4] = {0, 85, 170, 255};
  auto provider = CFRef<CGDataProviderRef>::Adopt(CGDataProviderCreateWithData(nullptr, kAlpha, 4, nullptr));
  // Alpha values carry no colour, so the null space that is refused for an RGB layout is accepted
  // here.
  auto image = CFRef<CGImageRef>::Adopt(CGImageCreate(2, 2, 8, 8, 2, nullptr, kCGImageAlphaOnly, provider.get(),
                                                      nullptr, false, kCGRenderingIntentDefault));
  ASSERT_TRUE(image);
  EXPECT_EQ(CGImageGetColorSpace(image.get()), nullptr);
}

// The buffer is the image's from the call on: freed at the last release, or
// at once when no image can be made (AddressSanitizer reports either leak).
TEST_F(ImageTest, MallocBufferBelongsToTheImageEvenOnFailure) {
  auto space = CFRef<CGColorSpaceRef>::Adopt(CGColorSpaceCreateDeviceRGB());
  // Two rows of two 4-byte pixels, 16 bytes, matching the stride of 8 and the size passed below.
  void* pixels = std::calloc(1, 2 * 2 * 4);
  auto image = CFRef<CGImageRef>::Adopt(ZEKCGImageCreateWithMallocBuffer(
      2, 2, 8, 32, 8, space.get(), kCGImageAlphaNoneSkipLast, pixels, 16));
  ASSERT_TRUE(image);
  EXPECT_EQ(ZEKCGImageGetBytePtr(image.get()), pixels);

  // The layout needs 16 bytes and gets 4, so no image is made. The call has still taken the
  // buffer, and freeing it here would free it twice.
  void* too_small = std::calloc(1, 4);
  EXPECT_EQ(ZEKCGImageCreateWithMallocBuffer(2, 2, 8, 32, 8, space.get(), kCGImageAlphaNoneSkipLast, too_small, 4),
            nullptr);
}

TEST_F(ImageTest, ImageInRectSharesPixelsAndClipsToTheImage) {
  std::vector<uint8_t> pixels(4 * 3);  // 4 x 3 gray
  // Each pixel's value is its own index.
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i);
  auto provider = CFRef<CGDataProviderRef>::Adopt(CGDataProviderCreateWithData(nullptr, pixels.data(), pixels.size(), nullptr));
  auto space = CFRef<CGColorSpaceRef>::Adopt(CGColorSpaceCreateDeviceGray());
  auto image = CFRef<CGImageRef>::Adopt(CGImageCreate(4, 3, 8, 8, 4, space.get(), kCGImageAlphaNone,
                                                      provider.get(), nullptr, false, kCGRenderingIntentDefault));
  ASSERT_TRUE(image);

  // The rectangle runs past the image and is cut to columns 1 to 3 and rows 1 to 2, giving 3 x 2.
  // Rows count from the top here, so the first byte is at 1 * 4 + 1 = 5.
  auto part = CFRef<CGImageRef>::Adopt(CGImageCreateWithImageInRect(image.get(), CGRectMake(1, 1, 10, 10)));
  ASSERT_TRUE(part);
  EXPECT_EQ(CGImageGetWidth(part.get()), 3u);
  EXPECT_EQ(CGImageGetHeight(part.get()), 2u);
  EXPECT_EQ(ZEKCGImageGetBytePtr(part.get()), pixels.data() + 5);
  // The part keeps the parent's stride of 4 and its last row counts only its 3 pixels, so the
  // total is 4 + 3 = 7.
  EXPECT_EQ(ZEKCGImageGetByteCount(part.get()), 4u + 3u);

  // The rectangle starts at x = 5, past the width of 4, so nothing is left after clipping.
  EXPECT_EQ(CGImageCreateWithImageInRect(image.get(), CGRectMake(5, 0, 2, 2)), nullptr) << "outside";
}

TEST_F(ImageTest, CopyWithColorSpaceNeedsTheSameComponentCount) {
  static const uint8_t kPixel[3] = {1, 2, 3};
  auto provider = CFRef<CGDataProviderRef>::Adopt(CGDataProviderCreateWithData(nullptr, kPixel, 3, nullptr));
  auto device = CFRef<CGColorSpaceRef>::Adopt(CGColorSpaceCreateDeviceRGB());
  auto image = CFRef<CGImageRef>::Adopt(CGImageCreate(1, 1, 8, 24, 3, device.get(), kCGImageAlphaNone,
                                                      provider.get(), nullptr, false, kCGRenderingIntentDefault));
  ASSERT_TRUE(image);
  auto srgb = CFRef<CGColorSpaceRef>::Adopt(CGColorSpaceCreateWithName(kCGColorSpaceSRGB));
  // Only the colour space changes: the new image points at the same bytes, so the pixel values are
  // reinterpreted and not converted.
  auto tagged = CFRef<CGImageRef>::Adopt(CGImageCreateCopyWithColorSpace(image.get(), srgb.get()));
  ASSERT_TRUE(tagged);
  EXPECT_EQ(CGImageGetColorSpace(tagged.get()), srgb.get());
  EXPECT_EQ(ZEKCGImageGetBytePtr(tagged.get()), kPixel);

  // Gray has one component where the pixels hold three, so the stored layout can't be read with
  // it.
  auto gray = CFRef<CGColorSpaceRef>::Adopt(CGColorSpaceCreateDeviceGray());
  EXPECT_EQ(CGImageCreateCopyWithColorSpace(image.get(), gray.get()), nullptr);
}

}  // namespace
