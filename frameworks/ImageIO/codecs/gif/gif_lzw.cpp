/*
 * Decodes the LZW pixel indices of one GIF image, taking bytes directly out of length-prefixed
 * sub-blocks. Read asks NextCode for one code at a time, turns it into a string of pixels on a
 * stack and empties that stack first, so a string can span two calls. Finish then skips to the
 * terminator; only after it returns true does end() give the byte that follows the image data.
 */
#include "codecs/gif/gif_lzw.h"

namespace zekio::gif {

namespace {
constexpr int kMaxCodes = 4096;  // 12-bit codes
}  // namespace

LzwReader::LzwReader(std::span<const uint8_t> data, size_t pos, int min_code_size) noexcept
    : data_(data), pos_(pos), min_code_size_(min_code_size) {
  if (min_code_size_ < 2 || min_code_size_ > kMaxLzwCodeSize) codes_done_ = true;
  Reset();
}

// The two codes after the literals are clear and end, so with a minimum size of 2 the table starts
// at 6 and codes are 3 bits wide. Bits already buffered are kept, as the code stream runs on
// across a clear.
void LzwReader::Reset() noexcept {
  code_width_ = min_code_size_ + 1;
  next_code_ = (1 << min_code_size_) + 2;
  previous_ = -1;
}

int LzwReader::NextCode() noexcept {
  while (bit_count_ < code_width_) {
    if (block_left_ == 0) {
      if (blocks_done_) return -1;
      if (pos_ >= data_.size()) {
        hit_end_ = true;
        return -1;
      }
      block_left_ = data_[pos_++];
      if (block_left_ == 0) {
        blocks_done_ = true;
        return -1;
      }
    }
    if (pos_ >= data_.size()) {
      hit_end_ = true;
      return -1;
    }
    // Codes are packed low bit first and may straddle bytes and sub-blocks.
    bits_ |= uint32_t{data_[pos_++]} << bit_count_;
    bit_count_ += 8;
    --block_left_;
  }
  const int code = static_cast<int>(bits_ & ((1u << code_width_) - 1));
  bits_ >>= code_width_;
  bit_count_ -= code_width_;
  return code;
}

bool LzwReader::Read(std::span<uint16_t> out) noexcept {
  const int clear = 1 << min_code_size_;
  const int end_code = clear + 1;
  size_t filled = 0;
  while (filled < out.size()) {
    if (stack_size_ > 0) {
      out[filled++] = stack_[--stack_size_];
      continue;
    }
    if (codes_done_) return false;
    const int code = NextCode();
    if (code < 0 || code == end_code) {
      codes_done_ = true;
      return false;
    }
    if (code == clear) {
      Reset();
      continue;
    }
    if (previous_ < 0) {
      if (code >= clear) {  // nothing to refer to yet
        codes_done_ = true;
        return false;
      }
      out[filled++] = static_cast<uint16_t>(code);
      previous_ = code;
      continue;
    }
    if (code > next_code_ || (code == next_code_ && next_code_ >= kMaxCodes)) {
      codes_done_ = true;
      return false;
    }
    // The string of `code`, pushed last pixel first; a code not yet in the
    // table is the previous string plus its own first pixel.
    const bool unknown = code == next_code_;
    // If the previous string is A B, the unknown code means A B A: slot 0 is reserved here and
    // popped last.
    if (unknown) ++stack_size_;  // its last pixel, known once the walk ends
    int walk = unknown ? previous_ : code;
    while (walk >= clear) {
      stack_[stack_size_++] = suffix_[walk];
      walk = prefix_[walk];
    }
    stack_[stack_size_++] = static_cast<uint16_t>(walk);
    if (unknown) stack_[0] = static_cast<uint16_t>(walk);
    if (next_code_ < kMaxCodes) {
      prefix_[next_code_] = static_cast<uint16_t>(previous_);
      suffix_[next_code_] = static_cast<uint16_t>(walk);  // the first pixel of this string
      ++next_code_;
      // From size 2, adding entry 7 makes the next code 8, which needs a fourth bit. At 12 bits
      // the width stays put, and a full table is used as it is until a clear.
      if (next_code_ == (1 << code_width_) && code_width_ < 12) ++code_width_;
    }
    previous_ = code;
  }
  return true;
}

bool LzwReader::Finish() noexcept {
  while (!blocks_done_) {
    if (block_left_ > 0) {
      if (data_.size() - pos_ < block_left_) {
        pos_ = data_.size();
        hit_end_ = true;
        return false;
      }
      pos_ += block_left_;
      block_left_ = 0;
    }
    if (pos_ >= data_.size()) {
      hit_end_ = true;
      return false;
    }
    block_left_ = data_[pos_++];
    if (block_left_ == 0) blocks_done_ = true;
  }
  return true;
}

}  // namespace zekio::gif
