// WebP writing (an extension: the platform reads WebP but cannot write it).
// Lossy by quality, lossless at quality 1.0; several images make an
// animation; Exif goes into an EXIF chunk.
#ifndef ZEK_IMAGEIO_CODECS_WEBP_WEBP_ENCODE_H
#define ZEK_IMAGEIO_CODECS_WEBP_WEBP_ENCODE_H

#include "common/codec.h"
#include "destination/bitmap.h"

#include <functional>
#include <span>
#include <string>
#include <vector>

namespace zekio {

struct WebPFrame {
  const Bitmap* bitmap = nullptr;  // 8-bit RGB or RGBA
  double quality = 0.75;           // 0..1; 1.0 lossless
  int delay_ms = 100;
};

struct WebPWriteOptions {
  int loop_count = 0;         // 0 forever
  std::vector<uint8_t> exif;  // TIFF structure, may be empty
  std::vector<uint8_t> icc;   // ICCP chunk, may be empty
  std::span<const uint8_t> xmp;  // "XMP " chunk, may be empty
};

bool WriteWebP(const std::vector<WebPFrame>& frames, const WebPWriteOptions& options, std::vector<uint8_t>* out,
               std::string* error) noexcept;

// An animation given a frame at a time on a width x height canvas:
// `frame_at(i, storage, frame, error)` prepares frame i (its pixels may live
// in `storage`), `done(i)` follows once it is encoded.
struct AnimationFrames {
  size_t count = 0;
  uint32_t width = 0, height = 0;
  std::function<bool(size_t, Bitmap*, WebPFrame*, std::string*)> frame_at;
  std::function<void(size_t)> done;
};
bool WriteWebPAnimation(const AnimationFrames& frames, const WebPWriteOptions& options, std::vector<uint8_t>* out,
                        std::string* error) noexcept;


}  // namespace zekio

#endif  // ZEK_IMAGEIO_CODECS_WEBP_WEBP_ENCODE_H
