// GIF's LZW, for the frames giflib refuses: it stops at a minimum code size
// of 8, the format allows up to 11 (indices past 255 then draw black, as
// outside any palette). Reads the data sub-blocks straight from the bytes.
#ifndef ZEK_IMAGEIO_CODECS_GIF_GIF_LZW_H
#define ZEK_IMAGEIO_CODECS_GIF_GIF_LZW_H

#include <cstddef>
#include <cstdint>
#include <span>

namespace zekio::gif {

constexpr int kMaxLzwCodeSize = 11;

class LzwReader {
 public:
  // `pos` is the first sub-block's size byte, after the code size byte.
  LzwReader(std::span<const uint8_t> data, size_t pos, int min_code_size) noexcept;

  // Fills `out` with the next pixels; false when the codes end first or are
  // invalid (what was filled stays).
  bool Read(std::span<uint16_t> out) noexcept;

  // Moves past the remaining sub-blocks and their terminator; false when the
  // bytes end first. `end()` is then the byte after the terminator.
  bool Finish() noexcept;
  size_t end() const noexcept { return pos_; }
  bool hit_end() const noexcept { return hit_end_; }

 private:
  int NextCode() noexcept;  // -1 when the data ends
  void Reset() noexcept;

  std::span<const uint8_t> data_;
  size_t pos_;
  size_t block_left_ = 0;   // bytes left in the current sub-block
  bool blocks_done_ = false;  // the zero-length terminator was read
  bool hit_end_ = false;
  bool codes_done_ = false;   // end code seen or an error
  uint32_t bits_ = 0;
  int bit_count_ = 0;

  int min_code_size_;
  int code_width_ = 0;
  int next_code_ = 0;
  int previous_ = -1;
  uint16_t prefix_[4096] = {};
  uint16_t suffix_[4096] = {};
  uint16_t stack_[4096] = {};
  int stack_size_ = 0;  // pixels of the current string not yet delivered
};

}  // namespace zekio::gif

#endif  // ZEK_IMAGEIO_CODECS_GIF_GIF_LZW_H
