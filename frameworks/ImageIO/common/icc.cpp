// ICC profile descriptions through lcms2. lcms2's default error handler is
// silent, and every call here goes through the context-free THR functions
// with a null context, which keeps no shared mutable state of ours.
#include "common/icc.h"

#include <lcms2.h>

#include <string>
#include <vector>

#include "ZEK/Utf8.h"

namespace zekio {

uint32_t ICCColorSpaceSignature(std::span<const uint8_t> profile) noexcept {
  if (profile.size() < 128) return 0;
  return uint32_t{profile[16]} << 24 | uint32_t{profile[17]} << 16 | uint32_t{profile[18]} << 8 | profile[19];
}

CFStringRef CopyICCProfileDescription(std::span<const uint8_t> profile) noexcept {
  if (profile.size() < 128 || profile.size() > (64u << 20)) return nullptr;
  cmsHPROFILE handle = cmsOpenProfileFromMemTHR(nullptr, profile.data(), static_cast<cmsUInt32Number>(profile.size()));
  if (handle == nullptr) return nullptr;
  CFStringRef result = nullptr;
  // lcms2 2.14 gives the text as wchar_t (UTF-32 here); turn it into UTF-8.
  const cmsUInt32Number bytes = cmsGetProfileInfo(handle, cmsInfoDescription, "en", "US", nullptr, 0);
  if (bytes > sizeof(wchar_t) && bytes < 16384) {
    std::vector<wchar_t> wide(bytes / sizeof(wchar_t) + 1, L'\0');
    cmsGetProfileInfo(handle, cmsInfoDescription, "en", "US", wide.data(), bytes);
    wide.back() = L'\0';
    std::string utf8;
    for (const wchar_t* w = wide.data(); *w != L'\0'; ++w) {
      const uint32_t c = static_cast<uint32_t>(*w);
      if ((c >= 0xD800 && c < 0xE000) || c >= 0x110000) continue;
      zek::AppendUtf8(utf8, c);
    }
    if (!utf8.empty()) result = CFStringCreateWithCString(nullptr, utf8.c_str(), kCFStringEncodingUTF8);
  }
  cmsCloseProfile(handle);
  return result;
}

}  // namespace zekio
