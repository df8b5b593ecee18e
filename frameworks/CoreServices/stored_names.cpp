/*
 * Converts file names between stored bytes and UTF-16 units, one code point at a time. Decoding
 * cannot fail: DecodeOne reports a bad sequence with 0 and UnitsFromStoredName then maps a single
 * byte into the private range. Encoding undoes that mapping and can refuse a name.
 */
#include "stored_names.h"

#include <cstdint>

#include "ZEK/Utf8.h"

namespace zek::cs {
namespace {

// Length of the valid UTF-8 sequence at the start of `s` and its code
// point, or 0 when the first byte does not start one (overlong forms,
// surrogates and values past U+10FFFF are not valid).
std::size_t DecodeOne(std::string_view s, char32_t& cp) {
  // `s` must not be empty; the loop in UnitsFromStoredName sees to that.
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  std::size_t len;
  char32_t min;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, min = 0x80, cp = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, min = 0x800, cp = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, min = 0x10000, cp = b0 & 0x07;
  } else {
    return 0;
  }
  if (s.size() < len) return 0;
  for (std::size_t i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  // `min` catches overlong forms: C0 80 decodes to 0, which is below 0x80.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

}  // namespace

std::u16string UnitsFromStoredName(std::string_view bytes) {
  std::u16string units;
  while (!bytes.empty()) {
    char32_t cp = 0;
    std::size_t len = DecodeOne(bytes, cp);
    if (len == 0) {
      cp = kRawByteBase + static_cast<unsigned char>(bytes[0]);
      // Skipping one byte lets decoding pick up at the next: FF 41 becomes F7FF 0041.
      len = 1;
    }
    if (cp >= 0x10000) {
      cp -= 0x10000;
      // For U+1F600 the rest is 0xF600, which gives D83D and DE00.
      units += static_cast<char16_t>(0xD800 + (cp >> 10));
      units += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      units += static_cast<char16_t>(cp);
    }
    bytes.remove_prefix(len);
  }
  return units;
}

bool StoredNameFromUnits(std::u16string_view units, std::string& bytes) {
  bytes.clear();
  for (std::size_t i = 0; i < units.size(); ++i) {
    char32_t cp = units[i];
    if (cp == 0 || cp == u'/') return false;
    // Bytes below 0x80 are valid UTF-8 alone, so raw units start at 0x80.
    if (cp >= kRawByteBase + 0x80 && cp <= kRawByteBase + 0xFF) {
      bytes += static_cast<char>(cp - kRawByteBase);
      continue;
    }
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      if (i + 1 >= units.size() || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF) return false;
      // The increment also consumes the low surrogate. When a later unit is refused, `bytes` keeps
      // the part encoded so far.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (units[++i] - 0xDC00);
    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
      return false;
    }
    zek::AppendUtf8(bytes, cp);
  }
  return true;
}

}  // namespace zek::cs
