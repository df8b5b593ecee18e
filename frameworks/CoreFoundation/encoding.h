// Conversion between bytes in a CoreFoundation string encoding and UTF-16.
// The Unicode forms, ASCII, ISO Latin-1 and MacRoman are converted here;
// every other encoding number goes through an ICU converter.
#ifndef ZEK_CF_ENCODING_H
#define ZEK_CF_ENCODING_H

#include <CoreFoundation/CFString.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zek::cf {

bool IsEncodingAvailable(CFStringEncoding encoding);

// The characters the bytes stand for, or nothing when a byte sequence is not
// valid in the encoding (or the encoding is unknown). external: a leading
// byte-order mark of a Unicode form chooses the byte order and is dropped.
std::optional<std::u16string> Decode(const uint8_t* bytes, size_t length, CFStringEncoding encoding,
                                     bool external);

struct EncodeResult {
  size_t units_used = 0;   // UTF-16 units converted
  bool complete = false;   // every unit converted
};

// Appends the bytes for `units` to `out`. A character with no form in the
// encoding (a lone surrogate in every Unicode form) becomes loss_byte, or,
// when loss_byte is 0, ends the conversion. No more than max_bytes are
// appended (a character is never split). external: a Unicode form gets a
// byte-order mark first.
EncodeResult Encode(std::u16string_view units, CFStringEncoding encoding, uint8_t loss_byte,
                    bool external, size_t max_bytes, std::string& out);

// Size in bytes of one zero code unit in the encoding (1, 2 or 4).
size_t TerminatorSize(CFStringEncoding encoding);

// UTF-8 <-> UTF-16 for the library's own use. ToUTF16 replaces invalid
// sequences with U+FFFD; ToUTF8 does the same for lone surrogates.
std::u16string ToUTF16(std::string_view utf8);
std::string ToUTF8(std::u16string_view utf16);

}  // namespace zek::cf

#endif  // ZEK_CF_ENCODING_H
