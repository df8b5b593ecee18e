// Scaling (exact-coverage area averaging down, linear interpolation up;
// separable, alpha-weighted) and the eight Exif orientations.
#include "common/resample.h"

#include "common/orient.h"
#include "common/pixels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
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

template <bool kWide>
float Load(const uint8_t* p, size_t i) noexcept {
  if constexpr (!kWide) {
    return p[i];
  } else {
    uint16_t v;
    std::memcpy(&v, p + i * 2, 2);
    return v;
  }
}

template <bool kWide>
void Store(uint8_t* p, size_t i, float v) noexcept {
  constexpr float kMax = kWide ? 65535.0f : 255.0f;
  v = std::clamp(v + 0.5f, 0.0f, kMax);
  if constexpr (!kWide) {
    p[i] = static_cast<uint8_t>(v);
  } else {
    const uint16_t s = static_cast<uint16_t>(v);
    std::memcpy(p + i * 2, &s, 2);
  }
}

// One instance per layout: with the channel count known, the per-channel
// loops unroll and vectorise (a thumbnail's scaling was a third of the
// decode's cost with them run-time).
template <size_t kCh, bool kWide, bool kAlpha>
void ResampleLayout(const PixelView& in, const Taps& tx, const Taps& ty, PixelBuffer* out) {
  constexpr float kFull = kWide ? 65535.0f : 255.0f;
  constexpr size_t kAlphaAt = kCh - 1;
  const uint32_t width = out->width;
  const uint32_t height = out->height;

  // Horizontal pass into floats, colour premultiplied by alpha.
  std::vector<float> mid(size_t{width} * in.height * kCh);
  std::vector<float> line(size_t{in.width} * kCh);
  for (uint32_t y = 0; y < in.height; ++y) {
    const uint8_t* src = in.base + in.stride * y;
    for (uint32_t x = 0; x < in.width; ++x) {
      float* px = &line[size_t{x} * kCh];
      for (size_t c = 0; c < kCh; ++c) px[c] = Load<kWide>(src, size_t{x} * kCh + c);
      if constexpr (kAlpha) {
        const float a = px[kAlphaAt] / kFull;
        for (size_t c = 0; c < kAlphaAt; ++c) px[c] *= a;
      }
    }
    float* dst = &mid[size_t{y} * width * kCh];
    for (uint32_t x = 0; x < width; ++x) {
      float acc[kCh] = {};
      const float* w = &tx.weights[tx.offset[x]];
      const float* s = &line[size_t{tx.first[x]} * kCh];
      for (uint32_t t = 0; t < tx.count[x]; ++t, s += kCh) {
        for (size_t c = 0; c < kCh; ++c) acc[c] += s[c] * w[t];
      }
      for (size_t c = 0; c < kCh; ++c) dst[size_t{x} * kCh + c] = acc[c];
    }
  }

  // Vertical pass, then back to stored samples with alpha divided out.
  std::vector<float> acc(size_t{width} * kCh);
  for (uint32_t y = 0; y < height; ++y) {
    std::fill(acc.begin(), acc.end(), 0.0f);
    const float* w = &ty.weights[ty.offset[y]];
    for (uint32_t t = 0; t < ty.count[y]; ++t) {
      const float* s = &mid[size_t{ty.first[y] + t} * width * kCh];
      const float wt = w[t];
      for (size_t i = 0; i < acc.size(); ++i) acc[i] += s[i] * wt;
    }
    uint8_t* dst = out->row(y);
    for (uint32_t x = 0; x < width; ++x) {
      float* px = &acc[size_t{x} * kCh];
      if constexpr (kAlpha) {
        const float a = px[kAlphaAt] / kFull;
        for (size_t c = 0; c < kAlphaAt; ++c) px[c] = a > 0 ? px[c] / a : 0.0f;
      }
      for (size_t c = 0; c < kCh; ++c) Store<kWide>(dst, size_t{x} * kCh + c, px[c]);
    }
  }
}

// Three or four components per pixel (RGB, RGBX, RGBA: what JPEG and most
// decoders give) as one vector: the same arithmetic per component, in the
// same order, a pixel per operation.
using Float4 = float __attribute__((vector_size(16)));

// Through a pointer: a vector passed or returned by value changes the ABI
// where the target lacks SSE (i386).
using Bytes4 = uint8_t __attribute__((vector_size(4)));
using Shorts4 = uint16_t __attribute__((vector_size(8)));
using Ints4 = int32_t __attribute__((vector_size(16)));

template <size_t kCh, bool kWide>
void LoadPixel4(const uint8_t* p, Float4* px) noexcept {
  if constexpr (!kWide) {
    Bytes4 v = {0, 0, 0, 0};
    std::memcpy(&v, p, kCh);
    // Widened to integers first: the direct conversion compiles to a lane
    // at a time.
    *px = __builtin_convertvector(__builtin_convertvector(v, Ints4), Float4);
  } else {
    Shorts4 v = {0, 0, 0, 0};
    std::memcpy(&v, p, kCh * 2);
    *px = __builtin_convertvector(__builtin_convertvector(v, Ints4), Float4);
  }
}

template <size_t kCh, bool kWide, bool kAlpha>
void ResampleLayout4(const PixelView& in, const Taps& tx, const Taps& ty, PixelBuffer* out) {
  static_assert(kCh == 3 || kCh == 4);
  static_assert(!kAlpha || kCh == 4);
  constexpr float kFull = kWide ? 65535.0f : 255.0f;
  constexpr size_t kPixel = kCh * (kWide ? 2 : 1);
  const uint32_t width = out->width;
  const uint32_t height = out->height;

  // Every element is written before it is read: no zeroing pass.
  std::unique_ptr<Float4[]> mid(new Float4[size_t{width} * in.height]);
  std::vector<Float4> line(kAlpha ? in.width : 0);
  for (uint32_t y = 0; y < in.height; ++y) {
    const uint8_t* src = in.base + in.stride * y;
    if constexpr (kAlpha) {
      for (uint32_t x = 0; x < in.width; ++x) {
        Float4 px;
        LoadPixel4<kCh, kWide>(src + size_t{x} * kPixel, &px);
        const float a = px[3] / kFull;
        px = Float4{px[0] * a, px[1] * a, px[2] * a, px[3]};
        line[x] = px;
      }
    }
    Float4* dst = mid.get() + size_t{y} * width;
    for (uint32_t x = 0; x < width; ++x) {
      Float4 acc = {0, 0, 0, 0};
      const float* w = &tx.weights[tx.offset[x]];
      const uint32_t first = tx.first[x];
      for (uint32_t t = 0; t < tx.count[x]; ++t) {
        Float4 px;
        if constexpr (kAlpha) {
          px = line[first + t];
        } else {
          LoadPixel4<kCh, kWide>(src + size_t{first + t} * kPixel, &px);
        }
        acc += px * w[t];
      }
      dst[x] = acc;
    }
  }

  std::vector<Float4> acc(width);
  for (uint32_t y = 0; y < height; ++y) {
    std::fill(acc.begin(), acc.end(), Float4{0, 0, 0, 0});
    const float* w = &ty.weights[ty.offset[y]];
    for (uint32_t t = 0; t < ty.count[y]; ++t) {
      const Float4* s = mid.get() + size_t{ty.first[y] + t} * width;
      const float wt = w[t];
      for (uint32_t x = 0; x < width; ++x) acc[x] += s[x] * wt;
    }
    uint8_t* dst = out->row(y);
    for (uint32_t x = 0; x < width; ++x) {
      Float4 px = acc[x];
      if constexpr (kAlpha) {
        const float a = px[3] / kFull;
        for (int c = 0; c < 3; ++c) px[c] = a > 0 ? px[c] / a : 0.0f;
      }
      for (size_t c = 0; c < kCh; ++c) Store<kWide>(dst, size_t{x} * kCh + c, px[c]);
    }
  }
}

bool Resample(const PixelView& in, uint32_t width, uint32_t height, PixelBuffer* out) {
  if (!out->Allocate(width, height, in.layout)) return false;
  const Taps tx = MakeTaps(in.width, width);
  const Taps ty = MakeTaps(in.height, height);
  switch (in.layout) {
    case PixelLayout::Grey8: ResampleLayout<1, false, false>(in, tx, ty, out); break;
    case PixelLayout::GreyAlpha8: ResampleLayout<2, false, true>(in, tx, ty, out); break;
    case PixelLayout::RGB8: ResampleLayout4<3, false, false>(in, tx, ty, out); break;
    case PixelLayout::RGBX8: ResampleLayout4<4, false, false>(in, tx, ty, out); break;
    case PixelLayout::RGBA8: ResampleLayout4<4, false, true>(in, tx, ty, out); break;
    case PixelLayout::Grey16: ResampleLayout<1, true, false>(in, tx, ty, out); break;
    case PixelLayout::GreyAlpha16: ResampleLayout<2, true, true>(in, tx, ty, out); break;
    case PixelLayout::RGB16: ResampleLayout4<3, true, false>(in, tx, ty, out); break;
    case PixelLayout::RGBA16: ResampleLayout4<4, true, true>(in, tx, ty, out); break;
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
  // The image's own pixels when they are in our layout (no full-size copy).
  PixelView view;
  PixelBuffer converted;
  if (!BorrowImagePixels(image, &view)) {
    if (!ReadImagePixels(image, &converted)) return nullptr;
    if (converted.width == width && converted.height == height) {
      return CreateImageFromPixels(std::move(converted), CGImageGetColorSpace(image));
    }
    view = PixelView{converted.data.data(), converted.stride, converted.width, converted.height, converted.layout};
  }
  if (view.width == width && view.height == height) {
    PixelBuffer same;
    if (!ReadImagePixels(image, &same)) return nullptr;
    return CreateImageFromPixels(std::move(same), CGImageGetColorSpace(image));
  }
  PixelBuffer out;
  try {
    if (!Resample(view, static_cast<uint32_t>(width), static_cast<uint32_t>(height), &out)) return nullptr;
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
