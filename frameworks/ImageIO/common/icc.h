// What the source reports about an embedded ICC profile.
#ifndef ZEK_IMAGEIO_COMMON_ICC_H
#define ZEK_IMAGEIO_COMMON_ICC_H

#include <CoreFoundation/CoreFoundation.h>

#include <cstdint>
#include <span>

namespace zekio {

// The profile's description ("sRGB IEC61966-2.1", "Display P3", ...), read
// through lcms2; +1, or nullptr when the profile is unreadable or has none.
CFStringRef CopyICCProfileDescription(std::span<const uint8_t> profile) noexcept;

// The profile's data colour space signature ('RGB ', 'GRAY', 'CMYK', ...),
// or 0 when the header is too short.
uint32_t ICCColorSpaceSignature(std::span<const uint8_t> profile) noexcept;

// The name ImageIO gives a file that declares sRGB without a profile.
inline constexpr const char kSRGBProfileName[] = "sRGB IEC61966-2.1";

}  // namespace zekio

#endif  // ZEK_IMAGEIO_COMMON_ICC_H
