// Thumbnails as rows arrive: a decoder that delivers rows pushes them here
// and never holds the full image. Each output pixel averages an f x f block
// of source pixels (alpha-weighted); the caller makes the exact final size
// from the reduced image.
#ifndef ZEK_IMAGEIO_COMMON_ROW_REDUCER_H
#define ZEK_IMAGEIO_COMMON_ROW_REDUCER_H

#include "common/pixels.h"

#include <cstdint>
#include <vector>

namespace zekio {

// The largest whole reduction of a width x height image that keeps its long
// side at least `target_max_side` (1 when no thumbnail is wanted).
uint32_t ReductionFactor(uint32_t width, uint32_t height, uint32_t target_max_side) noexcept;

// Rows in order, top to bottom or (a bottom-up BMP) bottom to top: the cost
// is the reduced image and one band of sums.
class RowReducer {
 public:
  enum class Order { TopDown, BottomUp };
  // Any layout but RGBX8; 16-bit samples in the machine's order. False when
  // the reduced image cannot be allocated.
  bool Start(uint32_t width, uint32_t height, PixelLayout layout, uint32_t factor,
             Order order = Order::TopDown) noexcept;
  // The next source row in the order, `width` pixels of the layout.
  void Push(const uint8_t* row) noexcept;
  // The reduced image; rows never pushed stay as they were (zero).
  PixelBuffer Finish() noexcept;

 private:
  void FlushBand(uint32_t out_y, uint32_t band_rows) noexcept;

  uint32_t width_ = 0, height_ = 0, factor_ = 1, channels_ = 0, bytes_ = 1;
  bool alpha_ = false;
  Order order_ = Order::TopDown;
  uint32_t pushed_ = 0;
  std::vector<uint64_t> sums_;  // per output pixel of the band: channels, then the weight
  PixelBuffer out_;
};

// Pixels in any order (the passes of an interlaced PNG): sums are kept for
// every output pixel, so the cost is several times the reduced image.
class ScatterReducer {
 public:
  // As RowReducer::Start.
  bool Start(uint32_t width, uint32_t height, PixelLayout layout, uint32_t factor) noexcept;
  // `count` pixels of row y at x0, x0 + step, ... from packed `pixels`.
  void Add(uint32_t y, uint32_t x0, uint32_t step, const uint8_t* pixels, uint32_t count) noexcept;
  PixelBuffer Finish() noexcept;
  // What Start would allocate, to choose between this and a full decode.
  static uint64_t CostBytes(uint32_t width, uint32_t height, PixelLayout layout, uint32_t factor) noexcept;

 private:
  uint32_t width_ = 0, height_ = 0, factor_ = 1, channels_ = 0, bytes_ = 1;
  bool alpha_ = false;
  std::vector<uint64_t> sums_;  // per output pixel: channels, then the weight
  PixelBuffer out_;
};

}  // namespace zekio

#endif  // ZEK_IMAGEIO_COMMON_ROW_REDUCER_H
