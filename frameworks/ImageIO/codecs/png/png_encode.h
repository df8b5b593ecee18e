// PNG writing: adaptive row filters and libdeflate, chunks written directly.
#ifndef ZEK_IMAGEIO_CODECS_PNG_PNG_ENCODE_H
#define ZEK_IMAGEIO_CODECS_PNG_PNG_ENCODE_H

#include "common/codec.h"
#include "destination/bitmap.h"

#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace zekio {

struct PNGWriteOptions {
  double dpi_x = 0, dpi_y = 0;  // 0: no pHYs
  double gamma = 0;             // 0: no gAMA; else the file gamma (0.45455 for 2.2)
  std::vector<std::pair<std::string, std::string>> texts;  // keyword, UTF-8 text
  std::vector<uint8_t> exif;    // TIFF structure for eXIf, may be empty
  std::vector<uint8_t> icc;     // ICC profile for iCCP, may be empty
  std::span<const uint8_t> xmp; // XMP packet for an uncompressed iTXt, may be empty
  int deflate_level = 1;        // libdeflate level: 1 is several times faster than zlib at a better ratio
};

// Encodes one bitmap (8 or 16 bits, grey or RGB, with or without alpha).
bool WritePNG(const Bitmap& bitmap, const PNGWriteOptions& options, std::vector<uint8_t>* out,
              std::string* error) noexcept;
// The same into `sink`. Once the rows are filtered `bitmap` is no longer
// read: `done_with_pixels` (may be empty) is called then, so that its
// pixels can be freed before the deflate stage.
bool WritePNG(const Bitmap& bitmap, const PNGWriteOptions& options, ByteSink& sink, std::string* error,
              const std::function<void()>& done_with_pixels) noexcept;


}  // namespace zekio

#endif  // ZEK_IMAGEIO_CODECS_PNG_PNG_ENCODE_H
