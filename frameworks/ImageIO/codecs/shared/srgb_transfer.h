// The rule between linear scene values (OpenEXR, Radiance, float Netpbm) and
// 8-bit images: clamp to [0, 1], then the sRGB curve; alpha is linear
// coverage, clamped only.
#ifndef ZEK_IMAGEIO_CODECS_SHARED_SRGB_TRANSFER_H
#define ZEK_IMAGEIO_CODECS_SHARED_SRGB_TRANSFER_H

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace zekio::codecs {

inline uint8_t EncodeSRGB8(float linear) noexcept {
  const float v = std::isnan(linear) ? 0.0f : std::clamp(linear, 0.0f, 1.0f);
  const float e = v <= 0.0031308f ? v * 12.92f : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
  return static_cast<uint8_t>(std::lround(std::clamp(e, 0.0f, 1.0f) * 255.0f));
}

inline uint8_t Coverage8(float alpha) noexcept {
  const float v = std::isnan(alpha) ? 0.0f : std::clamp(alpha, 0.0f, 1.0f);
  return static_cast<uint8_t>(std::lround(v * 255.0f));
}

// An sRGB-encoded component (0..1) back to linear.
inline float DecodeSRGB(float encoded) noexcept {
  return encoded <= 0.04045f ? encoded / 12.92f : std::pow((encoded + 0.055f) / 1.055f, 2.4f);
}

}  // namespace zekio::codecs

#endif  // ZEK_IMAGEIO_CODECS_SHARED_SRGB_TRANSFER_H
