// Layout conversions for the encoders' bitmaps.
#include "destination/bitmap.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace zekio {
namespace {

// One pixel in 16-bit scale, straight alpha.
struct Pixel16 {
  // Samples are held in 32 bits though each stays within 0..65535, so the products in Store, Luma
  // and Over fit without a wider type.
  uint32_t r, g, b, a;
};

// Multiplying by 257 maps 0..255 exactly onto 0..65535: 255 becomes 65535 and 128 becomes 32896.
// The 16-bit read goes through memcpy because p need not be aligned for a uint16_t.
inline uint32_t Sample(const uint8_t* p, uint8_t bits, int i) noexcept {
  if (bits == 8) return p[i] * 257u;
  uint16_t v;
  std::memcpy(&v, p + 2 * i, 2);
  return v;
}

// Grey is copied into r, g and b, and a kind without alpha reads as opaque, so ConvertRow can
// treat every input alike.
inline Pixel16 ReadPixel(const uint8_t* p, PixelKind kind, uint8_t bits) noexcept {
  switch (kind) {
    case PixelKind::Grey: {
      const uint32_t v = Sample(p, bits, 0);
      return {v, v, v, 65535};
    }
    case PixelKind::GreyAlpha: {
      const uint32_t v = Sample(p, bits, 0);
      return {v, v, v, Sample(p, bits, 1)};
    }
    case PixelKind::RGB:
      return {Sample(p, bits, 0), Sample(p, bits, 1), Sample(p, bits, 2), 65535};
    case PixelKind::RGBA:
      return {Sample(p, bits, 0), Sample(p, bits, 1), Sample(p, bits, 2), Sample(p, bits, 3)};
  }
  return {0, 0, 0, 65535};
}

inline void Store(uint8_t* p, uint8_t bits, int i, uint32_t v) noexcept {
  if (bits == 8) {
    // Rounds to nearest and undoes Sample's widening: 32896 * 255 + 32767 is 8421247, which
    // divides down to 128.
    p[i] = static_cast<uint8_t>((v * 255 + 32767) / 65535);
  } else {
    const uint16_t s = static_cast<uint16_t>(v);
    std::memcpy(p + 2 * i, &s, 2);
  }
}

// The weights add up to 10000, so white stays 65535; the 5000 rounds to nearest.
inline uint32_t Luma(const Pixel16& px) noexcept {
  // Rec. 709 weights in 1/10000.
  return (px.r * 2126 + px.g * 7152 + px.b * 722 + 5000) / 10000;
}

inline uint32_t Over(uint32_t c, uint32_t a, uint32_t bg) noexcept {
  // The two weights sum to 65535, so the numerator peaks at 65535 * 65535 + 32767, just under
  // 2^32.
  return (c * a + bg * (65535 - a) + 32767) / 65535;
}

}  // namespace

bool Bitmap::Allocate(uint32_t w, uint32_t h, PixelKind k, uint8_t b) noexcept {
  width = w;
  height = h;
  kind = k;
  bits = b;
  // row_bytes() reads width, kind and bits, so they must be set first.
  stride = row_bytes();
  if (w == 0 || h == 0) return false;
  // Dividing back reveals a product that wrapped in size_t; the zero check above has to come
  // before it.
  if (stride / w != bytes_per_pixel()) return false;
  if (h > std::numeric_limits<size_t>::max() / stride) return false;
  try {
    storage.assign(stride * h, 0);
  } catch (...) {
    storage.clear();
    return false;
  }
  // Taken only after assign, which may move the buffer.
  pixels = storage.data();
  return true;
}

void ConvertRow(const uint8_t* src, PixelKind in_kind, uint8_t in_bits, uint32_t width, PixelKind kind, uint8_t bits,
                const Background& background, uint8_t* dst) noexcept {
  // Clamping first keeps the result in 0..65535; 0.5 becomes 32768.
  const uint32_t bg_r = static_cast<uint32_t>(std::lround(std::clamp(background.r, 0.0, 1.0) * 65535));
  const uint32_t bg_g = static_cast<uint32_t>(std::lround(std::clamp(background.g, 0.0, 1.0) * 65535));
  const uint32_t bg_b = static_cast<uint32_t>(std::lround(std::clamp(background.b, 0.0, 1.0) * 65535));
  const size_t in_bpp = static_cast<size_t>(ComponentCount(in_kind)) * (in_bits / 8);
  const size_t out_bpp = static_cast<size_t>(ComponentCount(kind)) * (bits / 8);
  const bool keep_alpha = HasAlpha(kind);
  for (uint32_t x = 0; x < width; ++x, src += in_bpp, dst += out_bpp) {
    Pixel16 px = ReadPixel(src, in_kind, in_bits);
    // Opaque pixels skip the blend, which would return them unchanged.
    if (!keep_alpha && px.a != 65535) {
      px.r = Over(px.r, px.a, bg_r);
      px.g = Over(px.g, px.a, bg_g);
      px.b = Over(px.b, px.a, bg_b);
    }
    switch (kind) {
      case PixelKind::Grey:
        Store(dst, bits, 0, IsGrey(in_kind) ? px.r : Luma(px));
        break;
      case PixelKind::GreyAlpha:
        Store(dst, bits, 0, IsGrey(in_kind) ? px.r : Luma(px));
        Store(dst, bits, 1, px.a);
        break;
      case PixelKind::RGB:
      case PixelKind::RGBA:
        Store(dst, bits, 0, px.r);
        Store(dst, bits, 1, px.g);
        Store(dst, bits, 2, px.b);
        if (kind == PixelKind::RGBA) Store(dst, bits, 3, px.a);
        break;
    }
  }
}

bool ConvertBitmap(const Bitmap& in, PixelKind kind, uint8_t bits, const Background& background,
                   Bitmap* out) noexcept {
  // Allocate overwrites out's fields before any row is read, so out must not be the same object as
  // in.
  if (!out->Allocate(in.width, in.height, kind, bits)) return false;
  for (uint32_t y = 0; y < in.height; ++y) {
    ConvertRow(in.row(y), in.kind, in.bits, in.width, kind, bits, background, out->mutable_row(y));
  }
  return true;
}

bool IsOpaque(const Bitmap& bitmap) noexcept {
  if (!HasAlpha(bitmap.kind)) return true;
  // Alpha is the last component: index 1 for GreyAlpha, 3 for RGBA.
  const int alpha_index = bitmap.channels() - 1;
  const size_t bpp = bitmap.bytes_per_pixel();
  const uint32_t opaque = bitmap.bits == 8 ? 255 : 65535;
  for (uint32_t y = 0; y < bitmap.height; ++y) {
    const uint8_t* p = bitmap.row(y);
    for (uint32_t x = 0; x < bitmap.width; ++x, p += bpp) {
      const uint32_t a = bitmap.bits == 8 ? p[alpha_index] : Sample(p, 16, alpha_index);
      if (a != opaque) return false;
    }
  }
  return true;
}

}  // namespace zekio
