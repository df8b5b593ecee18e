// What every CoreFoundation test uses: the leak-checked fixture and string
// helpers for readable assertions.
#ifndef ZEK_TESTS_CF_LEAK_CHECK_H
#define ZEK_TESTS_CF_LEAK_CHECK_H

#include <CoreFoundation/CoreFoundation.h>
#include <ZEK/CFRef.h>
#include <gtest/gtest.h>
#include <zek_test/leak_checked_test.h>

#include <string>

using zektest::LeakCheckedTest;
using zek::CFRef;

// The string's contents as UTF-8, for readable assertions.
inline std::string UTF8(CFStringRef s) {
  if (s == nullptr) return "(null)";
  CFIndex size = CFStringGetMaximumSizeForEncoding(CFStringGetLength(s), kCFStringEncodingUTF8) + 1;
  std::string out(static_cast<size_t>(size), '\0');
  if (!CFStringGetCString(s, out.data(), size, kCFStringEncodingUTF8)) return "(not UTF-8)";
  out.resize(std::char_traits<char>::length(out.c_str()));
  return out;
}

inline CFRef<CFStringRef> Str(const char* utf8) {
  return CFRef<CFStringRef>::Adopt(CFStringCreateWithCString(nullptr, utf8, kCFStringEncodingUTF8));
}

#endif  // ZEK_TESTS_CF_LEAK_CHECK_H
