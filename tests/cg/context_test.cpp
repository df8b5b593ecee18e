// Bitmap contexts: formats, painting in user space (origin bottom-left),
// images drawn from every source layout, scaling and transforms.
#include <CoreGraphics/CoreGraphics.h>
#include <CoreGraphics/ZEKCGPrivate.h>
#include <ZEK/CFRef.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>
#include <zek_test/leak_checked_test.h>

using zektest::LeakCheckedTest;

namespace {

using zek::CFRef;

// Paints into small bitmap contexts and reads their raw bytes back to compare single pixels. Most
// tests follow one path: a helper makes an RGBA context, a second helper may wrap a byte vector as
// an image, something is drawn, and PixelAt fetches the result. Drawing uses y growing upwards
// while PixelAt counts rows from the top, so in a context of height 4 the strip at y = 0 is row 3.
// Images point into the vectors they were made from, so a vector has to outlive its image.
class ContextTest : public LeakCheckedTest {};

// The four bytes in the order they lie in an RGBA context's memory. Colours are premultiplied
// there, so pure green at half alpha is {0, 128, 0, 128} and not {0, 255, 0, 128}.
struct Rgba8 {
  uint8_t r, g, b, a;
  bool operator==(const Rgba8&) const = default;
};

// GoogleTest uses this operator to print a pixel when a comparison fails. The int conversions
// matter: a uint8_t would be streamed as a character instead of a number.
std::ostream& operator<<(std::ostream& out, const Rgba8& p) {
  return out << "(" << int{p.r} << "," << int{p.g} << "," << int{p.b} << "," << int{p.a} << ")";
}

// An RGBA context with premultiplied alpha last, the layout ImageIO uses.
CFRef<CGContextRef> MakeRgbaContext(size_t width, size_t height) {
  auto space = CFRef<CGColorSpaceRef>::Adopt(CGColorSpaceCreateDeviceRGB());
  // With null data and 0 bytes per row the context allocates its own buffer and picks the row
  // stride, so readers have to ask for the stride and not assume 4 * width.
  return CFRef<CGContextRef>::Adopt(
      CGBitmapContextCreate(nullptr, width, height, 8, 0, space.get(), kCGImageAlphaPremultipliedLast));
}

Rgba8 PixelAt(CGContextRef c, size_t x, size_t y) {
  // Steps by the context's own stride, which may include padding after the last pixel. The 4 * x
  // offsets fit only 32-bit contexts with red first, and neither coordinate is range-checked.
  const auto* row = static_cast<const uint8_t*>(CGBitmapContextGetData(c)) + y * CGBitmapContextGetBytesPerRow(c);
  return Rgba8{row[4 * x], row[4 * x + 1], row[4 * x + 2], row[4 * x + 3]};
}

// The bytes are borrowed, not copied: the provider gets no release callback, and the vector must
// stay alive and unresized while the image is in use. The row stride is derived as bytes.size() /
// height, so height must not be zero and the rows must be equally long; 16 bytes over 2 rows give
// a stride of 8.
CFRef<CGImageRef> MakeImage(const std::vector<uint8_t>& bytes, size_t width, size_t height, size_t bpc, size_t bpp,
                            CGColorSpaceRef space, CGBitmapInfo info) {
  auto provider = CFRef<CGDataProviderRef>::Adopt(CGDataProviderCreateWithData(nullptr, bytes.data(), bytes.size(), nullptr));
  // The image keeps the provider alive, so the local reference can go when this function returns.
  return CFRef<CGImageRef>::Adopt(CGImageCreate(width, height, bpc, bpp, bytes.size() / height, space, info,
                                                provider.get(), nullptr, false, kCGRenderingIntentDefault));
}

TEST_F(ContextTest, FillRectUsesBottomLeftOrigin) {
  auto c = MakeRgbaContext(4, 4);
  ASSERT_TRUE(c);
  CGContextSetRGBFillColor(c.get(), 1, 0, 0, 1);
  CGContextFillRect(c.get(), CGRectMake(0, 0, 2, 1));  // bottom row, left half
  // The filled strip covers y from 0 to 1 in user space, which is the last of the four rows in
  // memory.
  EXPECT_EQ(PixelAt(c.get(), 0, 3), (Rgba8{255, 0, 0, 255}));
  EXPECT_EQ(PixelAt(c.get(), 1, 3), (Rgba8{255, 0, 0, 255}));
  // The rectangle ends at x = 2, so pixel 2 is the first one outside it. All zeros also shows that
  // a new context starts out transparent.
  EXPECT_EQ(PixelAt(c.get(), 2, 3), (Rgba8{0, 0, 0, 0}));
  EXPECT_EQ(PixelAt(c.get(), 0, 0), (Rgba8{0, 0, 0, 0})) << "the top row is row 0 in memory";

  // Clearing stores transparent black instead of blending it over the red; blending a fully
  // transparent colour would leave the pixel as it was.
  CGContextClearRect(c.get(), CGRectMake(1, 0, 1, 1));
  EXPECT_EQ(PixelAt(c.get(), 1, 3), (Rgba8{0, 0, 0, 0}));
}

TEST_F(ContextTest, HalfTransparentFillBlendsSourceOver) {
  auto c = MakeRgbaContext(1, 1);
  CGContextSetRGBFillColor(c.get(), 0, 0, 1, 1);
  CGContextFillRect(c.get(), CGRectMake(0, 0, 1, 1));
  // This replaces the opaque blue as the fill colour, so the second fill is composited over the
  // blue already in the buffer.
  auto red = CFRef<CGColorRef>::Adopt(CGColorCreateGenericRGB(1, 0, 0, 0.5));
  CGContextSetFillColorWithColor(c.get(), red.get());
  CGContextFillRect(c.get(), CGRectMake(0, 0, 1, 1));
  const Rgba8 p = PixelAt(c.get(), 0, 0);
  // Source-over keeps half of the blue beneath: red is 0.5 * 255 = 127.5, blue is 255 * (1 - 0.5)
  // = 127.5, and alpha is 0.5 + 1 * 0.5 = 1. The tolerance of 1 allows either rounding of 127.5.
  EXPECT_NEAR(p.r, 128, 1);
  EXPECT_EQ(p.g, 0);
  EXPECT_NEAR(p.b, 128, 1);
  EXPECT_EQ(p.a, 255);
}

// One 2 x 1 image (red, then half-transparent green) in each source layout,
// drawn 1:1, must give the same premultiplied pixels.
struct SourceLayout {
  const char* what;
  // Exactly one row of two pixels, because MakeImage takes the whole length as the stride when the
  // height is 1.
  std::vector<uint8_t> bytes;
  size_t bpc, bpp;
  // Selects a one-component colour space in place of RGB; it must agree with bpp, which leaves
  // room for a single component in the gray layouts.
  bool gray;
  CGBitmapInfo info;
  // Expected context pixels, in premultiplied RGBA order whatever order the source bytes have.
  Rgba8 left, right;
};

// Runs once for each SourceLayout in the suite below. The generated test names carry only an
// index, so the checks add the layout's description to their messages.
class DrawLayoutTest : public LeakCheckedTest, public ::testing::WithParamInterface<SourceLayout> {};

TEST_P(DrawLayoutTest, DrawsOneToOne) {
  const SourceLayout& s = GetParam();
  auto space = CFRef<CGColorSpaceRef>::Adopt(s.gray ? CGColorSpaceCreateDeviceGray() : CGColorSpaceCreateDeviceRGB());
  auto image = MakeImage(s.bytes, 2, 1, s.bpc, s.bpp, space.get(), s.info);
  ASSERT_TRUE(image) << s.what;
  auto c = MakeRgbaContext(2, 1);
  CGContextDrawImage(c.get(), CGRectMake(0, 0, 2, 1), image.get());
  EXPECT_EQ(PixelAt(c.get(), 0, 0), s.left) << s.what;
  EXPECT_EQ(PixelAt(c.get(), 1, 0), s.right) << s.what;
}

// Shared by the layouts that can express the two pixels. Half green is 0.5 * 255 rounded to 128 in
// both green and alpha; layouts without alpha or colour state their own values.
const Rgba8 kRed = {255, 0, 0, 255};
const Rgba8 kHalfGreen = {0, 128, 0, 128};

// Straight alpha stores green as 255 and drawing must scale it: 255 * 128 / 255 = 128. A
// little-endian ARGB word lies in memory as B, G, R, A, so red is 0, 0, 255, 255. The 16-bit
// samples repeat one byte, so 0x8080 reads alike in both orders and reduces to 128. In the 1-bit
// case 0x40 is 01000000 in binary: the highest bit, 0, is the left pixel (black) and the next, 1,
// is the right (white).
INSTANTIATE_TEST_SUITE_P(
    Layouts, DrawLayoutTest,
    ::testing::Values(
        SourceLayout{"RGBA premultiplied", {255, 0, 0, 255, 0, 128, 0, 128}, 8, 32, false,
                     kCGImageAlphaPremultipliedLast, kRed, kHalfGreen},
        SourceLayout{"RGBA straight", {255, 0, 0, 255, 0, 255, 0, 128}, 8, 32, false, kCGImageAlphaLast, kRed,
                     kHalfGreen},
        SourceLayout{"BGRA little-endian ARGB", {0, 0, 255, 255, 0, 128, 0, 128}, 8, 32, false,
                     kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little, kRed, kHalfGreen},
        SourceLayout{"ARGB", {255, 255, 0, 0, 128, 0, 128, 0}, 8, 32, false, kCGImageAlphaPremultipliedFirst, kRed,
                     kHalfGreen},
        SourceLayout{"RGB without alpha", {255, 0, 0, 0, 255, 0}, 8, 24, false, kCGImageAlphaNone, kRed,
                     Rgba8{0, 255, 0, 255}},
        SourceLayout{"XRGB ignores the first byte", {7, 255, 0, 0, 7, 0, 255, 0}, 8, 32, false,
                     kCGImageAlphaNoneSkipFirst, kRed, Rgba8{0, 255, 0, 255}},
        SourceLayout{"16-bit RGBA big-endian",
                     {0xFF, 0xFF, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0x80, 0x80, 0, 0, 0x80, 0x80}, 16, 64, false,
                     kCGImageAlphaPremultipliedLast, kRed, kHalfGreen},
        SourceLayout{"16-bit RGBA little-endian",
                     {0xFF, 0xFF, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0x80, 0x80, 0, 0, 0x80, 0x80}, 16, 64, false,
                     kCGImageAlphaPremultipliedLast | kCGBitmapByteOrder16Little, kRed, kHalfGreen},
        SourceLayout{"gray", {255, 64}, 8, 8, true, kCGImageAlphaNone, Rgba8{255, 255, 255, 255},
                     Rgba8{64, 64, 64, 255}},
        SourceLayout{"1-bit gray", {0x40}, 1, 1, true, kCGImageAlphaNone, Rgba8{0, 0, 0, 255},
                     Rgba8{255, 255, 255, 255}}),
    [](const ::testing::TestParamInfo<SourceLayout>& info) { return "Case" + std::to_string(info.index); });

TEST_F(ContextTest, FloatComponentsDraw) {
  // Premultiplied like the integer layouts: green is already scaled by its alpha of 0.5, and 0.5 *
  // 255 = 127.5 must round up to 128.
  const float pixels[8] = {1, 0, 0, 1, 0, 0.5f, 0, 0.5f};
  // Two pixels of four 4-byte floats make 32 bytes, which MakeImage turns into the stride. The
  // floats are copied in host order, so the little-endian flag below describes them correctly only
  // on a little-endian machine.
  std::vector<uint8_t> bytes(sizeof pixels);
  std::memcpy(bytes.data(), pixels, sizeof pixels);
  auto space = CFRef<CGColorSpaceRef>::Adopt(CGColorSpaceCreateDeviceRGB());
  auto image = MakeImage(bytes, 2, 1, 32, 128, space.get(),
                         kCGImageAlphaPremultipliedLast | kCGBitmapFloatComponents | kCGBitmapByteOrder32Little);
  ASSERT_TRUE(image);
  auto c = MakeRgbaContext(2, 1);
  CGContextDrawImage(c.get(), CGRectMake(0, 0, 2, 1), image.get());
  EXPECT_EQ(PixelAt(c.get(), 0, 0), kRed);
  EXPECT_EQ(PixelAt(c.get(), 1, 0), kHalfGreen);
}

// A 2 x 2 image with four distinct opaque pixels.
CFRef<CGImageRef> MakeQuadrants(std::vector<uint8_t>& storage) {
  // The caller owns the storage because the image only points into it. The first four bytes of
  // each row are the left pixel, and the first row is the top of the picture.
  storage = {255, 0, 0, 255, 0, 255, 0, 255,  // top: red, green
             0, 0, 255, 255, 255, 255, 255, 255};  // bottom: blue, white
  auto space = CFRef<CGColorSpaceRef>::Adopt(CGColorSpaceCreateDeviceRGB());
  return MakeImage(storage, 2, 2, 8, 32, space.get(), kCGImageAlphaPremultipliedLast);
}

TEST_F(ContextTest, NearestScalingKeepsTopRowOnTop) {
  // Declared before the image so that it is destroyed after it; the image reads these bytes when
  // it is drawn.
  std::vector<uint8_t> storage;
  auto image = MakeQuadrants(storage);
  auto c = MakeRgbaContext(4, 4);
  // Without interpolation each source pixel becomes a solid 2 x 2 block, which is why exact
  // colours can be expected even beside the seams.
  CGContextSetInterpolationQuality(c.get(), kCGInterpolationNone);
  CGContextDrawImage(c.get(), CGRectMake(0, 0, 4, 4), image.get());
  EXPECT_EQ(PixelAt(c.get(), 0, 0), (Rgba8{255, 0, 0, 255}));
  EXPECT_EQ(PixelAt(c.get(), 1, 1), (Rgba8{255, 0, 0, 255}));
  EXPECT_EQ(PixelAt(c.get(), 3, 0), (Rgba8{0, 255, 0, 255}));
  EXPECT_EQ(PixelAt(c.get(), 0, 3), (Rgba8{0, 0, 255, 255}));
  EXPECT_EQ(PixelAt(c.get(), 2, 2), (Rgba8{255, 255, 255, 255}));
}

TEST_F(ContextTest, DrawingIntoPartOfTheContextLeavesTheRest) {
  std::vector<uint8_t> storage;
  auto image = MakeQuadrants(storage);
  auto c = MakeRgbaContext(4, 4);
  CGContextSetInterpolationQuality(c.get(), kCGInterpolationNone);
  CGContextDrawImage(c.get(), CGRectMake(2, 0, 2, 2), image.get());  // bottom-right quarter
  // The rectangle covers memory rows 2 and 3 and columns 2 and 3 at a scale of 1:1, so its
  // top-left pixel is the image's red and its bottom-right pixel the white. The two checks after
  // these look just left of it and just above it.
  EXPECT_EQ(PixelAt(c.get(), 2, 2), (Rgba8{255, 0, 0, 255}));
  EXPECT_EQ(PixelAt(c.get(), 3, 3), (Rgba8{255, 255, 255, 255}));
  EXPECT_EQ(PixelAt(c.get(), 1, 3), (Rgba8{0, 0, 0, 0}));
  EXPECT_EQ(PixelAt(c.get(), 3, 1), (Rgba8{0, 0, 0, 0}));
}

// Shrinking averages every source pixel: a fine checkerboard becomes even
// gray, where skipping pixels would give black or white.
TEST_F(ContextTest, ShrinkingAveragesAllSourcePixels) {
  constexpr size_t kSize = 16;
  std::vector<uint8_t> checker(kSize * kSize);
  for (size_t y = 0; y < kSize; ++y) {
    for (size_t x = 0; x < kSize; ++x) checker[y * kSize + x] = ((x + y) % 2) ? 255 : 0;
  }
  auto gray = CFRef<CGColorSpaceRef>::Adopt(CGColorSpaceCreateDeviceGray());
  auto image = MakeImage(checker, kSize, kSize, 8, 8, gray.get(), kCGImageAlphaNone);
  auto c = MakeRgbaContext(3, 3);
  // The default quality is left in place here. Each target pixel covers 16 / 3, about 5.3, source
  // pixels a side, so black and white don't balance exactly and the check allows 16 either way
  // around 128.
  CGContextDrawImage(c.get(), CGRectMake(0, 0, 3, 3), image.get());
  for (size_t y = 0; y < 3; ++y) {
    for (size_t x = 0; x < 3; ++x) {
      const Rgba8 p = PixelAt(c.get(), x, y);
      EXPECT_NEAR(p.r, 128, 16) << x << "," << y;
      EXPECT_EQ(p.a, 255);
    }
  }
}

TEST_F(ContextTest, BilinearEnlargingBlendsNeighbours) {
  const std::vector<uint8_t> ramp = {0, 255};
  auto gray = CFRef<CGColorSpaceRef>::Adopt(CGColorSpaceCreateDeviceGray());
  auto image = MakeImage(ramp, 2, 1, 8, 8, gray.get(), kCGImageAlphaNone);
  auto c = MakeRgbaContext(8, 1);
  CGContextDrawImage(c.get(), CGRectMake(0, 0, 8, 1), image.get());
  // The outermost target pixels lie beyond the centres of the source pixels, so they must take the
  // edge value and not fade towards something outside the image.
  EXPECT_EQ(PixelAt(c.get(), 0, 0).r, 0);
  EXPECT_EQ(PixelAt(c.get(), 7, 0).r, 255);
  for (size_t x = 1; x < 8; ++x) EXPECT_GE(PixelAt(c.get(), x, 0).r, PixelAt(c.get(), x - 1, 0).r);
  // Pixels 3 and 4 lie on either side of the seam between the source pixels. Nearest scaling would
  // give exactly 0 and 255 there, so values strictly inside those bounds show blending.
  EXPECT_GT(PixelAt(c.get(), 3, 0).r, 0);
  EXPECT_LT(PixelAt(c.get(), 4, 0).r, 255);
}

// Turning the image a quarter to the left, as an orientation fix does:
// the top row (red, green) becomes the left column, green on top.
TEST_F(ContextTest, TransformRotatesTheImage) {
  std::vector<uint8_t> storage;
  auto image = MakeQuadrants(storage);
  auto c = MakeRgbaContext(2, 2);
  // Later calls apply to points first, so the image is rotated and then moved. The rotation takes
  // (x, y) to (-y, x), left of the context, and the shift by 2 brings it back as (2 - y, x). The
  // red pixel's centre (0.5, 1.5) goes to (0.5, 0.5), the bottom-left, which is row 1 in memory;
  // swapping the calls would move the image out of view.
  CGContextTranslateCTM(c.get(), 2, 0);
  CGContextRotateCTM(c.get(), M_PI / 2);
  CGContextSetInterpolationQuality(c.get(), kCGInterpolationNone);
  CGContextDrawImage(c.get(), CGRectMake(0, 0, 2, 2), image.get());
  EXPECT_EQ(PixelAt(c.get(), 0, 0), (Rgba8{0, 255, 0, 255}));
  EXPECT_EQ(PixelAt(c.get(), 0, 1), (Rgba8{255, 0, 0, 255}));
  EXPECT_EQ(PixelAt(c.get(), 1, 0), (Rgba8{255, 255, 255, 255}));
  EXPECT_EQ(PixelAt(c.get(), 1, 1), (Rgba8{0, 0, 255, 255}));
}

TEST_F(ContextTest, SaveAndRestoreGState) {
  auto c = MakeRgbaContext(2, 2);
  CGContextSaveGState(c.get());
  CGContextTranslateCTM(c.get(), 1, 1);
  CGContextSetInterpolationQuality(c.get(), kCGInterpolationNone);
  CGContextRestoreGState(c.get());
  // The transform reads as identity once restored, so the flip between upward y and top-down rows
  // is not part of what CGContextGetCTM reports.
  EXPECT_TRUE(CGAffineTransformIsIdentity(CGContextGetCTM(c.get())));
  EXPECT_EQ(CGContextGetInterpolationQuality(c.get()), kCGInterpolationDefault);
  CGContextRestoreGState(c.get());  // more restores than saves are ignored
}

TEST_F(ContextTest, CreateImageCopiesThePixels) {
  auto c = MakeRgbaContext(2, 2);
  CGContextSetRGBFillColor(c.get(), 0, 1, 0, 1);
  CGContextFillRect(c.get(), CGRectMake(0, 0, 2, 2));
  auto image = CFRef<CGImageRef>::Adopt(CGBitmapContextCreateImage(c.get()));
  ASSERT_TRUE(image);
  EXPECT_EQ(CGImageGetWidth(image.get()), 2u);
  EXPECT_EQ(CGImageGetBitsPerPixel(image.get()), 32u);
  EXPECT_EQ(CGImageGetAlphaInfo(image.get()), kCGImageAlphaPremultipliedLast);
  // Compares addresses: the image refers to the context's own colour space object, not to an equal
  // one.
  EXPECT_EQ(CGImageGetColorSpace(image.get()), CGBitmapContextGetColorSpace(c.get()));
  EXPECT_NE(ZEKCGImageGetBytePtr(image.get()), CGBitmapContextGetData(c.get()));
  CGContextClearRect(c.get(), CGRectMake(0, 0, 2, 2));
  // Byte 1 is the green of the first pixel. The context has just been cleared, so a shared buffer
  // would show 0 here.
  const auto* pixels = static_cast<const uint8_t*>(ZEKCGImageGetBytePtr(image.get()));
  EXPECT_EQ(pixels[1], 255) << "later drawing does not change the image";
}

// Filled in by the release callback through its info pointer, so it has to outlive the context.
struct ReleaseProbe {
  int calls = 0;
  void* data = nullptr;
};

TEST_F(ContextTest, CallerBufferIsUsedInPlaceAndHandedBack) {
  // Two rows of 16 bytes: three 4-byte pixels and 4 bytes of padding each, 32 in all.
  std::vector<uint8_t> buffer(3 * 2 * 4 + 8);
  ReleaseProbe probe;
  auto space = CFRef<CGColorSpaceRef>::Adopt(CGColorSpaceCreateDeviceRGB());
  {
    // The surrounding block drops the only reference to the context, so the callback has run
    // before the checks after it. The lambda captures nothing, as a C function pointer requires,
    // and reaches the probe through info.
    auto c = CFRef<CGContextRef>::Adopt(CGBitmapContextCreateWithData(
        buffer.data(), 3, 2, 8, 16, space.get(), kCGImageAlphaNoneSkipFirst | kCGBitmapByteOrder32Little,
        [](void* info, void* data) {
          auto* p = static_cast<ReleaseProbe*>(info);
          ++p->calls;
          p->data = data;
        },
        &probe));
    ASSERT_TRUE(c);
    EXPECT_EQ(CFGetTypeID(c.get()), CGContextGetTypeID());
    EXPECT_EQ(CGBitmapContextGetData(c.get()), buffer.data());
    EXPECT_EQ(CGBitmapContextGetBytesPerRow(c.get()), 16u);
    EXPECT_EQ(CGBitmapContextGetBitsPerPixel(c.get()), 32u);
    CGContextSetRGBFillColor(c.get(), 1, 0.5, 0, 1);
    CGContextFillRect(c.get(), CGRectMake(0, 1, 1, 1));  // top-left pixel
    EXPECT_EQ(buffer[0], 0) << "blue first in a little-endian XRGB word";
    // Green 0.5 * 255 = 127.5 is stored as 128.
    EXPECT_EQ(buffer[1], 128);
    EXPECT_EQ(buffer[2], 255);
    EXPECT_EQ(buffer[3], 255) << "the ignored byte";
  }
  EXPECT_EQ(probe.calls, 1);
  EXPECT_EQ(probe.data, buffer.data());
}

TEST_F(ContextTest, UnsupportedFormatsGiveNull) {
  auto rgb = CFRef<CGColorSpaceRef>::Adopt(CGColorSpaceCreateDeviceRGB());
  auto gray = CFRef<CGColorSpaceRef>::Adopt(CGColorSpaceCreateDeviceGray());
  auto cmyk = CFRef<CGColorSpaceRef>::Adopt(CGColorSpaceCreateDeviceCMYK());
  struct Case {
    const char* what;
    size_t bpc, bytes_per_row;
    CGColorSpaceRef space;
    uint32_t info;
  };
  // Each entry is tried as a 2 x 2 context and 0 bytes per row leaves the stride to the context.
  // The last entry fails on size: two 4-byte pixels need 8 bytes, one more than the 7 given.
  const Case cases[] = {
      {"RGB without alpha slot", 8, 0, rgb.get(), kCGImageAlphaNone},
      {"straight alpha", 8, 0, rgb.get(), kCGImageAlphaLast},
      {"5 bits", 5, 0, rgb.get(), kCGImageAlphaNoneSkipFirst},
      {"gray with alpha", 8, 0, gray.get(), kCGImageAlphaPremultipliedLast},
      {"CMYK", 8, 0, cmyk.get(), kCGImageAlphaNone},
      {"no space without alpha-only", 8, 0, nullptr, kCGImageAlphaNone},
      {"row too short", 8, 7, rgb.get(), kCGImageAlphaPremultipliedLast},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CGBitmapContextCreate(nullptr, 2, 2, c.bpc, c.bytes_per_row, c.space, c.info), nullptr) << c.what;
  }
  // A null colour space is accepted here although the table expects it to be refused with
  // kCGImageAlphaNone: a mask holds no colour to interpret.
  auto mask = CFRef<CGContextRef>::Adopt(CGBitmapContextCreate(nullptr, 2, 2, 8, 0, nullptr, kCGImageAlphaOnly));
  EXPECT_TRUE(mask) << "alpha alone";
  auto gray16 = CFRef<CGContextRef>::Adopt(CGBitmapContextCreate(nullptr, 2, 2, 16, 0, gray.get(), kCGImageAlphaNone));
  EXPECT_TRUE(gray16);
}

}  // namespace
