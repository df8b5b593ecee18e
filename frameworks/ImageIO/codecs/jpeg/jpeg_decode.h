// JPEG reading: a bounded marker walk for the header and the loading
// status, and libjpeg for the pixels.
#ifndef ZEK_IMAGEIO_CODECS_JPEG_JPEG_DECODE_H
#define ZEK_IMAGEIO_CODECS_JPEG_JPEG_DECODE_H

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace zekio::jpeg {

// What the markers before the first scan say.
struct Header {
  enum class State {
    Truncated,  // the data ends before the first scan
    Ready,      // frame header and first scan found
    Invalid,    // not a JPEG we can decode, and more data will not help
  };
  State state = State::Truncated;
  bool saw_frame = false;
  uint32_t width = 0;
  uint32_t height = 0;
  int components = 0;
  int precision = 0;
  bool progressive = false;
  bool jfif = false;
  uint8_t jfif_major = 0, jfif_minor = 0, density_unit = 0;
  uint16_t x_density = 0, y_density = 0;
  bool adobe = false;
  uint8_t adobe_transform = 0;
  std::vector<uint8_t> icc;  // the ICC profile put together from its APP2 chunks
};
Header ReadHeader(std::span<const uint8_t> data) noexcept;

// Whether the data reaches the end of the image (EOI after the scans).
bool ReachesEndOfImage(std::span<const uint8_t> data) noexcept;

}  // namespace zekio::jpeg

#endif  // ZEK_IMAGEIO_CODECS_JPEG_JPEG_DECODE_H
