// GIF writing: each frame quantised to its own palette with libimagequant
// (dithered), LZW through giflib; animation delays and the loop extension.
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
  // Plays in all, as the {GIF} LoopCount reads: 0 forever, 1 once (no loop
  // extension), n > 1 written as n - 1 repeats. Negative: no extension.
  int loop_count = -1;
};

bool WriteGIF(const std::vector<GIFFrame>& frames, const GIFWriteOptions& options, std::vector<uint8_t>* out,
              std::string* error) noexcept;

extern const EncoderDescriptor kGIFEncoder;

}  // namespace zekio

#endif  // ZEK_IMAGEIO_CODECS_GIF_GIF_ENCODE_H
