/*
 * Converts between the bytes of one bitmap pixel and premultiplied RGBA floats. An Init call first
 * boils the format flags down to a few fields, and it must have returned true before Load or
 * Store, which use those fields without checking them again. Load fetches the stored slots through
 * LoadComponent, sets the alpha or skip slot apart, applies the decode ranges, converts by colour
 * model and then premultiplies. Store runs the other way, for the few layouts that InitForContext
 * lets through. The layout owns no memory: the decode array it points to must outlive it.
 */
#include "pixels.h"

#include <cmath>
#include <cstring>

namespace zek::cg {
namespace {

float Clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

// Building the value from single bytes works at unaligned addresses and does not depend on the
// byte order of the host.
uint16_t Read16(const uint8_t* p, bool little) {
  return little ? static_cast<uint16_t>(p[0] | (p[1] << 8)) : static_cast<uint16_t>((p[0] << 8) | p[1]);
}

uint32_t Read32(const uint8_t* p, bool little) {
  return little ? (uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24))
                : ((uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]});
}

void Write16(uint8_t* p, uint16_t v, bool little) {
  p[little ? 0 : 1] = static_cast<uint8_t>(v & 0xFF);
  p[little ? 1 : 0] = static_cast<uint8_t>(v >> 8);
}

void Write32(uint8_t* p, uint32_t v, bool little) {
  // Byte i counts from the least significant end: 0x01020304 is stored as 04 03 02 01 when little,
  // and as 01 02 03 04 otherwise.
  for (int i = 0; i < 4; ++i) p[little ? i : 3 - i] = static_cast<uint8_t>(v >> (8 * i));
}

float HalfToFloat(uint16_t h) {
  const int exponent = (h >> 10) & 0x1F;
  const int mantissa = h & 0x3FF;
  float value;
  if (exponent == 0) {
    // Subnormal halves have no implicit leading bit, so the mantissa simply counts steps of 2^-24.
    // Zero comes out of this branch too.
    value = std::ldexp(static_cast<float>(mantissa), -24);
  } else if (exponent == 31) {
    value = mantissa == 0 ? INFINITY : NAN;
  } else {
    // Puts back the implicit leading bit and treats the mantissa as an 11-bit integer; 25 is the
    // exponent bias of 15 plus the 10 fraction bits. For 0x3800 the exponent is 14 and the
    // mantissa 0, giving 1024 * 2^-11 = 0.5.
    value = std::ldexp(static_cast<float>(mantissa | 0x400), exponent - 25);
  }
  return (h & 0x8000) ? -value : value;
}

}  // namespace

bool PixelLayout::Init(size_t bpc, size_t bpp, CGColorSpaceRef space, CGBitmapInfo info) {
  bpc_ = bpc;
  bpp_ = bpp;
  const CGImageAlphaInfo alpha = info & kCGBitmapAlphaInfoMask;
  const CGBitmapInfo order = info & kCGBitmapByteOrderMask;
  const bool is_float = (info & kCGBitmapFloatComponents) != 0;
  model_ = space == nullptr ? kCGColorSpaceModelUnknown : space->model;
  // An alpha-only bitmap has no colour components even if a space is given, and a null space has
  // none to offer.
  colour_ = alpha == kCGImageAlphaOnly || space == nullptr ? 0 : space->components;
  switch (alpha) {
    case kCGImageAlphaNone: alpha_ = Alpha::kNone; break;
    case kCGImageAlphaPremultipliedLast:
    case kCGImageAlphaPremultipliedFirst: alpha_ = Alpha::kPremultiplied; break;
    case kCGImageAlphaLast:
    case kCGImageAlphaFirst: alpha_ = Alpha::kStraight; break;
    case kCGImageAlphaNoneSkipLast:
    case kCGImageAlphaNoneSkipFirst: alpha_ = Alpha::kSkip; break;
    case kCGImageAlphaOnly: alpha_ = Alpha::kOnly; break;
    default: return false;
  }
  alpha_first_ = alpha == kCGImageAlphaPremultipliedFirst || alpha == kCGImageAlphaFirst ||
                 alpha == kCGImageAlphaNoneSkipFirst;
  // A skip slot counts as stored because it takes up room in the pixel: RGB with a skipped byte
  // has colour_ 3 and stored_ 4.
  stored_ = alpha_ == Alpha::kOnly ? 1 : colour_ + (alpha_ == Alpha::kNone ? 0 : 1);
  // A null space leaves the model unknown, so it fails here unless the bitmap is alpha-only.
  if (alpha_ != Alpha::kOnly && model_ != kCGColorSpaceModelMonochrome && model_ != kCGColorSpaceModelRGB &&
      model_ != kCGColorSpaceModelCMYK && model_ != kCGColorSpaceModelLab && model_ != kCGColorSpaceModelXYZ) {
    return false;
  }
  // Spare bits are allowed, missing ones are not: three 8-bit components fit a 32-bit pixel, four
  // do not fit a 24-bit one.
  if (stored_ == 0 || stored_ * bpc > bpp) return false;
  // The default byte order is neither of these two and so reads as big-endian.
  little_ = order == kCGImageByteOrder16Little || order == kCGImageByteOrder32Little;
  // With 8-bit components the order flag describes the whole pixel word, so it reverses the slots
  // instead of the bytes inside a component.
  reversed_ = bpc == 8 && ((order == kCGImageByteOrder32Little && bpp == 32) ||
                           (order == kCGImageByteOrder16Little && bpp == 16));
  if (is_float) {
    storage_ = bpc == 16 ? Storage::kHalf : Storage::kFloat;
  } else if (bpc < 8) {
    storage_ = bpc == 5 ? Storage::kFive : Storage::kPackedBits;
    if (bpc == 5 && (bpp != 16 || colour_ != 3)) return false;
  } else {
    storage_ = bpc == 8 ? Storage::kByte : (bpc == 16 ? Storage::kUInt16 : Storage::kUInt32);
  }
  return true;
}

bool PixelLayout::InitForImage(const ZEKCGImage& image) {
  if (!Init(image.bits_per_component, image.bits_per_pixel, image.space, image.bitmap_info)) return false;
  // Load applies decode ranges when this pointer is set; null leaves the components as read.
  decode_ = image.has_decode ? image.decode : nullptr;
  return true;
}

bool PixelLayout::InitForContext(size_t bits_per_component, size_t bits_per_pixel, CGColorSpaceRef space,
                                 CGBitmapInfo info) {
  const CGImageAlphaInfo alpha = info & kCGBitmapAlphaInfoMask;
  const bool is_float = (info & kCGBitmapFloatComponents) != 0;
  // Contexts take 8 or 16-bit integers and 32-bit floats, which are the storage kinds that
  // StoreComponent can write.
  const bool depth_ok = (bits_per_component == 8 && !is_float) || (bits_per_component == 16 && !is_float) ||
                        (bits_per_component == 32 && is_float);
  if (!depth_ok) return false;
  bool format_ok;
  if (space == nullptr) {
    format_ok = alpha == kCGImageAlphaOnly && bits_per_pixel == bits_per_component;
  } else if (space->model == kCGColorSpaceModelMonochrome) {
    format_ok = alpha == kCGImageAlphaNone && bits_per_pixel == bits_per_component;
  } else if (space->model == kCGColorSpaceModelRGB) {
    // Straight alpha is refused because Store writes premultiplied colour. The pixel must be
    // exactly four slots wide, for example 64 bits at 16 bits per component, as Store writes four
    // slots for RGB.
    format_ok = (alpha == kCGImageAlphaPremultipliedLast || alpha == kCGImageAlphaPremultipliedFirst ||
                 alpha == kCGImageAlphaNoneSkipLast || alpha == kCGImageAlphaNoneSkipFirst) &&
                bits_per_pixel == 4 * bits_per_component;
  } else {
    format_ok = false;
  }
  return format_ok && Init(bits_per_component, bits_per_pixel, space, info);
}

size_t PixelLayout::ByteIndex(size_t index, size_t width) const {
  if (!reversed_) return index * width;
  // For a 32-bit little-endian word with alpha first, slot 0 (alpha) is byte 3, red is byte 2 and
  // blue is byte 0, which is BGRA in memory.
  return (bpp_ / 8 - 1) - index;
}

float PixelLayout::LoadComponent(const uint8_t* pixel, size_t x, size_t index) const {
  switch (storage_) {
    case Storage::kByte: return pixel[ByteIndex(index, 1)] / 255.0f;
    case Storage::kUInt16: return Read16(pixel + 2 * index, little_) / 65535.0f;
    // The division is done in double because a float cannot hold 4294967295 exactly.
    case Storage::kUInt32: return static_cast<float>(Read32(pixel + 4 * index, little_) / 4294967295.0);
    case Storage::kHalf: return HalfToFloat(Read16(pixel + 2 * index, little_));
    case Storage::kFloat: {
      const uint32_t bits = Read32(pixel + 4 * index, little_);
      float value;
      // Copying the bytes reinterprets them as a float without breaking the aliasing rules.
      std::memcpy(&value, &bits, sizeof value);
      return value;
    }
    case Storage::kFive: {
      // Three 5-bit colours in a 16-bit word; the spare bit is the skip slot.
      const uint16_t word = Read16(pixel, little_);
      const size_t colour_index = alpha_first_ ? index - 1 : index;
      if ((alpha_first_ && index == 0) || colour_index >= 3) return 1.0f;
      const unsigned shift = (alpha_first_ ? 0u : 1u) + static_cast<unsigned>(2 - colour_index) * 5u;
      return ((word >> shift) & 0x1F) / 31.0f;
    }
    case Storage::kPackedBits: {
      // Bits run from the most significant bit of the row's first byte.
      const size_t bit = x * bpp_ + index * bpc_;
      const uint8_t* byte = pixel + bit / 8;
      const unsigned shift = static_cast<unsigned>(8 - bpc_ - bit % 8);
      const unsigned max = (1u << bpc_) - 1;
      return ((*byte >> shift) & max) / static_cast<float>(max);
    }
  }
  return 0.0f;
}

Rgba PixelLayout::Load(const uint8_t* row, size_t x) const {
  // Packed pixels may start in the middle of a byte, so they get the row itself and LoadComponent
  // finds the bit from x.
  const uint8_t* pixel = storage_ == Storage::kPackedBits ? row : row + x * (bpp_ / 8);
  float colour[ZEKCGColor::kMaxComponents] = {};
  float alpha = 1.0f;
  size_t next = 0;
  for (size_t i = 0; i < stored_; ++i) {
    // The skip slot counts as an alpha slot here, which keeps its filler out of the colours; its
    // value is replaced by 1 further down.
    const bool is_alpha_slot = alpha_ != Alpha::kNone && (alpha_first_ ? i == 0 : i == stored_ - 1);
    const float value = LoadComponent(pixel, x, i);
    if (is_alpha_slot) {
      alpha = value;
    } else if (next < ZEKCGColor::kMaxComponents) {
      colour[next++] = value;
    }
  }
  // A mask has no colour, so it loads as black with the stored coverage.
  if (alpha_ == Alpha::kOnly) return Rgba{0, 0, 0, Clamp01(alpha)};
  if (alpha_ == Alpha::kNone || alpha_ == Alpha::kSkip) alpha = 1.0f;
  alpha = Clamp01(alpha);
  if (decode_ != nullptr) {
    for (size_t i = 0; i < colour_; ++i) {
      // Maps 0...1 onto the range given for the component. The pair (1, 0) inverts: 0.25 becomes 1
      // + 0.25 * (0 - 1) = 0.75. Alpha is not decoded, and this has to come before the model
      // conversion because the ranges refer to the stored components.
      colour[i] = static_cast<float>(decode_[2 * i] + colour[i] * (decode_[2 * i + 1] - decode_[2 * i]));
    }
  }
  Rgba out{};
  switch (model_) {
    case kCGColorSpaceModelRGB: out = {colour[0], colour[1], colour[2], alpha}; break;
    case kCGColorSpaceModelCMYK: {
      // Black scales what the other inks leave. Components 0, 0.5, 1 and 0.5 give k = 0.5 and so
      // RGB 0.5, 0.25, 0.
      const float k = 1.0f - colour[3];
      out = {(1.0f - colour[0]) * k, (1.0f - colour[1]) * k, (1.0f - colour[2]) * k, alpha};
      break;
    }
    case kCGColorSpaceModelXYZ: out = {colour[1], colour[1], colour[1], alpha}; break;  // luminance only
    default: out = {colour[0], colour[0], colour[0], alpha}; break;  // gray; Lab by its lightness
  }
  // Decode ranges and float components can leave 0...1, so colours are clamped before alpha is
  // applied.
  out.r = Clamp01(out.r);
  out.g = Clamp01(out.g);
  out.b = Clamp01(out.b);
  if (alpha_ == Alpha::kStraight) {
    out.r *= alpha;
    out.g *= alpha;
    out.b *= alpha;
  } else if (alpha_ == Alpha::kPremultiplied) {
    // Premultiplied colour may not exceed its alpha. A stored red of 0.8 with alpha 0.5 is cut to
    // 0.5, which keeps the rule for the code that blends the result.
    out.r = std::fmin(out.r, alpha);
    out.g = std::fmin(out.g, alpha);
    out.b = std::fmin(out.b, alpha);
  }
  return out;
}

void PixelLayout::StoreComponent(uint8_t* pixel, size_t index, float value) const {
  value = Clamp01(value);
  switch (storage_) {
    // Adding 0.5 rounds to nearest: 0.5 becomes 127.5 + 0.5 = 128. After the clamp the largest sum
    // is 255.5, which still truncates to 255.
    case Storage::kByte: pixel[ByteIndex(index, 1)] = static_cast<uint8_t>(value * 255.0f + 0.5f); break;
    case Storage::kUInt16: Write16(pixel + 2 * index, static_cast<uint16_t>(value * 65535.0f + 0.5f), little_); break;
    case Storage::kFloat: {
      uint32_t bits;
      std::memcpy(&bits, &value, sizeof bits);
      Write32(pixel + 4 * index, bits, little_);
      break;
    }
    default: break;  // contexts never have these layouts
  }
}

void PixelLayout::Store(uint8_t* row, size_t x, Rgba p) const {
  uint8_t* pixel = row + x * (bpp_ / 8);
  if (alpha_ == Alpha::kOnly) {
    StoreComponent(pixel, 0, p.a);
    return;
  }
  if (model_ == kCGColorSpaceModelMonochrome) {
    // The weights add up to 1, so white stays white. Gray contexts carry no alpha slot, so p.a is
    // dropped.
    StoreComponent(pixel, 0, 0.299f * p.r + 0.587f * p.g + 0.114f * p.b);
    return;
  }
  const size_t first = alpha_first_ ? 1 : 0;
  StoreComponent(pixel, first + 0, p.r);
  StoreComponent(pixel, first + 1, p.g);
  StoreComponent(pixel, first + 2, p.b);
  // The skip slot is filled with 1, so the pixel also reads as opaque to code that takes that slot
  // for alpha.
  StoreComponent(pixel, alpha_first_ ? 0 : 3, alpha_ == Alpha::kSkip ? 1.0f : p.a);
}

}  // namespace zek::cg
