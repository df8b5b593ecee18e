/*
 * Writes typed values into CoreFoundation property dictionaries and reads flags and numbers back.
 * Setters that create a CF object hand it to SetOwned, which stores it through SetValue and then
 * drops the creator's reference, leaving the dictionary as owner. A failed creation gives null and
 * leaves the key as it was. Nothing here keeps state between calls.
 */
#include "common/props.h"

#include <limits>
#include <vector>

namespace zekio::props {

void SetValue(CFMutableDictionaryRef dict, CFStringRef key, CFTypeRef value) noexcept {
  if (dict != nullptr && key != nullptr && value != nullptr) CFDictionarySetValue(dict, key, value);
}

namespace {
// Takes over the caller's +1 on `value` and releases it even when a null dictionary or key stops
// the store, so a Create call can be passed in directly without leaking.
void SetOwned(CFMutableDictionaryRef dict, CFStringRef key, CFTypeRef value) noexcept {
  SetValue(dict, key, value);
  if (value != nullptr) CFRelease(value);
}
}  // namespace

void SetInt(CFMutableDictionaryRef dict, CFStringRef key, int64_t value) noexcept {
  // Both limits are inclusive: 2147483647 is stored as SInt32, 2147483648 goes to SetInt64.
  if (value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<int32_t>::max()) {
    const int32_t v = static_cast<int32_t>(value);
    SetOwned(dict, key, CFNumberCreate(nullptr, kCFNumberSInt32Type, &v));
  } else {
    SetInt64(dict, key, value);
  }
}

void SetInt64(CFMutableDictionaryRef dict, CFStringRef key, int64_t value) noexcept {
  SetOwned(dict, key, CFNumberCreate(nullptr, kCFNumberSInt64Type, &value));
}

void SetDouble(CFMutableDictionaryRef dict, CFStringRef key, double value) noexcept {
  SetOwned(dict, key, CFNumberCreate(nullptr, kCFNumberFloat64Type, &value));
}

void SetBool(CFMutableDictionaryRef dict, CFStringRef key, bool value) noexcept {
  // The two CFBoolean constants are not created here, so they go through SetValue and are not
  // released.
  SetValue(dict, key, value ? kCFBooleanTrue : kCFBooleanFalse);
}

void SetString(CFMutableDictionaryRef dict, CFStringRef key, const char* utf8) noexcept {
  if (utf8 == nullptr) return;
  // Bytes that are not valid UTF-8 give a null string, and the key is then left unchanged.
  SetOwned(dict, key, CFStringCreateWithCString(nullptr, utf8, kCFStringEncodingUTF8));
}

void SetIntArray(CFMutableDictionaryRef dict, CFStringRef key, std::initializer_list<int> values) noexcept {
  CFMutableArrayRef array = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
  if (array == nullptr) return;
  for (int v : values) {
    const int32_t n = v;
    CFNumberRef number = CFNumberCreate(nullptr, kCFNumberSInt32Type, &n);
    if (number != nullptr) {
      CFArrayAppendValue(array, number);
      // The array's callbacks retained the number, so our own reference goes.
      CFRelease(number);
    }
  }
  SetOwned(dict, key, array);
}

void SetDoubleArray(CFMutableDictionaryRef dict, CFStringRef key, const double* values, size_t count) noexcept {
  CFMutableArrayRef array = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
  if (array == nullptr) return;
  for (size_t i = 0; i < count; ++i) {
    // A number that cannot be created is skipped, which shortens the array. A `count` of 0 stores
    // an empty array and never reads `values`.
    CFNumberRef number = CFNumberCreate(nullptr, kCFNumberFloat64Type, &values[i]);
    if (number != nullptr) {
      CFArrayAppendValue(array, number);
      CFRelease(number);
    }
  }
  SetOwned(dict, key, array);
}

CFMutableDictionaryRef CreateMutable() noexcept {
  return CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
}

CFMutableDictionaryRef SubDictionary(CFMutableDictionaryRef dict, CFStringRef key) noexcept {
  if (dict == nullptr || key == nullptr) return nullptr;
  CFTypeRef existing = CFDictionaryGetValue(dict, key);
  if (existing != nullptr) {
    // Ours are always mutable; anything else is replaced by a mutable copy.
    if (CFGetTypeID(existing) != CFDictionaryGetTypeID()) return nullptr;
    // Each call for an existing key stores a fresh copy in place of the old dictionary, so write
    // through the pointer from the latest call.
    CFMutableDictionaryRef copy =
        CFDictionaryCreateMutableCopy(nullptr, 0, static_cast<CFDictionaryRef>(existing));
    SetOwned(dict, key, copy);
    return copy;
  }
  CFMutableDictionaryRef sub = CreateMutable();
  // After this the parent holds the only reference, so the returned pointer lasts only as long as
  // the entry does.
  SetOwned(dict, key, sub);
  return sub;
}

bool GetBool(CFDictionaryRef dict, CFStringRef key, bool fallback) noexcept {
  if (dict == nullptr || key == nullptr) return fallback;
  CFTypeRef value = CFDictionaryGetValue(dict, key);
  if (value == nullptr) return fallback;
  if (CFGetTypeID(value) == CFBooleanGetTypeID()) return CFBooleanGetValue(static_cast<CFBooleanRef>(value));
  // Read as a double so that a fraction such as 0.5 also counts as true.
  if (CFGetTypeID(value) == CFNumberGetTypeID()) {
    double d = 0;
    CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberDoubleType, &d);
    return d != 0;
  }
  return fallback;
}

// An absent key or a value of another kind returns false with `*value` untouched.
bool GetNumber(CFDictionaryRef dict, CFStringRef key, double* value) noexcept {
  if (dict == nullptr || key == nullptr) return false;
  CFTypeRef v = CFDictionaryGetValue(dict, key);
  if (v == nullptr || CFGetTypeID(v) != CFNumberGetTypeID()) return false;
  return CFNumberGetValue(static_cast<CFNumberRef>(v), kCFNumberDoubleType, value);
}

}  // namespace zekio::props
