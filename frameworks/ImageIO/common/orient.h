// Turning pixels upright by an Exif orientation (1 to 8). The turns that
// swap the axes (5 to 8) read the source in square tiles, so both the rows
// read and the rows written stay in cache: a column-wise walk over a large
// image would miss it on every pixel.
#ifndef ZEK_IMAGEIO_COMMON_ORIENT_H
#define ZEK_IMAGEIO_COMMON_ORIENT_H

#include <cstddef>
#include <cstdint>

namespace zekio {

// The upright size of a width x height image stored in `exif_orientation`.
inline void UprightSize(uint32_t width, uint32_t height, int exif_orientation, uint32_t* w, uint32_t* h) noexcept {
  const bool swap = exif_orientation >= 5 && exif_orientation <= 8;
  *w = swap ? height : width;
  *h = swap ? width : height;
}

// Writes the upright image of `src` (width x height pixels of
// `bytes_per_pixel` bytes, rows `src_stride` apart) into `dst` (rows
// `dst_stride` apart, sized by UprightSize). The buffers must not overlap.
void OrientPixels(const uint8_t* src, size_t src_stride, uint32_t width, uint32_t height, size_t bytes_per_pixel,
                  int exif_orientation, uint8_t* dst, size_t dst_stride) noexcept;

// Rows [first, first + rows) of the upright image only, into `dst` (rows
// `dst_stride` apart): for writers that go a strip at a time instead of
// turning the whole image first. The rows must lie within the upright size.
void OrientRows(const uint8_t* src, size_t src_stride, uint32_t width, uint32_t height, size_t bytes_per_pixel,
                int exif_orientation, uint32_t first, uint32_t rows, uint8_t* dst, size_t dst_stride) noexcept;

}  // namespace zekio

#endif  // ZEK_IMAGEIO_COMMON_ORIENT_H
