// An image's pixels row by row in an encoder's layout, turned upright when
// the encoder asks, for encoders that write as they go. Rows are the
// image's own memory where its layout fits; otherwise they are turned a
// strip at a time and converted a row at a time, so no full-size copy is
// made. Only a downscale (ImageMaxPixelSize) is made whole first.
#ifndef ZEK_IMAGEIO_DESTINATION_IMAGE_ROWS_H
#define ZEK_IMAGEIO_DESTINATION_IMAGE_ROWS_H

#include "destination/bitmap.h"
#include "destination/encode_support.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zekio {

class ImageRows {
 public:
  // False with a reason, as PrepareBitmap.
  bool Open(CGImageRef image, const ImageSettings& settings, const PixelNeeds& needs, std::string* error) noexcept;

  uint32_t width() const noexcept { return width_; }
  uint32_t height() const noexcept { return height_; }
  PixelKind kind() const noexcept { return kind_; }
  uint8_t bits() const noexcept { return bits_; }
  size_t bytes_per_pixel() const noexcept { return static_cast<size_t>(ComponentCount(kind_)) * (bits_ / 8); }
  size_t row_bytes() const noexcept { return bytes_per_pixel() * width_; }

  // Row `y` of the upright image (0 at the top), valid until the next call.
  // Any order works; going top down or bottom up turns each strip once.
  const uint8_t* Row(uint32_t y) noexcept;

  // Drops the pixels (the image's memory, or ours).
  void Close() noexcept;

 private:
  Bitmap stored_;  // the image's pixels, or the scaled whole
  int orientation_ = 1;
  PixelKind kind_ = PixelKind::RGB;
  uint8_t bits_ = 8;
  Background background_;
  uint32_t width_ = 0, height_ = 0;
  std::vector<uint8_t> strip_;  // upright rows [strip_first_, + strip_rows_), as stored
  uint32_t strip_first_ = 0, strip_rows_ = 0;
  std::vector<uint8_t> converted_;  // one row in the encoder's layout
};

}  // namespace zekio

#endif  // ZEK_IMAGEIO_DESTINATION_IMAGE_ROWS_H
