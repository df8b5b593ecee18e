/*
 * Moves whole pixels, leaving their bytes unchanged, so that an image stored in an Exif
 * orientation reads upright. OrientPixels copies upright input row by row and sends the listed
 * pixel sizes to Orient, which picks FlipRows for 2 to 4 and Transpose for 5 to 8; other sizes go
 * through a plain loop with the same mapping. OrientRows narrows the source to the band behind the
 * wanted rows and hands it to OrientPixels. No state is kept between calls, and callers supply
 * strides and buffers that fit.
 */
#include "common/orient.h"

#include <algorithm>
#include <cstring>

namespace zekio {
namespace {

// Output pixels per tile side: 64 x 64 pixels of up to 8 bytes are 32 KiB.
constexpr uint32_t kTile = 64;

// The size is a template constant, so the memcpy has a fixed length in the inner loops and needs
// no alignment of either pointer.
template <size_t kBytes>
inline void CopyPixel(uint8_t* dst, const uint8_t* src) {
  std::memcpy(dst, src, kBytes);
}

// 2 to 4: each output row is one source row, as it is or mirrored.
template <size_t kBytes>
void FlipRows(const uint8_t* src, size_t src_stride, uint32_t w, uint32_t h, int orientation, uint8_t* dst,
              size_t dst_stride) {
  for (uint32_t y = 0; y < h; ++y) {
    const uint32_t sy = orientation == 2 ? y : h - 1 - y;
    const uint8_t* s = src + src_stride * sy;
    uint8_t* d = dst + dst_stride * y;
    if (orientation == 4) {
      std::memcpy(d, s, size_t{w} * kBytes);
      continue;
    }
    // With w = 5, output pixel 0 reads source pixel 4 and output pixel 4 reads pixel 0.
    for (uint32_t x = 0; x < w; ++x) CopyPixel<kBytes>(d + size_t{x} * kBytes, s + size_t{w - 1 - x} * kBytes);
  }
}

// 5 to 8: output pixel (x, y) comes from source column y' and row x', both
// possibly mirrored; done tile by tile.
template <size_t kBytes>
void Transpose(const uint8_t* src, size_t src_stride, uint32_t width, uint32_t height, int orientation, uint8_t* dst,
               size_t dst_stride) {
  // The mirror formulas below use the source's width and height, not these. A 3 x 2 source in
  // orientation 6 gives a 2 x 3 output: (0, 0) reads column 0 of row 1, and (1, 2) reads column 2
  // of row 0.
  const uint32_t w = height, h = width;  // the output's size
  const bool mirror_column = orientation == 7 || orientation == 8;  // source x = W-1-y
  const bool mirror_row = orientation == 6 || orientation == 7;     // source y = H-1-x
  for (uint32_t ty = 0; ty < h; ty += kTile) {
    // The last tile is cut at the output's edge: a side of 100 gives 0 to 63 and 64 to 99.
    const uint32_t y_end = std::min(h, ty + kTile);
    for (uint32_t tx = 0; tx < w; tx += kTile) {
      const uint32_t x_end = std::min(w, tx + kTile);
      for (uint32_t y = ty; y < y_end; ++y) {
        const uint32_t sx = mirror_column ? width - 1 - y : y;
        const uint8_t* column = src + size_t{sx} * kBytes;
        uint8_t* d = dst + dst_stride * y;
        for (uint32_t x = tx; x < x_end; ++x) {
          const uint32_t sy = mirror_row ? height - 1 - x : x;
          CopyPixel<kBytes>(d + size_t{x} * kBytes, column + src_stride * sy);
        }
      }
    }
  }
}

// Expects 2 to 8. FlipRows would treat 1 as 3, so OrientPixels must deal with upright images
// before it gets here.
template <size_t kBytes>
void Orient(const uint8_t* src, size_t src_stride, uint32_t width, uint32_t height, int orientation, uint8_t* dst,
            size_t dst_stride) {
  if (orientation >= 5) {
    Transpose<kBytes>(src, src_stride, width, height, orientation, dst, dst_stride);
  } else {
    FlipRows<kBytes>(src, src_stride, width, height, orientation, dst, dst_stride);
  }
}

}  // namespace

void OrientPixels(const uint8_t* src, size_t src_stride, uint32_t width, uint32_t height, size_t bytes_per_pixel,
                  int exif_orientation, uint8_t* dst, size_t dst_stride) noexcept {
  // Values outside 2 to 8 count as upright, which agrees with UprightSize. Only the pixels are
  // copied, so padding at the end of a destination row keeps its old bytes.
  if (exif_orientation < 2 || exif_orientation > 8) {
    for (uint32_t y = 0; y < height; ++y) {
      std::memcpy(dst + dst_stride * y, src + src_stride * y, size_t{width} * bytes_per_pixel);
    }
    return;
  }
  switch (bytes_per_pixel) {
    case 1: return Orient<1>(src, src_stride, width, height, exif_orientation, dst, dst_stride);
    case 2: return Orient<2>(src, src_stride, width, height, exif_orientation, dst, dst_stride);
    case 3: return Orient<3>(src, src_stride, width, height, exif_orientation, dst, dst_stride);
    case 4: return Orient<4>(src, src_stride, width, height, exif_orientation, dst, dst_stride);
    case 6: return Orient<6>(src, src_stride, width, height, exif_orientation, dst, dst_stride);
    case 8: return Orient<8>(src, src_stride, width, height, exif_orientation, dst, dst_stride);
    default: break;
  }
  // Any other size, one pixel at a time.
  uint32_t w, h;
  UprightSize(width, height, exif_orientation, &w, &h);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      uint32_t sx = x, sy = y;
      switch (exif_orientation) {
        case 2: sx = width - 1 - x; break;
        case 3: sx = width - 1 - x; sy = height - 1 - y; break;
        case 4: sy = height - 1 - y; break;
        case 5: sx = y; sy = x; break;
        case 6: sx = y; sy = height - 1 - x; break;
        case 7: sx = width - 1 - y; sy = height - 1 - x; break;
        case 8: sx = width - 1 - y; sy = x; break;
      }
      std::memcpy(dst + dst_stride * y + size_t{x} * bytes_per_pixel, src + src_stride * sy + size_t{sx} * bytes_per_pixel,
                  bytes_per_pixel);
    }
  }
}

void OrientRows(const uint8_t* src, size_t src_stride, uint32_t width, uint32_t height, size_t bytes_per_pixel,
                int exif_orientation, uint32_t first, uint32_t rows, uint8_t* dst, size_t dst_stride) noexcept {
  // The upright rows asked for come from a band of the source: rows for
  // the flips, columns for the turns; that band turned alone gives them.
  switch (exif_orientation) {
    case 2:
      return OrientPixels(src + src_stride * first, src_stride, width, rows, bytes_per_pixel, 2, dst, dst_stride);
    case 3:
    case 4:
      // The bottom source rows become the top output rows. With height 100, first 0 and rows 16,
      // the band is rows 84 to 99, and flipping it puts row 99 on top.
      return OrientPixels(src + src_stride * (height - first - rows), src_stride, width, rows, bytes_per_pixel,
                          exif_orientation, dst, dst_stride);
    case 5:
    case 6:
      return OrientPixels(src + bytes_per_pixel * first, src_stride, rows, height, bytes_per_pixel,
                          exif_orientation, dst, dst_stride);
    case 7:
    case 8:
      // With width 100, first 10 and rows 5, the band is columns 85 to 89. Mirrored within its own
      // width of 5, output row 0 reads column 89, the same as 100 - 1 - 10 in the whole image.
      return OrientPixels(src + bytes_per_pixel * (width - first - rows), src_stride, rows, height, bytes_per_pixel,
                          exif_orientation, dst, dst_stride);
    default:
      return OrientPixels(src + src_stride * first, src_stride, width, rows, bytes_per_pixel, 1, dst, dst_stride);
  }
}

}  // namespace zekio
