// JPEG writing through TurboJPEG.
#ifndef ZEK_IMAGEIO_CODECS_JPEG_JPEG_ENCODE_H
#define ZEK_IMAGEIO_CODECS_JPEG_JPEG_ENCODE_H

#include "common/codec.h"
#include "destination/bitmap.h"
#include "destination/image_rows.h"

#include <string>
#include <vector>

namespace zekio {

// Pixels as TurboJPEG takes them; `pixel_format` is a TJPF value, so 8-bit
// images with a padding byte (RGBX, XRGB, BGRX, XBGR) need no conversion.
struct JPEGPixels {
  const uint8_t* data = nullptr;
  uint32_t width = 0, height = 0;
  size_t stride = 0;
  int pixel_format = 0;
};

// A Bitmap of kind Grey or RGB, 8 bits, as JPEGPixels.
JPEGPixels JPEGPixelsOf(const Bitmap& bitmap) noexcept;

struct JPEGWriteOptions {
  double quality = 0.75;        // 0..1
  double dpi_x = 0, dpi_y = 0;  // 0: JFIF aspect ratio only
  std::vector<uint8_t> icc;     // written as APP2 ICC_PROFILE segments; may be empty
};

// Quality 0..1 to libjpeg's 1..100.
int JPEGQualityPercent(double quality) noexcept;

bool WriteJPEG(const JPEGPixels& pixels, const JPEGWriteOptions& options, std::vector<uint8_t>* out,
               std::string* error) noexcept;

// The same file from rows (8-bit grey or RGB) read one at a time, written
// into `sink` as it is compressed: no copy of the image and no buffer of
// the whole file.
bool WriteJPEG(ImageRows& rows, const JPEGWriteOptions& options, ByteSink& sink, std::string* error) noexcept;


}  // namespace zekio

#endif  // ZEK_IMAGEIO_CODECS_JPEG_JPEG_ENCODE_H
