// BMP writing: 8-bit grey palette, 24-bit BGR, or 32-bit BGRA with a V4
// header whose masks name the alpha channel; a V5 header when an ICC
// profile is embedded.
#ifndef ZEK_IMAGEIO_CODECS_BMP_BMP_ENCODE_H
#define ZEK_IMAGEIO_CODECS_BMP_BMP_ENCODE_H

#include "common/codec.h"
#include "destination/bitmap.h"

#include <span>
#include <string>
#include <vector>

namespace zekio {

// `bitmap` must be 8-bit; dpi 0 writes no density; `icc` may be empty.
bool WriteBMP(const Bitmap& bitmap, double dpi_x, double dpi_y, std::span<const uint8_t> icc,
              std::vector<uint8_t>* out, std::string* error) noexcept;


}  // namespace zekio

#endif  // ZEK_IMAGEIO_CODECS_BMP_BMP_ENCODE_H
