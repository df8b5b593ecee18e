// Turning pixels upright: the tiled turns against the definition of each
// Exif orientation, pixel by pixel, over sizes below, at and across the
// tile size and every pixel size the layouts have.
#include "common/orient.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace zekio {
namespace {

// Where the upright pixel (x, y) is stored, straight from the orientation's meaning.
void SourceOf(int orientation, uint32_t W, uint32_t H, uint32_t x, uint32_t y, uint32_t* sx, uint32_t* sy) {
  switch (orientation) {
    case 1: *sx = x; *sy = y; break;
    case 2: *sx = W - 1 - x; *sy = y; break;
    case 3: *sx = W - 1 - x; *sy = H - 1 - y; break;
    case 4: *sx = x; *sy = H - 1 - y; break;
    case 5: *sx = y; *sy = x; break;
    case 6: *sx = y; *sy = H - 1 - x; break;
    case 7: *sx = W - 1 - y; *sy = H - 1 - x; break;
    default: *sx = W - 1 - y; *sy = x; break;
  }
}

TEST(Orient, EveryOrientationSizeAndPixelSizeMatchesTheDefinition) {
  struct Size {
    uint32_t w, h;
  };
  const Size sizes[] = {{1, 1}, {2, 3}, {64, 64}, {67, 45}, {130, 3}, {3, 130}, {200, 129}};
  for (size_t bpp : {1u, 2u, 3u, 4u, 5u, 6u, 8u}) {
    for (Size size : sizes) {
      // Source rows padded, to catch a stride taken for a width.
      const size_t src_stride = size.w * bpp + 7;
      std::vector<uint8_t> src(src_stride * size.h);
      for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i * 131 + i / 251);
      for (int orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE(::testing::Message() << size.w << "x" << size.h << " bpp " << bpp << " orientation " << orientation);
        uint32_t w, h;
        UprightSize(size.w, size.h, orientation, &w, &h);
        EXPECT_EQ(uint64_t{w} * h, uint64_t{size.w} * size.h);
        const size_t dst_stride = w * bpp + 3;
        std::vector<uint8_t> dst(dst_stride * h, 0xEE);
        OrientPixels(src.data(), src_stride, size.w, size.h, bpp, orientation, dst.data(), dst_stride);
        size_t wrong = 0;
        for (uint32_t y = 0; y < h; ++y) {
          for (uint32_t x = 0; x < w; ++x) {
            uint32_t sx, sy;
            SourceOf(orientation, size.w, size.h, x, y, &sx, &sy);
            for (size_t b = 0; b < bpp; ++b) {
              if (dst[dst_stride * y + x * bpp + b] != src[src_stride * sy + sx * bpp + b]) ++wrong;
            }
          }
          // The padding past each row stays as it was.
          for (size_t b = w * bpp; b < dst_stride; ++b) {
            if (dst[dst_stride * y + b] != 0xEE) ++wrong;
          }
        }
        EXPECT_EQ(wrong, 0u);
      }
    }
  }
}

// A writer going a strip at a time gets the rows the whole turn gives,
// whatever the strip height and wherever the strips start.
TEST(Orient, RowsOfTheUprightImageMatchTheWholeTurn) {
  struct Size {
    uint32_t w, h;
  };
  const Size sizes[] = {{1, 1}, {5, 3}, {67, 45}, {3, 130}};
  for (size_t bpp : {1u, 3u, 4u, 8u}) {
    for (Size size : sizes) {
      const size_t src_stride = size.w * bpp + 5;
      std::vector<uint8_t> src(src_stride * size.h);
      for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i * 197 + i / 241);
      for (int orientation = 1; orientation <= 8; ++orientation) {
        uint32_t w, h;
        UprightSize(size.w, size.h, orientation, &w, &h);
        const size_t row_bytes = w * bpp;
        std::vector<uint8_t> whole(row_bytes * h);
        OrientPixels(src.data(), src_stride, size.w, size.h, bpp, orientation, whole.data(), row_bytes);
        for (uint32_t strip : {1u, 7u, 64u, h}) {
          SCOPED_TRACE(::testing::Message() << size.w << "x" << size.h << " bpp " << bpp << " orientation "
                                            << orientation << " strip " << strip);
          std::vector<uint8_t> stitched(row_bytes * h, 0xEE);
          // Bottom up, as a BMP writer asks.
          for (uint32_t end = h; end > 0;) {
            const uint32_t first = end > strip ? end - strip : 0;
            OrientRows(src.data(), src_stride, size.w, size.h, bpp, orientation, first, end - first,
                       stitched.data() + row_bytes * first, row_bytes);
            end = first;
          }
          EXPECT_EQ(stitched, whole);
        }
      }
    }
  }
}

}  // namespace
}  // namespace zekio
