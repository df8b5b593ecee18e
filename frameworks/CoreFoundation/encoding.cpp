// Byte encodings <-> UTF-16. See encoding.h.
#include "encoding.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>

#include <array>
#include <cstring>
#include <memory>

namespace zek::cf {
namespace {

// MacRoman 0x80..0xFF. 0xDB is the euro sign and 0xF0 the private-use
// character of the platform's own table (its logo).
constexpr std::array<char16_t, 128> kMacRomanHigh = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1,  // 80
    0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5, 0x00E7, 0x00E9, 0x00E8,  // 88
    0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3,  // 90
    0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC,  // 98
    0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6, 0x00DF,  // A0
    0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8,  // A8
    0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211,  // B0
    0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8,  // B8
    0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB,  // C0
    0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153,  // C8
    0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA,  // D0
    0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02,  // D8
    0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,  // E0
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4,  // E8
    0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC,  // F0
    0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,  // F8
};

// CF encoding numbers served by ICU, with the ICU converter name.
struct IcuEncoding {
  CFStringEncoding encoding;
  const char* converter;
};
// Availability checks, decoding and encoding all consult this table, so a new ICU encoding needs
// only a row here. Several numbers may share one converter, as MacJapanese and ShiftJIS do.
constexpr IcuEncoding kIcuEncodings[] = {
    {kCFStringEncodingWindowsLatin1, "windows-1252"},
    {kCFStringEncodingMacGreek, "x-mac-greek"},
    {kCFStringEncodingMacCyrillic, "x-mac-cyrillic"},
    {kCFStringEncodingMacUkrainian, "x-mac-cyrillic"},
    {kCFStringEncodingMacCentralEurRoman, "x-mac-centraleurroman"},
    {kCFStringEncodingMacTurkish, "x-mac-turkish"},
    {kCFStringEncodingMacJapanese, "Shift_JIS"},
    {kCFStringEncodingMacChineseTrad, "Big5"},
    {kCFStringEncodingMacKorean, "EUC-KR"},
    {kCFStringEncodingMacChineseSimp, "GB2312"},
    {kCFStringEncodingISOLatin2, "ISO-8859-2"},
    {kCFStringEncodingISOLatin3, "ISO-8859-3"},
    {kCFStringEncodingISOLatin4, "ISO-8859-4"},
    {kCFStringEncodingISOLatinCyrillic, "ISO-8859-5"},
    {kCFStringEncodingISOLatinArabic, "ISO-8859-6"},
    {kCFStringEncodingISOLatinGreek, "ISO-8859-7"},
    {kCFStringEncodingISOLatinHebrew, "ISO-8859-8"},
    {kCFStringEncodingISOLatin5, "ISO-8859-9"},
    {kCFStringEncodingISOLatin6, "ISO-8859-10"},
    {kCFStringEncodingISOLatinThai, "ISO-8859-11"},
    {kCFStringEncodingISOLatin7, "ISO-8859-13"},
    {kCFStringEncodingISOLatin8, "ISO-8859-14"},
    {kCFStringEncodingISOLatin9, "ISO-8859-15"},
    {kCFStringEncodingDOSLatinUS, "IBM437"},
    {kCFStringEncodingDOSGreek, "ibm-737"},
    {kCFStringEncodingDOSBalticRim, "ibm-775"},
    {kCFStringEncodingDOSLatin1, "IBM850"},
    {kCFStringEncodingDOSLatin2, "ibm-852"},
    {kCFStringEncodingDOSCyrillic, "ibm-855"},
    {kCFStringEncodingDOSRussian, "ibm-866"},
    {kCFStringEncodingDOSThai, "ibm-874"},
    {kCFStringEncodingDOSJapanese, "windows-31j"},
    {kCFStringEncodingDOSChineseSimplif, "windows-936"},
    {kCFStringEncodingDOSKorean, "windows-949"},
    {kCFStringEncodingDOSChineseTrad, "windows-950"},
    {kCFStringEncodingWindowsLatin2, "windows-1250"},
    {kCFStringEncodingWindowsCyrillic, "windows-1251"},
    {kCFStringEncodingWindowsGreek, "windows-1253"},
    {kCFStringEncodingWindowsLatin5, "windows-1254"},
    {kCFStringEncodingWindowsHebrew, "windows-1255"},
    {kCFStringEncodingWindowsArabic, "windows-1256"},
    {kCFStringEncodingWindowsBalticRim, "windows-1257"},
    {kCFStringEncodingWindowsVietnamese, "windows-1258"},
    {kCFStringEncodingShiftJIS, "Shift_JIS"},
    {kCFStringEncodingKOI8_R, "KOI8-R"},
    {kCFStringEncodingBig5, "Big5"},
    {kCFStringEncodingHZ_GB_2312, "HZ-GB-2312"},
    {kCFStringEncodingKOI8_U, "KOI8-U"},
    {kCFStringEncodingISO_2022_JP, "ISO-2022-JP"},
    {kCFStringEncodingEUC_JP, "EUC-JP"},
    {kCFStringEncodingEUC_CN, "GB2312"},
    {kCFStringEncodingEUC_KR, "EUC-KR"},
    {kCFStringEncodingGB_18030_2000, "GB18030"},
    {kCFStringEncodingEBCDIC_US, "ibm-37"},
    {kCFStringEncodingEBCDIC_CP037, "ibm-37"},
};

// Null also comes back for encodings converted without ICU, such as ASCII or UTF-8, so callers
// must handle those before asking here.
const char* IcuConverterName(CFStringEncoding encoding) {
  for (const auto& entry : kIcuEncodings)
    if (entry.encoding == encoding) return entry.converter;
  return nullptr;
}

struct ConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

// A converter that stops at the first invalid or unmappable sequence.
Converter OpenStrictConverter(const char* name) {
  UErrorCode status = U_ZERO_ERROR;
  Converter converter(ucnv_open(name, &status));
  if (U_FAILURE(status)) return nullptr;
  // ICU's default callbacks substitute a replacement character and carry on. With the stop
  // callbacks, bad input surfaces as a failure status, which the callers rely on to report it.
  ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  ucnv_setFromUCallBack(converter.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  return U_SUCCESS(status) ? std::move(converter) : nullptr;
}

enum class Form { UTF8, UTF16, UTF32, Other };
struct UnicodeForm {
  Form form;
  bool big_endian;
  bool bom_decides;  // the machine-order forms read a byte-order mark
};

// Form::Other covers the single-byte encodings handled here, the ICU ones and unknown numbers
// alike; callers have to tell those apart themselves.
UnicodeForm FormOf(CFStringEncoding encoding) {
  switch (encoding) {
    case kCFStringEncodingUTF8: return {Form::UTF8, false, false};
    // Little-endian is the starting order; DecodeWide may override it from a mark or from the
    // external rule.
    case kCFStringEncodingUTF16: return {Form::UTF16, false, true};
    case kCFStringEncodingUTF16BE: return {Form::UTF16, true, false};
    case kCFStringEncodingUTF16LE: return {Form::UTF16, false, false};
    case kCFStringEncodingUTF32: return {Form::UTF32, false, true};
    case kCFStringEncodingUTF32BE: return {Form::UTF32, true, false};
    case kCFStringEncodingUTF32LE: return {Form::UTF32, false, false};
    default: return {Form::Other, false, false};
  }
}

bool IsHighSurrogate(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

void AppendCodePoint(char32_t cp, std::u16string& out) {
  if (cp < 0x10000) {
    out.push_back(static_cast<char16_t>(cp));
  } else {
    // Splits the 20 bits left after the subtraction into two halves of 10. U+1F600 leaves 0xF600,
    // giving 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  }
}

// Strict UTF-8: no overlong forms, no encoded surrogates, nothing past U+10FFFF.
// With `replace`, each bad sequence becomes U+FFFD instead of failing.
bool DecodeUTF8(const uint8_t* s, size_t n, bool replace, std::u16string& out) {
  // One unit per byte is an upper bound, since even a four-byte sequence yields only two units.
  out.reserve(out.size() + n);
  size_t i = 0;
  while (i < n) {
    uint8_t b = s[i];
    if (b < 0x80) {
      out.push_back(b);
      ++i;
      continue;
    }
    size_t extra = 0;
    char32_t cp = 0, min = 0;
    // C0 and C1 are left out because they could only start overlong forms of ASCII, and leads
    // above F4 because they would pass U+10FFFF. Those and stray continuation bytes fall to the
    // last branch.
    if (b >= 0xC2 && b <= 0xDF) {
      extra = 1, cp = b & 0x1F, min = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
      extra = 2, cp = b & 0x0F, min = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
      extra = 3, cp = b & 0x07, min = 0x10000;
    } else {
      if (!replace) return false;
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    // The last continuation byte must lie inside the input, so a sequence cut off at the end
    // counts as bad and is not read past n.
    bool ok = i + extra < n;
    for (size_t j = 1; ok && j <= extra; ++j) {
      uint8_t c = s[i + j];
      if ((c & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      // Each continuation byte adds six bits. E2 82 AC runs 0x2, 0x82, 0x20AC.
      cp = (cp << 6) | (c & 0x3F);
    }
    // `min` catches the overlong forms the lead byte cannot reveal: E0 80 80 decodes to 0, below
    // 0x800. The lead F4 can still exceed U+10FFFF, and ED can still yield a surrogate.
    if (ok && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
    if (!ok) {
      // `out` may already hold the characters decoded before the bad one, so a caller must discard
      // it on failure, as Decode does.
      if (!replace) return false;
      // A truncated E2 82 gives two U+FFFD, one for the lead and one for the continuation byte,
      // which is then met as an invalid lead.
      out.push_back(0xFFFD);
      ++i;  // the continuation bytes that follow are replaced one by one
      continue;
    }
    AppendCodePoint(cp, out);
    i += extra + 1;
  }
  return true;
}

// Assembling the value bytewise makes the result independent of host byte order and lets `p` be
// unaligned. FE FF reads as 0xFEFF big-endian and as 0xFFFE little-endian.
uint32_t ReadUnit(const uint8_t* p, size_t width, bool big_endian) {
  uint32_t v = 0;
  for (size_t k = 0; k < width; ++k) {
    size_t shift = big_endian ? (width - 1 - k) * 8 : k * 8;
    v |= static_cast<uint32_t>(p[k]) << shift;
  }
  return v;
}

// The inverse of ReadUnit, using the same shifts: 0x20AC at width 2 gives 20 AC big-endian and AC
// 20 little-endian.
void WriteUnit(uint32_t v, size_t width, bool big_endian, std::string& out) {
  for (size_t k = 0; k < width; ++k) {
    size_t shift = big_endian ? (width - 1 - k) * 8 : k * 8;
    out.push_back(static_cast<char>((v >> shift) & 0xFF));
  }
}

std::optional<std::u16string> DecodeWide(const uint8_t* s, size_t n, UnicodeForm f, bool external) {
  size_t width = f.form == Form::UTF16 ? 2 : 4;
  // A partial trailing unit fails the whole conversion instead of being dropped. Empty input
  // passes and gives an empty string.
  if (n % width != 0) return std::nullopt;
  bool big_endian = f.big_endian;
  size_t start = 0;
  if (f.bom_decides || external) {
    // The machine-order forms honour a byte-order mark; the explicit-order
    // forms only in an external representation.
    if (n >= width && ReadUnit(s, width, true) == 0xFEFF) {
      big_endian = true;
      start = width;
    } else if (n >= width && ReadUnit(s, width, false) == 0xFEFF) {
      big_endian = false;
      start = width;
    } else if (f.bom_decides && external) {
      // Reached only for the machine-order forms without a mark. The same bytes with external
      // false are read as little-endian.
      big_endian = true;  // an external form without a mark is big-endian
    }
  }
  std::u16string out;
  out.reserve((n - start) / width);
  for (size_t i = start; i < n; i += width) {
    uint32_t v = ReadUnit(s + i, width, big_endian);
    if (width == 2) {
      // UTF-16 units are taken over unchecked, so lone surrogates survive decoding and are dealt
      // with when the string is encoded. UTF-32 below rejects surrogate values outright.
      out.push_back(static_cast<char16_t>(v));
    } else {
      if (v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return std::nullopt;
      AppendCodePoint(v, out);
    }
  }
  return out;
}

std::optional<std::u16string> DecodeWithIcu(const char* name, const uint8_t* s, size_t n) {
  Converter converter = OpenStrictConverter(name);
  if (!converter) return std::nullopt;
  // ICU writes straight into this buffer, so it is allocated up front and trimmed to the reported
  // length afterwards. Should the text not fit, ICU reports an overflow error and the decode
  // fails.
  std::u16string out(n * 2 + 4, u'\0');
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = ucnv_toUChars(converter.get(), out.data(), static_cast<int32_t>(out.size()),
                                 reinterpret_cast<const char*>(s), static_cast<int32_t>(n), &status);
  if (U_FAILURE(status)) return std::nullopt;
  out.resize(static_cast<size_t>(length));
  return out;
}

// One code point (one unit, or a surrogate pair) of the input, for encoders.
struct Char {
  char32_t cp;
  // How far the caller must advance: 2 for a surrogate pair, otherwise 1.
  size_t units;
  bool lone_surrogate;
};
Char NextChar(std::u16string_view s, size_t i) {
  char32_t u = s[i];
  // The bound is checked before the next unit is read, so a high surrogate at the very end falls
  // through and is reported as lone.
  if (IsHighSurrogate(u) && i + 1 < s.size() && IsLowSurrogate(s[i + 1]))
    return {0x10000 + ((u - 0xD800) << 10) + (s[i + 1] - 0xDC00), 2, false};
  return {u, 1, IsHighSurrogate(u) || IsLowSurrogate(u)};
}

// Bytes for one character, or false when it has none in the encoding.
bool EncodeChar(const Char& c, CFStringEncoding encoding, UnicodeForm f, UConverter* icu,
                std::string& bytes) {
  // Callers reuse one buffer for many characters, so it must start empty. After a false return its
  // contents are not meaningful.
  bytes.clear();
  switch (f.form) {
    case Form::UTF8:
      if (c.lone_surrogate) return false;
      if (c.cp < 0x80) {
        bytes.push_back(static_cast<char>(c.cp));
      } else if (c.cp < 0x800) {
        bytes.push_back(static_cast<char>(0xC0 | (c.cp >> 6)));
        bytes.push_back(static_cast<char>(0x80 | (c.cp & 0x3F)));
      } else if (c.cp < 0x10000) {
        // U+20AC splits into 0x2, 0x02 and 0x2C, giving E2 82 AC.
        bytes.push_back(static_cast<char>(0xE0 | (c.cp >> 12)));
        bytes.push_back(static_cast<char>(0x80 | ((c.cp >> 6) & 0x3F)));
        bytes.push_back(static_cast<char>(0x80 | (c.cp & 0x3F)));
      } else {
        bytes.push_back(static_cast<char>(0xF0 | (c.cp >> 18)));
        bytes.push_back(static_cast<char>(0x80 | ((c.cp >> 12) & 0x3F)));
        bytes.push_back(static_cast<char>(0x80 | ((c.cp >> 6) & 0x3F)));
        bytes.push_back(static_cast<char>(0x80 | (c.cp & 0x3F)));
      }
      return true;
    case Form::UTF16:
      if (c.lone_surrogate) return false;
      if (c.cp < 0x10000) {
        WriteUnit(c.cp, 2, f.big_endian, bytes);
      } else {
        char32_t v = c.cp - 0x10000;
        WriteUnit(0xD800 + (v >> 10), 2, f.big_endian, bytes);
        WriteUnit(0xDC00 + (v & 0x3FF), 2, f.big_endian, bytes);
      }
      return true;
    case Form::UTF32:
      if (c.lone_surrogate) return false;
      WriteUnit(c.cp, 4, f.big_endian, bytes);
      return true;
    case Form::Other:
      break;
  }
  switch (encoding) {
    case kCFStringEncodingASCII:
      if (c.cp >= 0x80) return false;
      bytes.push_back(static_cast<char>(c.cp));
      return true;
    case kCFStringEncodingISOLatin1:
      if (c.cp >= 0x100) return false;
      bytes.push_back(static_cast<char>(c.cp));
      return true;
    case kCFStringEncodingMacRoman:
      if (c.cp < 0x80) {
        bytes.push_back(static_cast<char>(c.cp));
        return true;
      }
      // Searches the decoding table backwards, so both directions share one source. The euro sign
      // U+20AC sits at index 0x5B and gives byte 0xDB. Surrogates match no entry and need no
      // separate test.
      for (size_t k = 0; k < kMacRomanHigh.size(); ++k) {
        if (kMacRomanHigh[k] == c.cp) {
          bytes.push_back(static_cast<char>(0x80 + k));
          return true;
        }
      }
      return false;
    default:
      break;
  }
  // Lone surrogates are refused here so that ICU sees whole characters only.
  if (icu == nullptr || c.lone_surrogate) return false;
  char16_t units[2];
  int32_t count = 0;
  if (c.cp >= 0x10000) {
    units[0] = static_cast<char16_t>(0xD800 + ((c.cp - 0x10000) >> 10));
    units[1] = static_cast<char16_t>(0xDC00 + ((c.cp - 0x10000) & 0x3FF));
    count = 2;
  } else {
    units[0] = static_cast<char16_t>(c.cp);
    count = 1;
  }
  char buffer[16];
  UErrorCode status = U_ZERO_ERROR;
  // Each character is converted from the initial state, so its bytes do not depend on the one
  // before. In a stateful encoding such as ISO-2022-JP, a character therefore carries its own
  // escape sequences.
  ucnv_resetFromUnicode(icu);
  int32_t length = ucnv_fromUChars(icu, buffer, sizeof buffer, units, count, &status);
  // A successful call that produced no bytes also counts as having no form, so the loss byte
  // applies to it.
  if (U_FAILURE(status) || length <= 0) return false;
  bytes.assign(buffer, static_cast<size_t>(length));
  return true;
}

}  // namespace

bool IsEncodingAvailable(CFStringEncoding encoding) {
  switch (encoding) {
    case kCFStringEncodingMacRoman:
    case kCFStringEncodingASCII:
    case kCFStringEncodingISOLatin1:
      return true;
    default:
      break;
  }
  if (FormOf(encoding).form != Form::Other) return true;
  const char* name = IcuConverterName(encoding);
  // Being in the table is not enough: the ICU data in use may lack the converter, so one is opened
  // as a trial and closed at once.
  return name != nullptr && OpenStrictConverter(name) != nullptr;
}

std::optional<std::u16string> Decode(const uint8_t* bytes, size_t length, CFStringEncoding encoding,
                                     bool external) {
  // A null pointer is fine with length 0, which decodes to an empty string in the encodings
  // handled here.
  if (length > 0 && bytes == nullptr) return std::nullopt;
  UnicodeForm f = FormOf(encoding);
  if (f.form == Form::UTF8) {
    std::u16string out;
    if (!DecodeUTF8(bytes, length, false, out)) return std::nullopt;
    return out;
  }
  if (f.form != Form::Other) return DecodeWide(bytes, length, f, external);
  switch (encoding) {
    case kCFStringEncodingASCII: {
      std::u16string out(length, u'\0');
      for (size_t i = 0; i < length; ++i) {
        if (bytes[i] >= 0x80) return std::nullopt;
        out[i] = bytes[i];
      }
      return out;
    }
    case kCFStringEncodingISOLatin1:
      // Latin-1 byte values equal the first 256 code points, so widening each byte is the whole
      // conversion and cannot fail.
      return std::u16string(bytes, bytes + length);
    case kCFStringEncodingMacRoman: {
      std::u16string out(length, u'\0');
      for (size_t i = 0; i < length; ++i)
        out[i] = bytes[i] < 0x80 ? char16_t{bytes[i]} : kMacRomanHigh[bytes[i] - 0x80];
      return out;
    }
    default:
      break;
  }
  const char* name = IcuConverterName(encoding);
  if (name == nullptr) return std::nullopt;
  return DecodeWithIcu(name, bytes, length);
}

EncodeResult Encode(std::u16string_view units, CFStringEncoding encoding, uint8_t loss_byte,
                    bool external, size_t max_bytes, std::string& out) {
  EncodeResult result;
  UnicodeForm f = FormOf(encoding);
  Converter icu;
  if (f.form == Form::Other && encoding != kCFStringEncodingASCII && encoding != kCFStringEncodingISOLatin1 &&
      encoding != kCFStringEncodingMacRoman) {
    const char* name = IcuConverterName(encoding);
    // The untouched result, no units used and not complete, tells the caller that the encoding
    // cannot be served, even for empty input.
    if (name == nullptr || !(icu = OpenStrictConverter(name))) return result;
  }
  // Counts only what this call appends, mark included. `out` may hold earlier content, so its size
  // cannot be compared with max_bytes.
  size_t written = 0;
  if (external && (f.form == Form::UTF16 || f.form == Form::UTF32)) {
    // Our machine order (little-endian) for the mark and what follows it.
    size_t width = f.form == Form::UTF16 ? 2 : 4;
    // Without room for the mark nothing is written at all, so the text never appears without the
    // mark the caller asked for.
    if (width > max_bytes) return result;
    WriteUnit(0xFEFF, width, f.big_endian, out);
    written += width;
  }
  std::string bytes;
  size_t i = 0;
  while (i < units.size()) {
    Char c = NextChar(units, i);
    if (!EncodeChar(c, encoding, f, icu.get(), bytes)) {
      // Stopping here leaves i on the character that failed, so units_used tells the caller where
      // conversion ended.
      if (loss_byte == 0) break;
      bytes.assign(1, static_cast<char>(loss_byte));
    }
    // Tested on the whole character before appending, so the output ends on a character boundary.
    // With max_bytes 4, two euro signs in UTF-8 give 3 bytes and units_used 1.
    if (written + bytes.size() > max_bytes) break;
    out += bytes;
    written += bytes.size();
    // Moves past both halves of a pair, so an unmappable pair costs a single loss byte.
    i += c.units;
  }
  result.units_used = i;
  // Empty input is complete. A stop at an unmappable character and a stop for lack of room look
  // the same here.
  result.complete = i == units.size();
  return result;
}

size_t TerminatorSize(CFStringEncoding encoding) {
  switch (FormOf(encoding).form) {
    case Form::UTF16: return 2;
    case Form::UTF32: return 4;
    default: return 1;
  }
}

std::u16string ToUTF16(std::string_view utf8) {
  std::u16string out;
  // The result can be ignored because in replace mode DecodeUTF8 turns bad bytes into U+FFFD and
  // does not fail.
  DecodeUTF8(reinterpret_cast<const uint8_t*>(utf8.data()), utf8.size(), true, out);
  return out;
}

std::string ToUTF8(std::u16string_view utf16) {
  std::string out;
  // A starting size that is exact for ASCII; other text makes the string grow.
  out.reserve(utf16.size());
  std::string bytes;
  UnicodeForm f{Form::UTF8, false, false};
  for (size_t i = 0; i < utf16.size();) {
    Char c = NextChar(utf16, i);
    // Clearing the flag matters as much as changing the code point, because EncodeChar refuses any
    // character marked as lone. With it cleared the UTF-8 branch cannot fail, so its result goes
    // unchecked below.
    if (c.lone_surrogate) c.cp = 0xFFFD, c.lone_surrogate = false;
    EncodeChar(c, kCFStringEncodingUTF8, f, nullptr, bytes);
    out += bytes;
    i += c.units;
  }
  return out;
}

}  // namespace zek::cf
