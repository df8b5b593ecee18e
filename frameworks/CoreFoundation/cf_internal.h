// Shared inside our CoreFoundation: the built-in type IDs, their class
// descriptors, and small helpers every file uses.
#ifndef ZEK_CF_INTERNAL_H
#define ZEK_CF_INTERNAL_H

#include <CoreFoundation/CoreFoundation.h>
#include <CoreFoundation/ZEKCFRuntime.h>

#include <string>
#include <string_view>

namespace zek::cf {

// Built-in kinds have fixed IDs so that constants can be built at compile
// time; registered kinds start at kFirstRegisteredType.
enum BuiltinType : CFTypeID {
  kAllocatorType = 1,
  kNullType,
  kBooleanType,
  kNumberType,
  kStringType,
  kDataType,
  kArrayType,
  kDictionaryType,
  kSetType,
  kBagType,
  kDateType,
  kTimeZoneType,
  kURLType,
  kAttributedStringType,
  kCharacterSetType,
  kBundleType,
  kUUIDType,
  kErrorType,
  kFirstRegisteredType = 32,
};

// Flag bits of Object::flags shared by several kinds.
constexpr uint32_t kMutable = 1u << 16;

extern const ClassDescriptor kAllocatorClass, kNullClass, kBooleanClass, kNumberClass,
    kStringClass, kDataClass, kArrayClass, kDictionaryClass, kSetClass, kBagClass, kDateClass,
    kTimeZoneClass, kURLClass, kAttributedStringClass, kCharacterSetClass, kBundleClass,
    kUUIDClass, kErrorClass;

inline const Object* Header(CFTypeRef cf) { return static_cast<const Object*>(cf); }
inline bool IsKind(CFTypeRef cf, CFTypeID type) {
  return cf != nullptr && Header(cf)->type_id == type;
}
inline bool IsMutable(CFTypeRef cf) { return (Header(cf)->flags & kMutable) != 0; }

// Strings as the other files see them.
CFStringRef NewString(std::u16string chars);
CFMutableStringRef NewMutableString(std::u16string chars);
const std::u16string& CharsOf(CFStringRef str);

// A new string from UTF-8 (invalid sequences replaced), for descriptions.
CFStringRef CreateStringFromUTF8(std::string_view utf8);
// The string's contents as UTF-8 (lone surrogates become U+FFFD).
std::string UTF8Of(CFStringRef str);
// The description of any object as UTF-8; "(null)" for NULL.
std::string DescriptionOf(CFTypeRef cf);
// Address-based description used when a kind gives none: "<CFData 0x...>".
std::string DefaultDescription(CFTypeRef cf);

// Nested description of containers (description.cpp).
CFStringRef CopyContainerDescription(CFTypeRef cf);

// Hash mixing for pointers and integers.
inline CFHashCode MixHash(uint64_t x) {
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  return static_cast<CFHashCode>(x);
}

}  // namespace zek::cf

#endif  // ZEK_CF_INTERNAL_H
