#include "common/row_reducer.h"

#include <algorithm>
#include <new>

namespace zekio {

uint32_t ReductionFactor(uint32_t width, uint32_t height, uint32_t target_max_side) noexcept {
  const uint32_t long_side = std::max(width, height);
  if (target_max_side == 0 || long_side <= target_max_side) return 1;
  return std::max<uint32_t>(1, long_side / target_max_side);
}

bool RowReducer::Start(uint32_t width, uint32_t height, PixelLayout layout, uint32_t factor) noexcept {
  const LayoutInfo info = InfoOf(layout);
  if (info.bits != 8 || layout == PixelLayout::RGBX8 || factor == 0 || width == 0 || height == 0) return false;
  width_ = width;
  height_ = height;
  factor_ = factor;
  channels_ = info.channels;
  alpha_ = info.alpha;
  next_row_ = 0;
  const uint32_t out_w = (width + factor - 1) / factor;
  const uint32_t out_h = (height + factor - 1) / factor;
  if (!out_.Allocate(out_w, out_h, layout)) return false;
  try {
    sums_.assign(size_t{out_w} * (channels_ + 1), 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

void RowReducer::Push(const uint8_t* row) noexcept {
  if (next_row_ >= height_) return;
  const uint32_t colour = alpha_ ? channels_ - 1 : channels_;
  for (uint32_t x = 0; x < width_; ++x) {
    const uint8_t* px = row + size_t{x} * channels_;
    uint64_t* sum = &sums_[size_t{x / factor_} * (channels_ + 1)];
    const uint64_t weight = alpha_ ? px[colour] : 1;
    for (uint32_t c = 0; c < colour; ++c) sum[c] += px[c] * weight;
    if (alpha_) sum[colour] += px[colour];
    sum[channels_] += weight;
  }
  ++next_row_;
  if (next_row_ % factor_ == 0 || next_row_ == height_) FlushBand();
}

void RowReducer::FlushBand() noexcept {
  const uint32_t out_y = (next_row_ - 1) / factor_;
  const uint32_t band_rows = next_row_ - out_y * factor_;
  uint8_t* dst = out_.row(out_y);
  const uint32_t colour = alpha_ ? channels_ - 1 : channels_;
  for (uint32_t x = 0; x < out_.width; ++x) {
    uint64_t* sum = &sums_[size_t{x} * (channels_ + 1)];
    const uint32_t band_cols = std::min(factor_, width_ - x * factor_);
    const uint64_t pixels = uint64_t{band_cols} * band_rows;
    const uint64_t weight = sum[channels_];
    uint8_t* px = dst + size_t{x} * channels_;
    for (uint32_t c = 0; c < colour; ++c) px[c] = weight ? static_cast<uint8_t>((sum[c] + weight / 2) / weight) : 0;
    if (alpha_) px[colour] = static_cast<uint8_t>((sum[colour] + pixels / 2) / pixels);
    std::fill(sum, sum + channels_ + 1, 0);
  }
}

PixelBuffer RowReducer::Finish() noexcept { return std::move(out_); }

}  // namespace zekio
