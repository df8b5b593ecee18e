// TIFF writing through libtiff into memory: one directory per image.
#ifndef ZEK_IMAGEIO_CODECS_TIFF_TIFF_ENCODE_H
#define ZEK_IMAGEIO_CODECS_TIFF_TIFF_ENCODE_H

#include "common/codec.h"
#include "destination/bitmap.h"

#include <string>
#include <vector>

namespace zekio {

struct TIFFPage {
  const Bitmap* bitmap = nullptr;  // 8 or 16 bits, any kind
  int orientation = 0;             // 1..8, 0: no tag
  double dpi_x = 0, dpi_y = 0;     // 0: no resolution tags
  int compression = 5;             // TIFF code: 1 none, 5 LZW, 8 Deflate, 32773 PackBits
  CFDictionaryRef tiff_dictionary = nullptr;  // borrowed {TIFF}: texts, resolution; may be null
  std::vector<uint8_t> icc;                   // InterColorProfile (34675); may be empty
};

bool WriteTIFF(const std::vector<TIFFPage>& pages, std::vector<uint8_t>* out, std::string* error) noexcept;

// Encodes the job's images, a directory each with its own {TIFF} texts,
// Orientation and resolution, after the directories already in `file` (a
// TIFF, or empty to start one).
bool AppendTIFFImages(const EncodeJob& job, std::vector<uint8_t>* file, std::string* error) noexcept;


}  // namespace zekio

#endif  // ZEK_IMAGEIO_CODECS_TIFF_TIFF_ENCODE_H
