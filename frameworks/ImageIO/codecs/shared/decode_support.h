// Helpers shared by the GIF, TIFF, WebP, BMP (and optional) decoders: typed
// property setters, ICC profile names, overflow-checked sizes, and turning a
// decoded pixel buffer into a CGImage without copying it again.
#ifndef ZEK_IMAGEIO_CODECS_SHARED_DECODE_SUPPORT_H
#define ZEK_IMAGEIO_CODECS_SHARED_DECODE_SUPPORT_H

#include "common/codec.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zekio::codecs {

// Property values in the kinds ImageIO uses: integers as 32-bit numbers,
// rationals as doubles, delays as 32-bit floats, flags as CFBoolean.
void SetInt32(CFMutableDictionaryRef dict, CFStringRef key, int32_t value) noexcept;
void SetFloat64(CFMutableDictionaryRef dict, CFStringRef key, double value) noexcept;
void SetFloat32(CFMutableDictionaryRef dict, CFStringRef key, float value) noexcept;
void SetBool(CFMutableDictionaryRef dict, CFStringRef key, bool value) noexcept;
void SetString(CFMutableDictionaryRef dict, CFStringRef key, const std::string& utf8) noexcept;
// A resolution: an integer number where it is one, a double otherwise.
void SetResolution(CFMutableDictionaryRef dict, CFStringRef key, double value) noexcept;

// An image's PixelWidth, PixelHeight, Depth and ColorModel, and HasAlpha
// (true) when `alpha`.
void AddPixelProperties(CFMutableDictionaryRef props, uint32_t width, uint32_t height, int32_t depth,
                        CFStringRef color_model, bool alpha) noexcept;

// A new empty mutable dictionary with the CF type callbacks (+1).
CFMutableDictionaryRef CreatePropertyDictionary() noexcept;
// Stores `sub` under `key`, merged into a dictionary that is already there.
void MergeSubDictionary(CFMutableDictionaryRef props, CFStringRef key, CFDictionaryRef sub) noexcept;

// An animation's FrameInfoArray: one dictionary per frame, filled by
// `add(frame, dict)` (+1, nullptr when out of memory).
template <class Frames, class Add>
CFMutableArrayRef CreateFrameInfoArray(const Frames& frames, Add add) noexcept {
  CFMutableArrayRef array = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
  if (!array) return nullptr;
  for (const auto& frame : frames) {
    CFMutableDictionaryRef info = CreatePropertyDictionary();
    if (!info) continue;
    add(frame, info);
    CFArrayAppendValue(array, info);
    CFRelease(info);
  }
  return array;
}

// Adds ProfileName when `icc` holds a named profile (common/icc.h reads it).
void AddProfileName(std::span<const uint8_t> icc, CFMutableDictionaryRef props) noexcept;
CFDataRef CreateData(std::span<const uint8_t> bytes) noexcept;  // +1, nullptr when empty

// The platform's GIF rule, used for every animation: a delay under 0.1 s
// (0 and 0.01 s included) plays as 0.1 s; the stored value stays readable
// as UnclampedDelayTime.
float ClampedDelay(float seconds) noexcept;

// a * b, or nullopt on overflow.
std::optional<uint64_t> CheckedMul(uint64_t a, uint64_t b) noexcept;
// True when width x height is a size we agree to decode.
bool SizeAllowed(uint64_t width, uint64_t height, const Limits& limits) noexcept;
// True when a header of width x height is read and shown: each side from 1
// to the largest dimension. Whether its pixels may be decoded is the pixel
// limit's rule, applied by the source to every format (Decoder::PixelsDecoded).
bool HeaderSizeReadable(uint64_t width, uint64_t height, const Limits& limits) noexcept;
// True when a decode producing `pixels` is "too large for its data": only
// `backed_pixels` of them can come from the file (frame areas, runs coded);
// noted as the refusal (codecs/shared/refusal.h) when true.
bool TooLargeForItsData(uint64_t pixels, uint64_t backed_pixels, const Limits& limits = DefaultLimits()) noexcept;

// Decoded pixels: rows top to bottom, tightly packed, components in grey,
// grey+alpha, RGB or RGBA order, alpha not premultiplied, 16-bit samples in
// the machine's byte order.
struct Raster {
  uint32_t width = 0;
  uint32_t height = 0;
  uint8_t channels = 4;   // 1, 2, 3 or 4
  uint8_t bits = 8;       // 8 or 16
  std::vector<uint8_t> pixels;

  size_t stride() const noexcept { return size_t{width} * channels * (bits / 8); }
  uint8_t* row(uint32_t y) noexcept { return pixels.data() + stride() * y; }
  const uint8_t* row(uint32_t y) const noexcept { return pixels.data() + stride() * y; }
  // Zero-filled storage; false when the size overflows or is refused.
  bool Allocate(uint32_t w, uint32_t h, uint8_t ch, uint8_t b) noexcept;
};

// A CGImage that takes the raster's pixels over (+1, nullptr on failure),
// through common/pixels.h so every decoder makes the same layouts. The
// colour space comes from `icc` when it suits the pixels, else the default.
CGImageRef CreateImageFromRaster(Raster&& raster, std::span<const uint8_t> icc = {}) noexcept;

// A CGImage of linear float samples (32-bit, machine byte order) that takes
// `values` over: `channels` interleaved per pixel, grey or RGB, the last one
// alpha (not premultiplied) when `alpha` (+1, nullptr on failure).
CGImageRef CreateLinearFloatImage(uint32_t width, uint32_t height, size_t channels, bool grey, bool alpha,
                                  std::vector<float>&& values) noexcept;

// A CGImage of a composed RGBA canvas (width x height, packed), copied; its
// alpha is dropped when `alpha` is false (+1, nullptr on failure).
CGImageRef CreateImageFromCanvas(const uint8_t* rgba, uint32_t width, uint32_t height, bool alpha,
                                 std::span<const uint8_t> icc = {}) noexcept;

// Bytes of `data` from `offset`, clipped to what exists.
inline std::span<const uint8_t> Tail(const std::vector<uint8_t>& data, size_t offset) noexcept {
  if (offset >= data.size()) return {};
  return std::span<const uint8_t>(data).subspan(offset);
}

}  // namespace zekio::codecs

#endif  // ZEK_IMAGEIO_CODECS_SHARED_DECODE_SUPPORT_H
