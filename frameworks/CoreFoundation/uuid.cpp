// CFUUID: random (version 4) identifiers.
#include "cf_internal.h"

#include <cstdio>
#include <cstring>
#include <random>

using namespace zek::cf;

// Wraps sixteen raw bytes in a CF object and converts between them and the 36-character hyphenated
// hex form. The bytes come from a random source, the caller or parsed text, and nothing here
// changes them once the object exists. Public functions that take an object check its kind first,
// while the class callbacks cast without checking and so need a CFUUID.
struct ZEKCFUUID : Object {
  explicit ZEKCFUUID(const CFUUIDBytes& b) : bytes(b) {}
  CFUUIDBytes bytes;
};

namespace {

std::string Text(const CFUUIDBytes& b) {
  const UInt8* p = &b.byte0;
  char text[40];
  // Thirty-six characters and the terminating NUL take 37 of the 40 bytes.
  std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", p[0], p[1],
                p[2], p[3], p[4], p[5], p[6], p[7], p[8], p[9], p[10], p[11], p[12], p[13], p[14], p[15]);
  return text;
}

Boolean UUIDEqual(CFTypeRef a, CFTypeRef b) {
  return std::memcmp(&static_cast<const ZEKCFUUID*>(a)->bytes, &static_cast<const ZEKCFUUID*>(b)->bytes, 16) == 0;
}
CFHashCode UUIDHash(CFTypeRef cf) {
  uint64_t h;
  // UUIDEqual compares all 16 bytes, so hashing the first 8 still gives equal ids equal hashes;
  // ids that differ only in the tail collide.
  std::memcpy(&h, &static_cast<const ZEKCFUUID*>(cf)->bytes, 8);
  return MixHash(h);
}
CFStringRef UUIDDescription(CFTypeRef cf) {
  return CreateStringFromUTF8("<CFUUID " + Text(static_cast<const ZEKCFUUID*>(cf)->bytes) + ">");
}

int HexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

}  // namespace

const ClassDescriptor zek::cf::kUUIDClass = {"CFUUID", &Destroy<ZEKCFUUID>, &UUIDEqual, &UUIDHash, &UUIDDescription};

CFTypeID CFUUIDGetTypeID(void) { return kUUIDType; }

CFUUIDRef CFUUIDCreate(CFAllocatorRef) {
  std::random_device device;
  CFUUIDBytes bytes;
  auto* p = &bytes.byte0;
  for (int i = 0; i < 16; i += 4) {
    uint32_t r = device();
    std::memcpy(p + i, &r, 4);
  }
  // Keeps the low four random bits and forces the high four: 0xAB becomes 0x4B.
  p[6] = static_cast<UInt8>((p[6] & 0x0F) | 0x40);  // version 4
  p[8] = static_cast<UInt8>((p[8] & 0x3F) | 0x80);  // RFC 4122 variant
  return Create<ZEKCFUUID>(kUUIDType, bytes);
}

CFUUIDRef CFUUIDCreateFromUUIDBytes(CFAllocatorRef, CFUUIDBytes bytes) { return Create<ZEKCFUUID>(kUUIDType, bytes); }

CFUUIDRef CFUUIDCreateFromString(CFAllocatorRef, CFStringRef uuid_str) {
  if (!IsKind(uuid_str, kStringType)) return nullptr;
  const std::u16string& s = CharsOf(uuid_str);
  if (s.size() != 36) return nullptr;
  CFUUIDBytes bytes;
  auto* p = &bytes.byte0;
  size_t out = 0;
  for (size_t i = 0; i < s.size();) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (s[i] != u'-') return nullptr;
      ++i;
      continue;
    }
    // The digit groups (8, 4, 4, 4, 12) have even lengths, so a pair cannot straddle a hyphen, i +
    // 1 stays below 36 and exactly 16 bytes are written.
    int hi = HexValue(s[i]), lo = HexValue(s[i + 1]);
    if (hi < 0 || lo < 0) return nullptr;
    p[out++] = static_cast<UInt8>(hi * 16 + lo);
    i += 2;
  }
  return Create<ZEKCFUUID>(kUUIDType, bytes);
}

CFStringRef CFUUIDCreateString(CFAllocatorRef, CFUUIDRef uuid) {
  return IsKind(uuid, kUUIDType) ? CreateStringFromUTF8(Text(uuid->bytes)) : nullptr;
}

CFUUIDBytes CFUUIDGetUUIDBytes(CFUUIDRef uuid) { return IsKind(uuid, kUUIDType) ? uuid->bytes : CFUUIDBytes{}; }
