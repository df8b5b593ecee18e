// exiv2 values <-> CF values. Numbers follow ImageIO: integers as SInt32
// (SInt64 beyond its range), rationals and reals as Float64.
#include "metadata/values.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace zekio::meta {
namespace {

using zek::CFRef;

// Arrays longer than this are not metadata a user reads; they stay out.
constexpr long kMaxArrayElements = 4096;

// Strict check that decides between UTF-8 and Latin-1 in CreateTrimmedString. The lead byte gives
// the number of continuation bytes; lead bytes C0, C1 and F5 upwards are refused because no valid
// sequence starts with them.
bool IsValidUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    size_t extra = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
    } else {
      return false;
    }
    // The lead byte and its `extra` followers must all be there: a lone C3 at the end leaves 1
    // byte, 1 <= 1, and fails. This also makes the reads of s[i + k] and s[i + 1] below stay in
    // range.
    if (s.size() - i <= extra) return false;
    for (size_t k = 1; k <= extra; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    }
    auto c1 = static_cast<unsigned char>(s[i + 1]);
    if ((c == 0xE0 && c1 < 0xA0) || (c == 0xED && c1 >= 0xA0) ||  // overlong, surrogate
        (c == 0xF0 && c1 < 0x90) || (c == 0xF4 && c1 >= 0x90)) {   // overlong, past U+10FFFF
      return false;
    }
    i += extra + 1;
  }
  return true;
}

// Passes the one reference on under another type: release gives it up and Adopt takes it over, so
// the retain count does not change.
CFRef<CFTypeRef> AsValue(CFRef<CFStringRef> s) { return CFRef<CFTypeRef>::Adopt(s.release()); }

template <typename Values, typename MakeElement>
CFRef<CFTypeRef> CreateArray(const Values& values, MakeElement make) {
  auto array = CFRef<CFMutableArrayRef>::Adopt(CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks));
  for (const auto& v : values) {
    CFRef<CFTypeRef> element = make(v);
    // One element that cannot be made drops the whole array, since leaving it out would shift the
    // positions of those after it.
    if (!element) return {};
    CFArrayAppendValue(array.get(), element.get());
  }
  if (CFArrayGetCount(array.get()) == 0) return {};
  // The local `array` releases its own reference on return, so the result needs one of its own.
  return CFRef<CFTypeRef>::Retain(array.get());
}

bool IsXmp(const Exiv2::Value& v) {
  switch (v.typeId()) {
    case Exiv2::xmpText:
    case Exiv2::xmpAlt:
    case Exiv2::xmpBag:
    case Exiv2::xmpSeq:
    case Exiv2::langAlt:
      return true;
    default:
      return false;
  }
}

// "17/1", "-2/3", "5.6", "400" -> a number.
std::optional<double> ParseNumber(std::string_view token) {
  std::string s(token);
  if (s.empty()) return std::nullopt;
  char* end = nullptr;
  size_t slash = s.find('/');
  if (slash != std::string::npos) {
    double num = std::strtod(s.substr(0, slash).c_str(), &end);
    double den = std::strtod(s.c_str() + slash + 1, &end);
    // A zero denominator or text after it gives no number: "17/1" is 17, while "1/0" and "5/" (an
    // empty denominator reads as 0) are absent.
    if (*end != '\0' || den == 0) return std::nullopt;
    return num / den;
  }
  double v = std::strtod(s.c_str(), &end);
  // strtod also accepts "inf" and "nan", which the finite check turns away, and `*end` catches
  // trailing text such as the "mm" of "50mm".
  if (*end != '\0' || !std::isfinite(v)) return std::nullopt;
  return v;
}

// A run of spaces and commas is one separator, so no empty token comes out: "1, 2" gives "1" and
// "2".
std::vector<std::string> Tokens(const std::string& s) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == ',')) ++i;
    size_t j = i;
    while (j < s.size() && s[j] != ' ' && s[j] != ',') ++j;
    if (j > i) out.push_back(s.substr(i, j - i));
    i = j;
  }
  return out;
}

// Element n of the list of a typed exiv2 value, or null when `v` is not
// that kind of value (the type ID alone is not trusted).
template <typename ValueType>
const auto* ElementAt(const Exiv2::Value& v, long n) {
  const auto* typed = dynamic_cast<const ValueType*>(&v);
  if (typed == nullptr || n < 0 || static_cast<size_t>(n) >= typed->value_.size()) {
    // The null is cast so that both returns deduce the same pointer type.
    return static_cast<const typename ValueType::ValueList::value_type*>(nullptr);
  }
  return &typed->value_[static_cast<size_t>(n)];
}

// Serves signed and unsigned pairs alike. The numerator becomes a double before the division, so
// 1/3 is 0.333... and not 0.
template <typename Rational>
std::optional<double> Ratio(const Rational* r) {
  if (r == nullptr || r->second == 0) return std::nullopt;
  return static_cast<double>(r->first) / r->second;
}

// Element n as a number; nothing for a zero denominator or a non-number.
std::optional<double> NumberAt(const Exiv2::Value& v, long n) {
  switch (v.typeId()) {
    case Exiv2::unsignedRational:
      return Ratio(ElementAt<Exiv2::URationalValue>(v, n));
    case Exiv2::signedRational:
      return Ratio(ElementAt<Exiv2::RationalValue>(v, n));
    case Exiv2::tiffDouble:
      if (const double* d = ElementAt<Exiv2::DoubleValue>(v, n)) return *d;
      return std::nullopt;
    case Exiv2::tiffFloat:
      if (const float* f = ElementAt<Exiv2::FloatValue>(v, n)) return *f;
      return std::nullopt;
    case Exiv2::asciiString:
    case Exiv2::string:
      // The whole string is read as one number whatever `n` is, so "5 6" gives nothing here;
      // AllNumbers splits such text first.
      return ParseNumber(v.toString());
    default:
      if (IsXmp(v)) {
        // An XMP element is text and may hold several numbers; the first token counts.
        auto tokens = Tokens(v.toString(n));
        if (tokens.empty()) return std::nullopt;
        return ParseNumber(tokens[0]);
      }
      // This bounds check must come before toLong(n), as the typed cases above get theirs from
      // ElementAt.
      if (n < 0 || n >= v.count()) return std::nullopt;
      return static_cast<double>(v.toLong(n));
  }
}

// Undefined bytes and IFD offsets count as integers too, so IntegerAt reads them element by
// element without passing through a double.
bool IsIntegerType(Exiv2::TypeId t) {
  switch (t) {
    case Exiv2::unsignedByte:
    case Exiv2::unsignedShort:
    case Exiv2::unsignedLong:
    case Exiv2::signedByte:
    case Exiv2::signedShort:
    case Exiv2::signedLong:
    case Exiv2::undefined:
    case Exiv2::tiffIfd:
      return true;
    default:
      return false;
  }
}

std::optional<int64_t> IntegerAt(const Exiv2::Value& v, long n) {
  if (IsIntegerType(v.typeId())) {
    if (n < 0 || n >= v.count()) return std::nullopt;
    // Unsigned 32-bit values read exactly, past the signed range.
    if (const uint32_t* u = ElementAt<Exiv2::ULongValue>(v, n)) return static_cast<int64_t>(*u);
    return static_cast<int64_t>(v.toLong(n));
  }
  std::optional<double> d = NumberAt(v, n);
  // The limit of 9.0e18 lies below the int64 maximum of about 9.22e18, so llround cannot overflow.
  // Halves round away from zero: a rational 5/2 is 2.5 and becomes 3.
  if (!d || !std::isfinite(*d) || std::fabs(*d) > 9.0e18) return std::nullopt;
  return static_cast<int64_t>(std::llround(*d));
}

// Numbers of every element; XMP text values hold them space-separated.
std::vector<std::optional<double>> AllNumbers(const Exiv2::Value& v) {
  std::vector<std::optional<double>> out;
  // Text is split into tokens; one that does not parse stays as an empty optional, so the
  // positions hold and the caller decides what a gap means.
  if (v.typeId() == Exiv2::xmpText || v.typeId() == Exiv2::asciiString || v.typeId() == Exiv2::string) {
    for (const std::string& t : Tokens(v.toString())) out.push_back(ParseNumber(t));
    return out;
  }
  // One more than the limit is read, so that a caller can tell a list that is too long (4097
  // numbers) from one that just fits (4096).
  long count = std::min(v.count(), kMaxArrayElements + 1);
  for (long n = 0; n < count; ++n) out.push_back(NumberAt(v, n));
  return out;
}

// The value's bytes as stored, with no formatting. The byte order matters for elements wider than
// one byte, not for undefined data.
std::string RawBytes(const Exiv2::Value& v) {
  std::string bytes(static_cast<size_t>(v.size()), '\0');
  if (!bytes.empty()) v.copy(reinterpret_cast<Exiv2::byte*>(bytes.data()), Exiv2::littleEndian);
  return bytes;
}

// The Exif comment forms: an 8-byte character-set code, then the text.
CFRef<CFTypeRef> CreateComment(const Exiv2::Value& v) {
  if (const auto* comment = dynamic_cast<const Exiv2::CommentValue*>(&v)) {
    return AsValue(CreateTrimmedString(comment->comment()));
  }
  // For comments that exiv2 did not hand over as a CommentValue, the prefix is examined here. The
  // codes below are built with an explicit length because they contain NULs.
  std::string bytes = RawBytes(v);
  if (bytes.size() >= 8) {
    std::string_view code(bytes.data(), 8);
    if (code == std::string_view("ASCII\0\0\0", 8) || code == std::string_view("\0\0\0\0\0\0\0\0", 8) ||
        code.substr(0, 3) == "JIS") {
      return AsValue(CreateTrimmedString(std::string_view(bytes).substr(8)));
    }
  }
  // Fewer than 8 bytes, or a code not listed above, leaves the bytes whole.
  return AsValue(CreateTrimmedString(bytes));
}

CFRef<CFTypeRef> CreateText(const Exiv2::Value& v) {
  // A language alternative yields one text: the "x-default" entry, or else the first in the map.
  // The empty check comes first because begin() of an empty map must not be dereferenced.
  if (const auto* alt = dynamic_cast<const Exiv2::LangAltValue*>(&v)) {
    if (alt->value_.empty()) return {};
    auto it = alt->value_.find("x-default");
    if (it == alt->value_.end()) it = alt->value_.begin();
    return AsValue(CreateTrimmedString(it->second));
  }
  // toString would print undefined bytes as a list of decimal numbers, so the bytes themselves are
  // taken as the text.
  if (v.typeId() == Exiv2::undefined) return AsValue(CreateTrimmedString(RawBytes(v)));
  if (v.typeId() == Exiv2::xmpBag || v.typeId() == Exiv2::xmpSeq || v.typeId() == Exiv2::xmpAlt) {
    if (v.count() == 0) return {};
    return AsValue(CreateTrimmedString(v.toString(0)));
  }
  return AsValue(CreateTrimmedString(v.toString()));
}

// "0230" -> (2, 3); "0221" -> (2, 2, 1); "0100" -> (1, 0). Bytes that are
// not four digits are taken as the numbers themselves.
CFRef<CFTypeRef> CreateVersion(const Exiv2::Value& v) {
  return CreateVersionOfBytes(v.typeId() == Exiv2::undefined ? RawBytes(v) : v.toString());
}

}  // namespace

// "0230" pushes 2 and 3, drops the last 0 and adds no leading 0. "1234" pushes 2, 3 and 4, then
// puts 1 in front. The bytes {2, 3, 0, 0} are not digit characters and give (2, 3, 0, 0). Empty
// input gives no array.
zek::CFRef<CFTypeRef> CreateVersionOfBytes(std::string_view bytes) {
  bool digits = bytes.size() == 4;
  for (char c : bytes) digits = digits && c >= '0' && c <= '9';
  std::vector<int64_t> parts;
  if (digits) {
    parts.push_back(bytes[1] - '0');
    parts.push_back(bytes[2] - '0');
    if (bytes[3] != '0') parts.push_back(bytes[3] - '0');
    if (bytes[0] != '0') parts.insert(parts.begin(), bytes[0] - '0');
  } else {
    for (unsigned char c : bytes) parts.push_back(c);
  }
  return CreateArray(parts, CreateInteger);
}

zek::CFRef<CFTypeRef> CreateDegreesOf(std::span<const std::optional<double>> numbers) {
  if (numbers.empty() || numbers.size() > 3) return {};
  // One division of the whole count of seconds: 6 deg 37' 56.28" is
  // 6.6323, where adding d + m/60 + s/3600 rounds three times (6.632300000000001).
  double seconds = 0;
  double unit = 3600;
  for (const auto& n : numbers) {
    // A missing part voids the whole angle; counting it as 0 would give a wrong position.
    if (!n) return {};
    seconds += *n * unit;
    unit /= 60;
  }
  // The sign is dropped, so the result does not tell the hemisphere.
  return CreateReal(std::fabs(seconds / 3600));
}

zek::CFRef<CFTypeRef> CreateClockTimeOf(std::span<const std::optional<double>> numbers) {
  if (numbers.size() != 3 || !numbers[0] || !numbers[1] || !numbers[2]) return {};
  double h = *numbers[0], m = *numbers[1], s = *numbers[2];
  // Seconds may reach 60 for a leap second, hence the bound of 61.
  if (h < 0 || h >= 24 || m < 0 || m >= 60 || s < 0 || s >= 61) return {};
  char text[32];
  double whole = std::floor(s);
  int hundredths = static_cast<int>(std::lround((s - whole) * 100));
  // 59.996 gives whole = 59 and lround(99.6) = 100, which would need a carry into seconds and
  // perhaps minutes; holding it at 99 gives "59.99" instead.
  if (hundredths >= 100) hundredths = 99;
  // Whole seconds are written without a fraction, "12:34:56"; 56.28 seconds end in "56.28".
  if (hundredths == 0) {
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", static_cast<int>(h), static_cast<int>(m),
                  static_cast<int>(whole));
  } else {
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%02d", static_cast<int>(h), static_cast<int>(m),
                  static_cast<int>(whole), hundredths);
  }
  return AsValue(CreateTrimmedString(text));
}

namespace {

CFRef<CFTypeRef> CreateDegrees(const Exiv2::Value& v) { return CreateDegreesOf(AllNumbers(v)); }
CFRef<CFTypeRef> CreateClockTime(const Exiv2::Value& v) { return CreateClockTimeOf(AllNumbers(v)); }

CFRef<CFTypeRef> CreateIptcDate(const Exiv2::Value& v) {
  char text[16];
  if (const auto* date = dynamic_cast<const Exiv2::DateValue*>(&v)) {
    const Exiv2::DateValue::Date& d = date->getDate();
    // The remainders bound the width of each field, so the text fits the buffer whatever numbers
    // the date holds. A value that is not a DateValue falls through to plain text.
    std::snprintf(text, sizeof text, "%04d%02d%02d", d.year % 10000, d.month % 100, d.day % 100);
    return AsValue(CreateTrimmedString(text));
  }
  return CreateText(v);
}

CFRef<CFTypeRef> CreateIptcTime(const Exiv2::Value& v) {
  char text[16];
  if (const auto* time = dynamic_cast<const Exiv2::TimeValue*>(&v)) {
    const Exiv2::TimeValue::Time& t = time->getTime();
    // Just hours, minutes and seconds are written; the time zone is left out.
    std::snprintf(text, sizeof text, "%02d%02d%02d", t.hour % 100, t.minute % 100, t.second % 100);
    return AsValue(CreateTrimmedString(text));
  }
  return CreateText(v);
}

// "2019-10-16T..." -> "20191016".
CFRef<CFTypeRef> CreateXmpDate(const Exiv2::Value& v) {
  std::string s = v.toString();
  std::string digits;
  for (char c : s.substr(0, s.find('T'))) {
    if (c >= '0' && c <= '9') digits.push_back(c);
  }
  // A full date has eight digits. "2019-10" leaves six and is absent, while "2019-10-16" without a
  // time passes, since substr then takes the whole string.
  if (digits.size() != 8) return {};
  return AsValue(CreateTrimmedString(digits));
}

CFRef<CFTypeRef> CreateTextList(const Exiv2::Value& v) {
  std::vector<std::string> items;
  if (v.typeId() == Exiv2::xmpBag || v.typeId() == Exiv2::xmpSeq || v.typeId() == Exiv2::xmpAlt) {
    // A longer list is cut at the limit, whereas the number arrays in CreateCFValue are refused
    // whole.
    long count = std::min(v.count(), kMaxArrayElements);
    for (long n = 0; n < count; ++n) items.push_back(v.toString(n));
  } else {
    items.push_back(ValueText(v));
  }
  auto array = CFRef<CFMutableArrayRef>::Adopt(CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks));
  for (const std::string& item : items) {
    // Items that are blank after trimming are skipped, so the array can be shorter than the source
    // list.
    if (auto s = CreateTrimmedString(item)) CFArrayAppendValue(array.get(), s.get());
  }
  if (CFArrayGetCount(array.get()) == 0) return {};
  return CFRef<CFTypeRef>::Retain(array.get());
}

}  // namespace

zek::CFRef<CFTypeRef> CreateInteger(int64_t v) {
  // CFNumberCreate reads as many bytes as the type says, so the pointer must match it: 2147483647
  // goes through the 32-bit copy, 2147483648 is stored as SInt64.
  if (v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max()) {
    auto v32 = static_cast<int32_t>(v);
    return CFRef<CFTypeRef>::Adopt(CFNumberCreate(nullptr, kCFNumberSInt32Type, &v32));
  }
  return CFRef<CFTypeRef>::Adopt(CFNumberCreate(nullptr, kCFNumberSInt64Type, &v));
}

zek::CFRef<CFTypeRef> CreateReal(double v) {
  return CFRef<CFTypeRef>::Adopt(CFNumberCreate(nullptr, kCFNumberFloat64Type, &v));
}

zek::CFRef<CFStringRef> CreateTrimmedString(std::string_view bytes) {
  size_t end = bytes.size();
  while (end > 0 && (bytes[end - 1] == '\0' || bytes[end - 1] == ' ')) --end;
  bytes = bytes.substr(0, end);
  // Text stops at an inner NUL, as C strings in Exif do.
  size_t nul = bytes.find('\0');
  if (nul != std::string_view::npos) bytes = bytes.substr(0, nul);
  // Nothing left means an absent value, not an empty string; callers test for null.
  if (bytes.empty()) return {};
  // Latin-1 gives a character for each byte, so text that is not valid UTF-8 still converts: a
  // lone E9 becomes an e with an acute accent.
  CFStringEncoding encoding = IsValidUtf8(bytes) ? kCFStringEncodingUTF8 : kCFStringEncodingISOLatin1;
  return CFRef<CFStringRef>::Adopt(CFStringCreateWithBytes(
      nullptr, reinterpret_cast<const UInt8*>(bytes.data()), static_cast<CFIndex>(bytes.size()), encoding, false));
}

std::string ValueText(const Exiv2::Value& v) {
  if (v.typeId() == Exiv2::undefined) return RawBytes(v);
  return v.toString();
}

// Converts one value as its table row's kind asks. A null result means the property is absent, and
// PropertySink::Add then skips it.
zek::CFRef<CFTypeRef> CreateCFValue(const Exiv2::Value& v, Kind kind) {
  if (v.count() == 0 && v.size() == 0) return {};
  switch (kind) {
    case Kind::Int: {
      std::optional<int64_t> i = IntegerAt(v, 0);
      return i ? CreateInteger(*i) : CFRef<CFTypeRef>();
    }
    case Kind::Orientation: {
      std::optional<int64_t> i = IntegerAt(v, 0);
      if (!i || *i < 1 || *i > 8) return {};
      return CreateInteger(*i);
    }
    case Kind::Real: {
      std::optional<double> d = NumberAt(v, 0);
      return d && std::isfinite(*d) ? CreateReal(*d) : CFRef<CFTypeRef>();
    }
    case Kind::Text:
      return CreateText(v);
    case Kind::IntArray: {
      // Checked before the loop, so an oversized value costs no conversions.
      if (v.count() > kMaxArrayElements) return {};
      std::vector<int64_t> ints;
      if (IsXmp(v) || v.typeId() == Exiv2::asciiString) {
        for (const auto& n : AllNumbers(v)) {
          if (!n) return {};
          ints.push_back(std::llround(*n));
        }
      } else {
        for (long n = 0; n < v.count(); ++n) {
          std::optional<int64_t> i = IntegerAt(v, n);
          // An integer array with one unreadable element is dropped whole, unlike RealArray, which
          // puts 0 in its place.
          if (!i) return {};
          ints.push_back(*i);
        }
      }
      return CreateArray(ints, CreateInteger);
    }
    case Kind::RealArray: {
      auto numbers = AllNumbers(v);
      if (numbers.size() > static_cast<size_t>(kMaxArrayElements)) return {};
      // An unknown element (0/0, as lens specifications have for apertures
      // the lens does not report) reads as 0 to keep the positions.
      std::vector<double> reals;
      for (const auto& n : numbers) reals.push_back(n ? *n : 0.0);
      return CreateArray(reals, CreateReal);
    }
    case Kind::Version:
      return CreateVersion(v);
    case Kind::Comment:
      return CreateComment(v);
    case Kind::Degrees:
      return CreateDegrees(v);
    case Kind::ClockTime:
      return CreateClockTime(v);
    case Kind::TextList:
      return CreateTextList(v);
    case Kind::IptcDate:
      return CreateIptcDate(v);
    case Kind::IptcTime:
      return CreateIptcTime(v);
    case Kind::XmpDate:
      return CreateXmpDate(v);
  }
  return {};
}

std::optional<double> NumberOf(CFTypeRef value) {
  // A CFBoolean has its own type ID, so true and false are not taken as 1 and 0.
  if (value == nullptr || CFGetTypeID(value) != CFNumberGetTypeID()) return std::nullopt;
  double d = 0;
  if (!CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberFloat64Type, &d)) {
    // Lossy conversions still hand back the nearest value.
  }
  if (!std::isfinite(d)) return std::nullopt;
  return d;
}

std::optional<std::string> StringOf(CFTypeRef value) {
  if (value == nullptr || CFGetTypeID(value) != CFStringGetTypeID()) return std::nullopt;
  auto s = static_cast<CFStringRef>(value);
  CFIndex length = CFStringGetLength(s);
  // An upper bound on the UTF-8 size; `used` then gives the bytes really written and the string is
  // cut to that.
  CFIndex max = CFStringGetMaximumSizeForEncoding(length, kCFStringEncodingUTF8) + 1;
  std::string out(static_cast<size_t>(max), '\0');
  CFIndex used = 0;
  CFStringGetBytes(s, CFRangeMake(0, length), kCFStringEncodingUTF8, 0, false,
                   reinterpret_cast<UInt8*>(out.data()), max, &used);
  out.resize(static_cast<size_t>(used));
  return out;
}

std::optional<std::vector<std::string>> StringsOf(CFTypeRef value) {
  if (value == nullptr) return std::nullopt;
  std::vector<std::string> out;
  // Appends one element as text and reports whether it could; a string is tried before a number.
  auto one = [&out](CFTypeRef element) {
    if (auto s = StringOf(element)) {
      out.push_back(*s);
      return true;
    }
    if (auto d = NumberOf(element)) {
      char text[64];
      // Whole numbers below 1e15 fit a long long exactly and print without a point, so 5.0 gives
      // "5". Others get 17 significant digits, enough to read back the same double.
      if (*d == std::floor(*d) && std::fabs(*d) < 1e15) {
        std::snprintf(text, sizeof text, "%lld", static_cast<long long>(*d));
      } else {
        std::snprintf(text, sizeof text, "%.17g", *d);
      }
      out.push_back(text);
      return true;
    }
    return false;
  };
  if (CFGetTypeID(value) == CFArrayGetTypeID()) {
    auto array = static_cast<CFArrayRef>(value);
    for (CFIndex i = 0; i < CFArrayGetCount(array); ++i) {
      // One element of another type refuses the whole list. An empty array is accepted and gives
      // an empty list, which differs from nullopt.
      if (!one(CFArrayGetValueAtIndex(array, i))) return std::nullopt;
    }
    return out;
  }
  if (!one(value)) return std::nullopt;
  return out;
}

std::optional<std::vector<double>> NumbersOf(CFTypeRef value) {
  if (value == nullptr) return std::nullopt;
  std::vector<double> out;
  if (CFGetTypeID(value) == CFArrayGetTypeID()) {
    auto array = static_cast<CFArrayRef>(value);
    for (CFIndex i = 0; i < CFArrayGetCount(array); ++i) {
      std::optional<double> d = NumberOf(CFArrayGetValueAtIndex(array, i));
      if (!d) return std::nullopt;
      out.push_back(*d);
    }
    return out;
  }
  // A lone number is treated as a list of one, so callers handle both forms alike.
  std::optional<double> d = NumberOf(value);
  if (!d) return std::nullopt;
  out.push_back(*d);
  return out;
}

}  // namespace zekio::meta
