// Thumbnails as rows arrive: a decoder that delivers rows in order pushes
// them here and never holds the full image. Each output pixel averages an
// f x f block of source pixels (alpha-weighted); the caller makes the exact
// final size from the reduced image.
#ifndef ZEK_IMAGEIO_COMMON_ROW_REDUCER_H
#define ZEK_IMAGEIO_COMMON_ROW_REDUCER_H

#include "common/pixels.h"

#include <cstdint>
#include <vector>

namespace zekio {

// The largest whole reduction of a width x height image that keeps its long
// side at least `target_max_side` (1 when no thumbnail is wanted).
uint32_t ReductionFactor(uint32_t width, uint32_t height, uint32_t target_max_side) noexcept;

class RowReducer {
 public:
  // 8-bit layouts only (Grey8, GreyAlpha8, RGB8, RGBA8). False when the
  // reduced image cannot be allocated.
  bool Start(uint32_t width, uint32_t height, PixelLayout layout, uint32_t factor) noexcept;
  // Source row y (in order, top to bottom), `width` pixels of the layout.
  void Push(const uint8_t* row) noexcept;
  // The reduced image; rows never pushed stay as they were (zero).
  PixelBuffer Finish() noexcept;

 private:
  void FlushBand() noexcept;

  uint32_t width_ = 0, height_ = 0, factor_ = 1, channels_ = 0;
  bool alpha_ = false;
  uint32_t next_row_ = 0;
  std::vector<uint64_t> sums_;  // per output pixel of the band: channels, then the weight
  PixelBuffer out_;
};

}  // namespace zekio

#endif  // ZEK_IMAGEIO_COMMON_ROW_REDUCER_H
