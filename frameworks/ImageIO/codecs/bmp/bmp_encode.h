// BMP writing: 8-bit grey palette, 24-bit BGR, or 32-bit BGRA with a V4
// header whose masks name the alpha channel; a V5 header when an ICC
// profile is embedded.
#ifndef ZEK_IMAGEIO_CODECS_BMP_BMP_ENCODE_H
#define ZEK_IMAGEIO_CODECS_BMP_BMP_ENCODE_H

#include "common/codec.h"
#include "destination/image_rows.h"

#include <span>
#include <string>
#include <vector>

namespace zekio {

// `rows` must be 8-bit; dpi 0 writes no density; `icc` may be empty. The
// rows go into `sink` bottom-up as they are converted.
bool WriteBMP(ImageRows& rows, double dpi_x, double dpi_y, std::span<const uint8_t> icc, ByteSink& sink,
              std::string* error) noexcept;


}  // namespace zekio

#endif  // ZEK_IMAGEIO_CODECS_BMP_BMP_ENCODE_H
