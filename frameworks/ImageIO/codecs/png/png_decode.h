// PNG reading: a bounded chunk walk for the header, the metadata chunks and
// the loading status, and libpng for the pixels.
#ifndef ZEK_IMAGEIO_CODECS_PNG_PNG_DECODE_H
#define ZEK_IMAGEIO_CODECS_PNG_PNG_DECODE_H

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace zekio::png {

struct TextEntry {
  std::string keyword;
  std::string text;
  bool utf8 = false;  // iTXt; tEXt and zTXt are Latin-1
};

// One frame of an animated PNG (fcTL), and where its compressed data lies
// in the file (IDAT for a default image that is a frame, else fdAT without
// its sequence number).
struct AnimationFrame {
  uint32_t width = 0, height = 0, x = 0, y = 0;
  uint16_t delay_num = 0, delay_den = 0;
  uint8_t dispose = 0, blend = 0;
  std::vector<std::pair<size_t, size_t>> data;  // offset, length
  uint64_t data_bytes = 0;
};

struct Info {
  enum class State {
    Signature,  // only the signature (or part of IHDR) so far
    Header,     // IHDR read, IEND not reached
    Complete,   // IEND reached
    Invalid,
  };
  State state = State::Signature;
  uint32_t width = 0, height = 0;
  uint8_t bit_depth = 0, color_type = 0, interlace = 0;
  bool has_trns = false;
  bool has_gamma = false;
  double gamma = 0;
  bool has_chrm = false;
  double chromaticities[8] = {};
  int srgb_intent = -1;
  bool has_phys = false;
  uint32_t x_ppu = 0, y_ppu = 0;
  uint8_t phys_unit = 0;
  std::vector<uint8_t> icc;      // inflated iCCP profile
  std::vector<uint8_t> exif;     // eXIf chunk
  std::vector<TextEntry> texts;  // bounded in count and inflated size
  uint32_t animation_frames = 0;  // acTL; 0 when not animated
  uint32_t animation_plays = 0;
  uint64_t idat_bytes = 0;  // compressed image data present
  // Animation: frames with a sane rectangle, in order; empty when the file
  // is not animated or its frame control is broken (then it is one image).
  std::vector<AnimationFrame> frames;
  std::pair<size_t, size_t> plte{0, 0}, trns{0, 0};  // whole chunks, copied into each frame
};
// The chunks the data holds, without decompressing image data.
Info ReadInfo(std::span<const uint8_t> data) noexcept;

}  // namespace zekio::png

#endif  // ZEK_IMAGEIO_CODECS_PNG_PNG_DECODE_H
