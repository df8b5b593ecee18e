// GIF writing: each frame quantised to its own palette with libimagequant
// (dithered), LZW through giflib; animation delays, the loop extension and
// the ICC profile extension.
#ifndef ZEK_IMAGEIO_CODECS_GIF_GIF_ENCODE_H
#define ZEK_IMAGEIO_CODECS_GIF_GIF_ENCODE_H

#include "common/codec.h"
#include "destination/bitmap.h"

#include <string>
#include <vector>

namespace zekio {

struct GIFFrame {
  const Bitmap* bitmap = nullptr;  // 8-bit RGBA
  int delay_centiseconds = 0;
};

struct GIFWriteOptions {
  // The {GIF} LoopCount, stored as the loop extension's count, as our
  // reader reports it back: 0 forever. Negative: no extension (plays once).
  int loop_count = -1;
  std::vector<uint8_t> icc;  // the ICCRGBG1 extension's profile, may be empty
};

bool WriteGIF(const std::vector<GIFFrame>& frames, const GIFWriteOptions& options, std::vector<uint8_t>* out,
              std::string* error) noexcept;


}  // namespace zekio

#endif  // ZEK_IMAGEIO_CODECS_GIF_GIF_ENCODE_H
