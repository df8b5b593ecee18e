/*
 * Shrinks an image by a whole factor, averaging each block of factor x factor pixels into one
 * output pixel. Both reducers add samples into 64-bit sums through Accumulate and turn them into
 * pixels with Store. RowReducer takes whole rows in order, keeps sums for one output row and
 * writes it when its band of input rows is complete; ScatterReducer takes samples in any order, so
 * it keeps sums for the whole output and divides in Finish. Start must succeed before pixels are
 * added, and Finish moves the buffer out, so a further image needs another Start.
 */
#include "common/row_reducer.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace zekio {

namespace {

// The two reducers share the arithmetic: per output pixel the colour sums
// weighted by alpha, the alpha sum, then the weight (the sum of alphas, or
// the pixel count without alpha).
struct Shape {
  uint32_t channels = 0, bytes = 1;
  bool alpha = false;
};

bool ShapeOf(PixelLayout layout, Shape* shape) noexcept {
  const LayoutInfo info = InfoOf(layout);
  // The fourth byte of RGBX8 is neither colour nor alpha, which the sums do not tell apart, so
  // Start returns false for that layout.
  if (layout == PixelLayout::RGBX8 || (info.bits != 8 && info.bits != 16)) return false;
  shape->channels = info.channels;
  shape->bytes = info.bits / 8u;
  shape->alpha = info.alpha;
  return true;
}

uint64_t Sample(const uint8_t* px, uint32_t c, uint32_t bytes) noexcept {
  if (bytes == 1) return px[c];
  uint16_t v = 0;
  // Copied bytewise because the row need not be aligned for 16-bit reads.
  std::memcpy(&v, px + size_t{c} * 2, sizeof v);
  return v;
}

// `sum` has channels + 1 slots. For RGBA, 0 to 2 hold colour times alpha, 3 the alpha and 4 the
// weight; for RGB, slot 3 is the pixel count. One 16-bit product stays below 2^32, so 64 bits
// leave room for about 2^32 pixels per block.
void Accumulate(uint64_t* sum, const uint8_t* px, const Shape& s) noexcept {
  const uint32_t colour = s.alpha ? s.channels - 1 : s.channels;
  const uint64_t weight = s.alpha ? Sample(px, colour, s.bytes) : 1;
  for (uint32_t c = 0; c < colour; ++c) sum[c] += Sample(px, c, s.bytes) * weight;
  if (s.alpha) sum[colour] += weight;
  sum[s.channels] += weight;
}

// `pixels` is the block's area: pixels never added count as transparent.
void Store(uint8_t* dst, const uint64_t* sum, uint64_t pixels, const Shape& s) noexcept {
  const uint32_t colour = s.alpha ? s.channels - 1 : s.channels;
  const uint64_t weight = sum[s.channels];
  auto put = [&](uint32_t c, uint64_t v) {
    if (s.bytes == 1) {
      dst[c] = static_cast<uint8_t>(v);
    } else {
      const auto w = static_cast<uint16_t>(v);
      std::memcpy(dst + size_t{c} * 2, &w, sizeof w);
    }
  };
  // Adding half the divisor rounds to nearest. Red 200 at alpha 255 beside red 100 at alpha 0
  // gives (51000 + 127) / 255 = 200, so the transparent pixel does not tint the result. A weight
  // of 0 gives colour 0 instead of a division by zero.
  for (uint32_t c = 0; c < colour; ++c) put(c, weight ? (sum[c] + weight / 2) / weight : 0);
  // Alpha divides by the block's area, not by the weight: the same two pixels give (255 + 1) / 2 =
  // 128.
  if (s.alpha) put(colour, (sum[colour] + pixels / 2) / pixels);
}

// Rounds up so that a partial block at the edge gets its own output pixel: 10 by 4 gives 3.
uint32_t Reduced(uint32_t side, uint32_t factor) noexcept { return (side + factor - 1) / factor; }

}  // namespace

uint32_t ReductionFactor(uint32_t width, uint32_t height, uint32_t target_max_side) noexcept {
  const uint32_t long_side = std::max(width, height);
  if (target_max_side == 0 || long_side <= target_max_side) return 1;
  // Rounding down keeps the reduced long side at or above the target: 1000 for a target of 300
  // gives factor 3 and a side of 334.
  return std::max<uint32_t>(1, long_side / target_max_side);
}

bool RowReducer::Start(uint32_t width, uint32_t height, PixelLayout layout, uint32_t factor, Order order) noexcept {
  Shape shape;
  if (!ShapeOf(layout, &shape) || factor == 0 || width == 0 || height == 0) return false;
  width_ = width;
  height_ = height;
  factor_ = factor;
  channels_ = shape.channels;
  bytes_ = shape.bytes;
  alpha_ = shape.alpha;
  order_ = order;
  pushed_ = 0;
  const uint32_t out_w = Reduced(width, factor);
  if (!out_.Allocate(out_w, Reduced(height, factor), layout)) return false;
  try {
    // One output row of sums, zeroed here and again by each FlushBand.
    sums_.assign(size_t{out_w} * (channels_ + 1), 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

void RowReducer::Push(const uint8_t* row) noexcept {
  if (pushed_ >= height_) return;
  const Shape shape{channels_, bytes_, alpha_};
  const size_t pixel_bytes = size_t{channels_} * bytes_;
  for (uint32_t x = 0; x < width_; ++x) {
    Accumulate(&sums_[size_t{x / factor_} * (channels_ + 1)], row + x * pixel_bytes, shape);
  }
  // Bottom-up input delivers row height_ - 1 first.
  const uint32_t y = order_ == Order::TopDown ? pushed_ : height_ - 1 - pushed_;
  ++pushed_;
  const uint32_t out_y = y / factor_;
  const uint32_t band_rows = std::min(factor_, height_ - out_y * factor_);
  // A band closes at its last row to arrive: the highest y going down, the lowest going up. With
  // height 10 and factor 4, bottom-up rows 9 and 8 close band 2, which has only 2 rows.
  const bool band_done = order_ == Order::TopDown ? (y + 1) % factor_ == 0 || y + 1 == height_ : y % factor_ == 0;
  if (band_done) FlushBand(out_y, band_rows);
}

void RowReducer::FlushBand(uint32_t out_y, uint32_t band_rows) noexcept {
  const Shape shape{channels_, bytes_, alpha_};
  uint8_t* dst = out_.row(out_y);
  const size_t pixel_bytes = size_t{channels_} * bytes_;
  for (uint32_t x = 0; x < out_.width; ++x) {
    uint64_t* sum = &sums_[size_t{x} * (channels_ + 1)];
    const uint32_t band_cols = std::min(factor_, width_ - x * factor_);
    Store(dst + x * pixel_bytes, sum, uint64_t{band_cols} * band_rows, shape);
    // The next band adds into the same sums, so they must start from zero.
    std::fill(sum, sum + channels_ + 1, 0);
  }
}

// Only bands whose closing row was pushed have been written by now.
PixelBuffer RowReducer::Finish() noexcept { return std::move(out_); }

uint64_t ScatterReducer::CostBytes(uint32_t width, uint32_t height, PixelLayout layout, uint32_t factor) noexcept {
  if (factor == 0) return UINT64_MAX;
  const uint64_t out = uint64_t{Reduced(width, factor)} * Reduced(height, factor);
  // Output bytes plus sums: RGB8 takes 3 + 4 * 8 = 35 bytes per output pixel.
  return out * (BytesPerPixel(layout) + (InfoOf(layout).channels + 1) * sizeof(uint64_t));
}

bool ScatterReducer::Start(uint32_t width, uint32_t height, PixelLayout layout, uint32_t factor) noexcept {
  Shape shape;
  if (!ShapeOf(layout, &shape) || factor == 0 || width == 0 || height == 0) return false;
  width_ = width;
  height_ = height;
  factor_ = factor;
  channels_ = shape.channels;
  bytes_ = shape.bytes;
  alpha_ = shape.alpha;
  const uint32_t out_w = Reduced(width, factor), out_h = Reduced(height, factor);
  if (!out_.Allocate(out_w, out_h, layout)) return false;
  try {
    sums_.assign(size_t{out_w} * out_h * (channels_ + 1), 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// Sample i belongs to column x0 + i * step of row y, while `pixels` itself is packed without gaps.
// Columns beyond the width are dropped. Add each pixel once at most, since a repeat is summed
// again while the area used for alpha stays fixed.
void ScatterReducer::Add(uint32_t y, uint32_t x0, uint32_t step, const uint8_t* pixels, uint32_t count) noexcept {
  if (y >= height_ || step == 0) return;
  const Shape shape{channels_, bytes_, alpha_};
  const size_t pixel_bytes = size_t{channels_} * bytes_;
  uint64_t* band = &sums_[size_t{y / factor_} * out_.width * (channels_ + 1)];
  // 64 bits wide so that a large step cannot wrap back below width_.
  uint64_t x = x0;
  for (uint32_t i = 0; i < count && x < width_; ++i, x += step) {
    Accumulate(band + size_t{static_cast<uint32_t>(x) / factor_} * (channels_ + 1), pixels + i * pixel_bytes, shape);
  }
}

PixelBuffer ScatterReducer::Finish() noexcept {
  const Shape shape{channels_, bytes_, alpha_};
  const size_t pixel_bytes = size_t{channels_} * bytes_;
  for (uint32_t oy = 0; oy < out_.height; ++oy) {
    const uint32_t rows = std::min(factor_, height_ - oy * factor_);
    for (uint32_t ox = 0; ox < out_.width; ++ox) {
      const uint32_t cols = std::min(factor_, width_ - ox * factor_);
      const uint64_t* sum = &sums_[(size_t{oy} * out_.width + ox) * (channels_ + 1)];
      // Pixels never added lower alpha but not colour: one opaque pixel in a 2 x 2 block gives
      // alpha (255 + 2) / 4 = 64. Without alpha, the average covers just the pixels that came.
      Store(out_.row(oy) + ox * pixel_bytes, sum, uint64_t{cols} * rows, shape);
    }
  }
  sums_ = {};
  return std::move(out_);
}

}  // namespace zekio
