// Small setters for property dictionaries with the value kinds ImageIO uses:
// integers as 32-bit CFNumbers (64-bit only where the value needs it),
// rationals as Float64 CFNumbers, flags as CFBooleans. Null dictionaries or
// keys are ignored.
#ifndef ZEK_IMAGEIO_COMMON_PROPS_H
#define ZEK_IMAGEIO_COMMON_PROPS_H

#include <CoreFoundation/CoreFoundation.h>

#include <cstdint>
#include <initializer_list>

namespace zekio::props {

void SetInt(CFMutableDictionaryRef dict, CFStringRef key, int64_t value) noexcept;  // SInt32 when it fits
void SetInt64(CFMutableDictionaryRef dict, CFStringRef key, int64_t value) noexcept;  // always SInt64
void SetDouble(CFMutableDictionaryRef dict, CFStringRef key, double value) noexcept;
void SetBool(CFMutableDictionaryRef dict, CFStringRef key, bool value) noexcept;
void SetString(CFMutableDictionaryRef dict, CFStringRef key, const char* utf8) noexcept;
void SetValue(CFMutableDictionaryRef dict, CFStringRef key, CFTypeRef value) noexcept;  // retained
void SetIntArray(CFMutableDictionaryRef dict, CFStringRef key, std::initializer_list<int> values) noexcept;
void SetDoubleArray(CFMutableDictionaryRef dict, CFStringRef key, const double* values, size_t count) noexcept;

// A new empty mutable dictionary with the CFType callbacks (+1).
CFMutableDictionaryRef CreateMutable() noexcept;
// The sub-dictionary under `key`, made and stored when absent (borrowed).
CFMutableDictionaryRef SubDictionary(CFMutableDictionaryRef dict, CFStringRef key) noexcept;

// Readers that tolerate absent keys and other value kinds.
bool GetBool(CFDictionaryRef dict, CFStringRef key, bool fallback) noexcept;
bool GetNumber(CFDictionaryRef dict, CFStringRef key, double* value) noexcept;

}  // namespace zekio::props

#endif  // ZEK_IMAGEIO_COMMON_PROPS_H
