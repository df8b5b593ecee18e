// Scaling (exact-coverage area averaging down, linear interpolation up;
// separable, alpha-weighted) and the eight Exif orientations.
#include "common/resample.h"

#include "common/orient.h"
#include "common/pixels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

namespace zekio {
namespace {

// The input samples one output sample along an axis reads, with weights
// that sum to 1.
struct Taps {
  std::vector<uint32_t> first;   // per output index: first input index
  std::vector<uint32_t> count;   // per output index: number of taps
  std::vector<uint32_t> offset;  // per output index: start in `weights`
  std::vector<float> weights;
};

Taps MakeTaps(uint32_t in, uint32_t out) {
  Taps taps;
  taps.first.resize(out);
  taps.count.resize(out);
  taps.offset.resize(out);
  if (out <= in) {
    // Output pixel i covers [i*s, (i+1)*s) of the input; each input pixel
    // weighs by the length it shares with that span.
    const double s = static_cast<double>(in) / out;
    for (uint32_t i = 0; i < out; ++i) {
      const double lo = i * s;
      const double hi = std::min<double>(in, (i + 1) * s);
      const uint32_t a = static_cast<uint32_t>(lo);
      const uint32_t b = std::min<uint32_t>(in, static_cast<uint32_t>(std::ceil(hi)));
      taps.first[i] = a;
      taps.offset[i] = static_cast<uint32_t>(taps.weights.size());
      uint32_t n = 0;
      for (uint32_t j = a; j < b; ++j) {
        const double w = std::min<double>(hi, j + 1.0) - std::max<double>(lo, j);
        if (w <= 0) continue;
        if (n == 0) taps.first[i] = j;
        taps.weights.push_back(static_cast<float>(w / (hi - lo)));
        ++n;
      }
      taps.count[i] = n;
    }
  } else {
    const double s = static_cast<double>(in) / out;
    for (uint32_t i = 0; i < out; ++i) {
      double centre = (i + 0.5) * s - 0.5;
      centre = std::clamp(centre, 0.0, static_cast<double>(in - 1));
      const uint32_t a = static_cast<uint32_t>(centre);
      const double f = centre - a;
      taps.first[i] = a;
      taps.offset[i] = static_cast<uint32_t>(taps.weights.size());
      if (a + 1 < in && f > 0) {
        taps.weights.push_back(static_cast<float>(1 - f));
        taps.weights.push_back(static_cast<float>(f));
        taps.count[i] = 2;
      } else {
        taps.weights.push_back(1.0f);
        taps.count[i] = 1;
      }
    }
  }
  return taps;
}

float Load(const uint8_t* p, size_t i, bool wide) noexcept {
  if (!wide) return p[i];
  uint16_t v;
  std::memcpy(&v, p + i * 2, 2);
  return v;
}

void Store(uint8_t* p, size_t i, float v, bool wide) noexcept {
  const float max = wide ? 65535.0f : 255.0f;
  v = std::clamp(v + 0.5f, 0.0f, max);
  if (!wide) {
    p[i] = static_cast<uint8_t>(v);
  } else {
    const uint16_t s = static_cast<uint16_t>(v);
    std::memcpy(p + i * 2, &s, 2);
  }
}

bool Resample(const PixelBuffer& in, uint32_t width, uint32_t height, PixelBuffer* out) {
  const LayoutInfo info = InfoOf(in.layout);
  const size_t ch = info.channels;
  const bool wide = info.bits == 16;
  const float full = wide ? 65535.0f : 255.0f;
  const size_t alpha_at = info.alpha ? ch - 1 : ch;  // ch: no alpha channel
  if (!out->Allocate(width, height, in.layout)) return false;

  const Taps tx = MakeTaps(in.width, width);
  const Taps ty = MakeTaps(in.height, height);

  // Horizontal pass into floats, colour premultiplied by alpha.
  std::vector<float> mid(size_t{width} * in.height * ch);
  std::vector<float> line(size_t{in.width} * ch);
  for (uint32_t y = 0; y < in.height; ++y) {
    const uint8_t* src = in.row(y);
    for (uint32_t x = 0; x < in.width; ++x) {
      float* px = &line[size_t{x} * ch];
      for (size_t c = 0; c < ch; ++c) px[c] = Load(src, size_t{x} * ch + c, wide);
      if (alpha_at < ch) {
        const float a = px[alpha_at] / full;
        for (size_t c = 0; c < alpha_at; ++c) px[c] *= a;
      }
    }
    float* dst = &mid[size_t{y} * width * ch];
    for (uint32_t x = 0; x < width; ++x) {
      float acc[4] = {0, 0, 0, 0};
      const float* w = &tx.weights[tx.offset[x]];
      const float* s = &line[size_t{tx.first[x]} * ch];
      for (uint32_t t = 0; t < tx.count[x]; ++t, s += ch) {
        for (size_t c = 0; c < ch; ++c) acc[c] += s[c] * w[t];
      }
      for (size_t c = 0; c < ch; ++c) dst[size_t{x} * ch + c] = acc[c];
    }
  }

  // Vertical pass, then back to stored samples with alpha divided out.
  std::vector<float> acc(size_t{width} * ch);
  for (uint32_t y = 0; y < height; ++y) {
    std::fill(acc.begin(), acc.end(), 0.0f);
    const float* w = &ty.weights[ty.offset[y]];
    for (uint32_t t = 0; t < ty.count[y]; ++t) {
      const float* s = &mid[size_t{ty.first[y] + t} * width * ch];
      const float wt = w[t];
      for (size_t i = 0; i < acc.size(); ++i) acc[i] += s[i] * wt;
    }
    uint8_t* dst = out->row(y);
    for (uint32_t x = 0; x < width; ++x) {
      float* px = &acc[size_t{x} * ch];
      if (alpha_at < ch) {
        const float a = px[alpha_at] / full;
        for (size_t c = 0; c < alpha_at; ++c) px[c] = a > 0 ? px[c] / a : 0.0f;
      }
      for (size_t c = 0; c < ch; ++c) Store(dst, size_t{x} * ch + c, px[c], wide);
    }
  }
  return true;
}

}  // namespace

PixelSize FitWithin(PixelSize size, uint32_t max_side) noexcept {
  const uint32_t longer = std::max(size.width, size.height);
  if (max_side == 0 || longer <= max_side) return size;
  const uint32_t shorter = std::min(size.width, size.height);
  // shorter * max_side / longer, rounded half to even, at least 1.
  const uint64_t q = uint64_t{shorter} * max_side;
  uint64_t other = q / longer;
  const uint64_t twice_rest = (q % longer) * 2;
  if (twice_rest > longer || (twice_rest == longer && (other & 1) != 0)) ++other;
  if (other == 0) other = 1;
  if (size.width >= size.height) return {max_side, static_cast<uint32_t>(other)};
  return {static_cast<uint32_t>(other), max_side};
}

CGImageRef CreateResampledImage(CGImageRef image, size_t width, size_t height) noexcept {
  if (image == nullptr || width == 0 || height == 0 || width > UINT32_MAX || height > UINT32_MAX) return nullptr;
  PixelBuffer in;
  if (!ReadImagePixels(image, &in)) return nullptr;
  if (in.width == width && in.height == height) return CreateImageFromPixels(std::move(in), CGImageGetColorSpace(image));
  PixelBuffer out;
  try {
    if (!Resample(in, static_cast<uint32_t>(width), static_cast<uint32_t>(height), &out)) return nullptr;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  return CreateImageFromPixels(std::move(out), CGImageGetColorSpace(image));
}

CGImageRef CreateOrientedImage(CGImageRef image, int exif_orientation) noexcept {
  if (image == nullptr) return nullptr;
  if (exif_orientation < 2 || exif_orientation > 8) return CGImageRetain(image);
  // The image's own pixels when they are in our layout; a converted copy
  // only when they are not.
  PixelView view;
  PixelBuffer converted;
  if (!BorrowImagePixels(image, &view)) {
    if (!ReadImagePixels(image, &converted)) return nullptr;
    view = PixelView{converted.data.data(), converted.stride, converted.width, converted.height, converted.layout};
  }
  uint32_t w, h;
  UprightSize(view.width, view.height, exif_orientation, &w, &h);
  PixelBuffer out;
  if (!out.Allocate(w, h, view.layout)) return nullptr;
  OrientPixels(view.base, view.stride, view.width, view.height, BytesPerPixel(view.layout), exif_orientation,
               out.data.data(), out.stride);
  return CreateImageFromPixels(std::move(out), CGImageGetColorSpace(image));
}

}  // namespace zekio
