// Thumbnail geometry, the choice between embedded and made thumbnails, and
// the orientation transform.
#include "support.h"

namespace zektest {
namespace {

using ThumbnailTest = SourceTest;

// One row of the geometry table: the source size, the limit on the long edge, and the thumbnail
// size that has to come out.
struct GeometryCase {
  uint32_t width, height;
  int max;  // 0: no limit
  uint32_t want_width, want_height;
};

// The long edge takes the limit and the short edge is scaled by the same ratio, with exact halves
// going to the even number. 16x12 at 6 gives 12 * 6 / 16 = 4.5, hence 4, and 12x16 mirrors it.
TEST_F(ThumbnailTest, LongEdgeBecomesTheMaximumWithHalfEvenRounding) {
  // The other rows cover the edges of the rule. A limit of 17 must not enlarge a 16 pixel image,
  // 100x1 at 10 would have a height of 0.1 and is held at 1, and 10x30 at 5 gives 1.67, which goes
  // up to 2.
  const GeometryCase cases[] = {
      {16, 12, 8, 8, 6},  {16, 12, 6, 6, 4},  {16, 12, 17, 16, 12}, {16, 12, 0, 16, 12},
      {12, 16, 6, 4, 6},  {100, 1, 10, 10, 1}, {10, 30, 5, 2, 5},     {3, 3, 2, 2, 2},
  };
  for (const GeometryCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " max " << c.max);
    auto source = SourceFromBytes(EncodePng(Quadrants(c.width, c.height)));
    // No limit is expressed by leaving the size key out, not by passing 0. The number is a
    // temporary that dies with this statement, so the dictionary must hold its own reference to
    // it.
    auto options = c.max > 0 ? Options({{kCGImageSourceCreateThumbnailFromImageAlways, kCFBooleanTrue},
                                        {kCGImageSourceThumbnailMaxPixelSize, Number(c.max).get()}})
                             : Options({{kCGImageSourceCreateThumbnailFromImageAlways, kCFBooleanTrue}});
    // The Create call returns an owned image. Adopt takes over that reference without another
    // retain, which keeps the leak check at the end of the test balanced.
    ImageRef thumb = ImageRef::Adopt(CGImageSourceCreateThumbnailAtIndex(source.get(), 0, options.get()));
    ASSERT_TRUE(thumb);
    EXPECT_EQ(CGImageGetWidth(thumb.get()), c.want_width);
    EXPECT_EQ(CGImageGetHeight(thumb.get()), c.want_height);
  }
}

TEST_F(ThumbnailTest, WithoutEmbeddedThumbnailOnlyTheFlagsMakeOne) {
  auto source = SourceFromBytes(EncodePng(Quadrants(16, 12)));
  // The PNG carries no thumbnail and null options set neither flag, so there is nothing to return.
  // The raw pointer needs no owner because null is the expected result.
  EXPECT_EQ(CGImageSourceCreateThumbnailAtIndex(source.get(), 0, nullptr), nullptr);
  // IfAbsent makes a thumbnail from the image when none is embedded, which is the case here, so
  // 16x12 is reduced to a width of 8.
  auto if_absent = Options({{kCGImageSourceCreateThumbnailFromImageIfAbsent, kCFBooleanTrue},
                            {kCGImageSourceThumbnailMaxPixelSize, Number(8).get()}});
  ImageRef thumb = ImageRef::Adopt(CGImageSourceCreateThumbnailAtIndex(source.get(), 0, if_absent.get()));
  ASSERT_TRUE(thumb);
  EXPECT_EQ(CGImageGetWidth(thumb.get()), 8u);
}

TEST_F(ThumbnailTest, TransformTurnsAnOrientation6JpegUpright) {
  // Stored 16x12: red top-left, green top-right, blue bottom-left, white
  // bottom-right. Orientation 6 means "rotate 90 degrees clockwise to view".
  auto source = SourceFromBytes(EncodeJpeg(Quadrants(16, 12), false, 95, ExifWithOrientation(6)));
  // The properties describe the file as stored, so width 16 and orientation 6 must both appear
  // untouched. The transform belongs to the thumbnail call alone.
  auto props = CFRef<CFDictionaryRef>::Adopt(CGImageSourceCopyPropertiesAtIndex(source.get(), 0, nullptr));
  EXPECT_EQ(IntValue(props.get(), kCGImagePropertyPixelWidth), 16);  // stored size
  EXPECT_EQ(IntValue(props.get(), kCGImagePropertyOrientation), 6);  // as stored
  auto options = Options({{kCGImageSourceCreateThumbnailFromImageAlways, kCFBooleanTrue},
                          {kCGImageSourceThumbnailMaxPixelSize, Number(8).get()},
                          {kCGImageSourceCreateThumbnailWithTransform, kCFBooleanTrue}});
  ImageRef thumb = ImageRef::Adopt(CGImageSourceCreateThumbnailAtIndex(source.get(), 0, options.get()));
  ASSERT_TRUE(thumb);
  // The limit of 8 reduces 16x12 to 8x6, and the quarter turn then swaps the edges to 6x8.
  EXPECT_EQ(CGImageGetWidth(thumb.get()), 6u);
  EXPECT_EQ(CGImageGetHeight(thumb.get()), 8u);
  // Full size, to read the corners: after the turn blue is top-left, red
  // top-right, white bottom-left, green bottom-right.
  auto full = Options({{kCGImageSourceCreateThumbnailFromImageAlways, kCFBooleanTrue},
                       {kCGImageSourceCreateThumbnailWithTransform, kCFBooleanTrue}});
  // Without a size limit the thumbnail keeps the full 16x12, turned to 12x16. A clockwise turn
  // moves stored (x, y) to (11 - y, x), so stored (1, 10), in the blue quadrant, lands on (1, 1).
  ImageRef upright = ImageRef::Adopt(CGImageSourceCreateThumbnailAtIndex(source.get(), 0, full.get()));
  const Pixels p = ReadRGBA(upright.get());
  ASSERT_EQ(p.width, 12u);
  ASSERT_EQ(p.height, 16u);
  // JPEG is lossy, so colours are compared loosely. A tolerance of 40 still tells the quadrants
  // apart, since two of these colours differ by 255 in at least one channel.
  auto near = [](const uint8_t* px, int r, int g, int b) {
    return std::abs(px[0] - r) < 40 && std::abs(px[1] - g) < 40 && std::abs(px[2] - b) < 40;
  };
  // The four samples sit one pixel in from each corner of the 12x16 result, well inside their 6x8
  // quadrants and away from the blurred seams.
  EXPECT_TRUE(near(p.at(1, 1), 0, 0, 255));
  EXPECT_TRUE(near(p.at(10, 1), 255, 0, 0));
  EXPECT_TRUE(near(p.at(1, 14), 255, 255, 255));
  EXPECT_TRUE(near(p.at(10, 14), 0, 255, 0));
  // Without the transform the thumbnail keeps the stored orientation.
  auto plain = Options({{kCGImageSourceCreateThumbnailFromImageAlways, kCFBooleanTrue},
                        {kCGImageSourceThumbnailMaxPixelSize, Number(8).get()}});
  ImageRef stored = ImageRef::Adopt(CGImageSourceCreateThumbnailAtIndex(source.get(), 0, plain.get()));
  // The same source and limit as the first thumbnail, but no turn: 8x6 instead of 6x8.
  EXPECT_EQ(CGImageGetWidth(stored.get()), 8u);
  EXPECT_EQ(CGImageGetHeight(stored.get()), 6u);
}

TEST_F(ThumbnailTest, DownscaleAveragesAndKeepsTransparentPixelsFromDarkening) {
  // Left half opaque red, right half fully transparent black: the average
  // colour stays red, only alpha drops.
  Pixels p;
  p.width = 4;
  p.height = 2;
  p.channels = 4;
  // Both rows are the same, so the result does not depend on how the two rows are reduced to a
  // single pixel.
  p.data = {255, 0, 0, 255, 255, 0, 0, 255, 0, 0, 0, 0, 0, 0, 0, 0,
            255, 0, 0, 255, 255, 0, 0, 255, 0, 0, 0, 0, 0, 0, 0, 0};
  auto source = SourceFromBytes(EncodePng(p));
  auto options = Options({{kCGImageSourceCreateThumbnailFromImageAlways, kCFBooleanTrue},
                          {kCGImageSourceThumbnailMaxPixelSize, Number(1).get()}});
  ImageRef thumb = ImageRef::Adopt(CGImageSourceCreateThumbnailAtIndex(source.get(), 0, options.get()));
  const Pixels t = ReadRGBA(thumb.get());
  ASSERT_EQ(t.width, 1u);
  // Colour has to be weighted by alpha: the transparent half contributes nothing and red stays
  // 255. A plain average over the pixels would give about 128, a dark fringe.
  EXPECT_EQ(t.at(0, 0)[0], 255);
  EXPECT_EQ(t.at(0, 0)[1], 0);
  // Half the pixels have alpha 255 and half 0, a mean of 127.5. The tolerance of 1 accepts either
  // way of rounding it.
  EXPECT_NEAR(t.at(0, 0)[3], 128, 1);
}

// An Exif APP1 payload whose IFD1 carries `thumbnail` (a JPEG).
std::vector<uint8_t> ExifWithThumbnail(const std::vector<uint8_t>& thumbnail) {
  // Six bytes of Exif marker come first, then the little-endian TIFF header, whose last field puts
  // IFD0 at 8. TIFF offsets count from the 'I', so offset n is out[n + 6].
  std::vector<uint8_t> out = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0};
  // Both writers append the low byte first, as the 'II' header announces. 0x0112 becomes 12 01.
  auto u16 = [&](uint32_t v) { out.insert(out.end(), {uint8_t(v), uint8_t(v >> 8)}); };
  auto u32 = [&](uint32_t v) { out.insert(out.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}); };
  // IFD0 at 8: Orientation 1, then IFD1 at 26.
  u16(1), u16(0x0112), u16(3), u32(1), u16(1), u16(0), u32(26);
  // IFD1 at 26: where the thumbnail starts (after this IFD, at 56) and its length.
  u16(2), u16(0x0201), u16(4), u32(1), u32(56), u16(0x0202), u16(4), u32(1), u32(static_cast<uint32_t>(thumbnail.size()));
  // Zero ends the chain of IFDs. An IFD takes 2 bytes of count, 12 per entry and 4 for the next
  // offset: IFD0 fills 18 from 8 to 26, and IFD1 with two entries fills 30 from 26 to 56, where
  // the thumbnail must begin. Adding an entry shifts these offsets.
  u32(0);
  out.insert(out.end(), thumbnail.begin(), thumbnail.end());
  return out;
}

TEST_F(ThumbnailTest, EmbeddedThumbnailUnlessAlways) {
  // 640x480 with a 160x120 Exif thumbnail.
  const std::vector<uint8_t> exif = ExifWithThumbnail(EncodeJpeg(Quadrants(160, 120), false, 80));
  auto source = SourceFromBytes(EncodeJpeg(Quadrants(640, 480), false, 90, exif));
  ExpectEmbeddedThumbnailUnlessAlways(source.get());
}

}  // namespace
}  // namespace zektest

namespace zektest {
namespace {

// The bytes of `pixels` written by our own encoder as `type`.
std::vector<uint8_t> EncodeWith(const char* type, const Pixels& pixels) {
  // The provider borrows the pixel memory and has no release callback, so `pixels` must outlive it
  // and the image. Both are released before this function returns.
  auto provider = CFRef<CGDataProviderRef>::Adopt(
      CGDataProviderCreateWithData(nullptr, pixels.data.data(), pixels.data.size(), nullptr));
  auto space = CFRef<CGColorSpaceRef>::Adopt(CGColorSpaceCreateDeviceRGB());
  // Rows are packed without padding. Four channels are passed as straight, not premultiplied,
  // alpha.
  auto image = ImageRef::Adopt(CGImageCreate(pixels.width, pixels.height, 8, 8 * pixels.channels,
                                             size_t{pixels.width} * pixels.channels, space.get(),
                                             pixels.channels == 4 ? kCGImageAlphaLast : kCGImageAlphaNone,
                                             provider.get(), nullptr, false, kCGRenderingIntentDefault));
  auto data = CFRef<CFMutableDataRef>::Adopt(CFDataCreateMutable(nullptr, 0));
  auto uti = CFRef<CFStringRef>::Adopt(CFStringCreateWithCString(nullptr, type, kCFStringEncodingUTF8));
  // The destination is told to expect one image, which must be added before Finalize. The bytes in
  // `data` are complete only after that.
  auto destination = CFRef<CGImageDestinationRef>::Adopt(CGImageDestinationCreateWithData(data.get(), uti.get(), 1, nullptr));
  CGImageDestinationAddImage(destination.get(), image.get(), nullptr);
  EXPECT_TRUE(CGImageDestinationFinalize(destination.get()));
  // The bytes are copied out because `data` is released on return.
  return std::vector<uint8_t>(CFDataGetBytePtr(data.get()), CFDataGetBytePtr(data.get()) + CFDataGetLength(data.get()));
}

// Thumbnails reduced as the rows arrive keep the picture where it was (BMP
// rows are stored bottom first) and its colours.
TEST_F(ThumbnailTest, ThumbnailsReducedAsRowsArriveKeepThePicture) {
  // 1000x600 at a limit of 100 is an exact 10 to 1 reduction to 100x60, so each quadrant becomes
  // 50x30.
  const Pixels quadrants = Quadrants(1000, 600);
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {{"png", EncodePng(quadrants)}, {"bmp", EncodeWith("com.microsoft.bmp", quadrants)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto source = SourceFromBytes(c.bytes);
    auto options = Options({{kCGImageSourceCreateThumbnailFromImageAlways, kCFBooleanTrue},
                            {kCGImageSourceThumbnailMaxPixelSize, Number(100).get()}});
    ImageRef thumb = ImageRef::Adopt(CGImageSourceCreateThumbnailAtIndex(source.get(), 0, options.get()));
    ASSERT_TRUE(thumb);
    ASSERT_EQ(CGImageGetWidth(thumb.get()), 100u);
    ASSERT_EQ(CGImageGetHeight(thumb.get()), 60u);
    const Pixels got = ReadRGBA(thumb.get());
    // The spots are the quadrant centres. A picture flipped top to bottom would show blue where
    // red is expected, at (25, 15).
    const struct {
      uint32_t x, y;
      uint8_t r, g, b;
    } spots[] = {{25, 15, 255, 0, 0}, {75, 15, 0, 255, 0}, {25, 45, 0, 0, 255}, {75, 45, 255, 255, 255}};
    for (const auto& spot : spots) {
      const uint8_t* px = got.at(spot.x, spot.y);
      EXPECT_NEAR(px[0], spot.r, 2) << spot.x << "," << spot.y;
      EXPECT_NEAR(px[1], spot.g, 2) << spot.x << "," << spot.y;
      EXPECT_NEAR(px[2], spot.b, 2) << spot.x << "," << spot.y;
    }
    // The seam between quadrants averages both sides, as a box filter does.
    EXPECT_GT(got.at(49, 15)[0], 100);
    // Columns 49 and 50 lie on either side of the seam. The two bounds overlap, so an even mix
    // near 128 passes in both columns.
    EXPECT_LT(got.at(50, 15)[0], 156);
  }
}

}  // namespace
}  // namespace zektest
