// The string object, shared by the string files.
#ifndef ZEK_CF_STRING_H
#define ZEK_CF_STRING_H

#include "cf_internal.h"

struct ZEKCFString : zek::cf::Object {
  ZEKCFString() = default;
  explicit ZEKCFString(std::u16string text) : chars(std::move(text)) {}

  std::u16string chars;
  const char* c_ptr = nullptr;  // constant strings of ASCII text: that text
  mutable std::atomic<CFHashCode> hash_cache{0};  // immutable strings only; 0: not yet
};

namespace zek::cf {
inline ZEKCFString* StringObject(CFStringRef str) { return const_cast<ZEKCFString*>(str); }
CFHashCode HashUnits(std::u16string_view units);
}  // namespace zek::cf

#endif  // ZEK_CF_STRING_H
