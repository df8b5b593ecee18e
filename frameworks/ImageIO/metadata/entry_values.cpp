/*
 * Turns the raw bytes of one Exif entry into a CF value of the requested kind. CreateCFValue
 * chooses by kind and entry type: Elements decodes numbers in the entry's byte order, text is cut
 * and trimmed from a view of the bytes, and pairs without a direct conversion fall to
 * ThroughExiv2. An empty result means that the entry has no usable value. Elements and the views
 * borrow the entry's data, so the entry must outlive them.
 */
#include "metadata/entry_values.h"

#include "metadata/exiv2_glue.h"
#include "metadata/values.h"

#include <cmath>
#include <optional>
#include <string_view>

namespace zekio::meta {
namespace {

using zek::CFRef;

// As in the exiv2 reader: arrays longer than this stay out.
constexpr uint32_t kMaxArrayElements = 4096;

enum : uint16_t {
  kByte = 1, kAscii = 2, kShort = 3, kLong = 4, kRational = 5, kSByte = 6, kUndefined = 7,
  kSShort = 8, kSLong = 9, kSRational = 10, kIfd = 13,
};

// UNDEFINED counts as an integer type here, so callers must rule out comment values themselves.
bool IsInteger(uint16_t type) {
  switch (type) {
    case kByte: case kShort: case kLong: case kSByte: case kUndefined: case kSShort: case kSLong: case kIfd:
      return true;
    default:
      return false;
  }
}

bool IsRational(uint16_t type) { return type == kRational || type == kSRational; }

class Elements {
 public:
  explicit Elements(const ExifEntry& e) : e_(e), size_(ExifTypeSize(e.type)) {}

  // An incomplete element at the end is not counted: 7 bytes of SHORT make 3 elements.
  uint32_t count() const { return static_cast<uint32_t>(e_.data.size() / size_); }

  // exiv2 holds BYTE, SBYTE and UNDEFINED as unsigned bytes, LONG exactly.
  int64_t Integer(uint32_t n) const {
    const uint8_t* p = e_.data.data() + static_cast<size_t>(n) * size_;
    // The signed types are narrowed before widening so that the sign survives: an SSHORT of 0xFFFE
    // gives -2, while a SHORT with the same bytes gives 65534.
    switch (e_.type) {
      case kShort: return ExifU16(p, e_.big_endian);
      case kSShort: return static_cast<int16_t>(ExifU16(p, e_.big_endian));
      case kLong: case kIfd: return ExifU32(p, e_.big_endian);
      case kSLong: return static_cast<int32_t>(ExifU32(p, e_.big_endian));
      default: return *p;
    }
  }

  // A number as exiv2's reader gives it: integers through a C long, as
  // its toLong does; rationals with a zero denominator are unknown.
  std::optional<double> Number(uint32_t n) const {
    if (IsRational(e_.type)) {
      const uint8_t* p = e_.data.data() + static_cast<size_t>(n) * size_;
      uint32_t num = ExifU32(p, e_.big_endian);
      uint32_t den = ExifU32(p + 4, e_.big_endian);
      if (den == 0) return std::nullopt;
      if (e_.type == kRational) return static_cast<double>(num) / den;
      // Both halves are signed, so 0xFFFFFFFB over 2 gives -2.5.
      return static_cast<double>(static_cast<int32_t>(num)) / static_cast<int32_t>(den);
    }
    // Where long has 32 bits, a LONG of 4294967295 becomes -1 here; with 64 bits it keeps its
    // value.
    return static_cast<double>(static_cast<long>(Integer(n)));
  }

  // Integer types skip the detour through double. Rationals round half away from zero, so 7/2
  // gives 4, and the size limit keeps llround within the range of int64_t.
  std::optional<int64_t> IntegerOrRounded(uint32_t n) const {
    if (IsInteger(e_.type)) return Integer(n);
    std::optional<double> d = Number(n);
    if (!d || !std::isfinite(*d) || std::fabs(*d) > 9.0e18) return std::nullopt;
    return static_cast<int64_t>(std::llround(*d));
  }

 private:
  const ExifEntry& e_;
  uint32_t size_;
};

CFRef<CFTypeRef> AsValue(CFRef<CFStringRef> s) { return CFRef<CFTypeRef>::Adopt(s.release()); }

CFRef<CFTypeRef> NewArray() {
  return CFRef<CFTypeRef>::Adopt(CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks));
}

// `array` must come from NewArray, since the cast restores the mutability that CFTypeRef hides.
// The array retains the value, so callers may pass a temporary.
void Append(CFTypeRef array, CFTypeRef value) {
  CFArrayAppendValue(static_cast<CFMutableArrayRef>(const_cast<void*>(array)), value);
}

std::string_view Bytes(const ExifEntry& e) {
  return {reinterpret_cast<const char*>(e.data.data()), e.data.size()};
}

// The exiv2 value of the entry's bytes, converted as the exiv2 reader does.
CFRef<CFTypeRef> ThroughExiv2(const ExifEntry& e, Kind kind, bool comment) {
  try {
    auto type = static_cast<Exiv2::TypeId>(e.type);
    // exiv2's comment type is chosen by hand, because the entry's own type number says UNDEFINED.
    if (comment && e.type == kUndefined) type = Exiv2::comment;
    std::unique_ptr<Exiv2::Value> value = NewValue(type);
    if (!value) return {};
    value->read(e.data.data(), static_cast<long>(e.data.size()), e.big_endian ? Exiv2::bigEndian : Exiv2::littleEndian);
    return CreateCFValue(*value, kind);
  } catch (...) {
    return {};
  }
}

// Degrees and clock times: at most three parts.
CFRef<CFTypeRef> FromParts(const Elements& el, Kind kind) {
  std::optional<double> parts[4];
  // The cap is one past the limit of three, so an entry of 10 numbers still arrives as more than
  // three.
  uint32_t n = el.count() > 4 ? 4 : el.count();
  for (uint32_t i = 0; i < n; ++i) parts[i] = el.Number(i);
  std::span<const std::optional<double>> numbers(parts, n);
  return kind == Kind::Degrees ? CreateDegreesOf(numbers) : CreateClockTimeOf(numbers);
}

}  // namespace

// In the switch, `break` hands the entry to exiv2, while returning an empty reference ends the
// matter with no value. Keep the two apart when adding a kind.
zek::CFRef<CFTypeRef> CreateCFValue(const ExifEntry& e, Kind kind, bool comment) {
  if (e.data.empty()) return {};
  const bool numeric = IsInteger(e.type) || IsRational(e.type);
  const bool plain_undefined = e.type == kUndefined && !comment;
  Elements el(e);
  switch (kind) {
    case Kind::Text:
      if (e.type == kAscii) {
        std::string_view text = Bytes(e);
        // ASCII text ends at the first NUL; without one, find gives npos and substr keeps the
        // whole text.
        text = text.substr(0, text.find('\0'));
        return AsValue(CreateTrimmedString(text));
      }
      if (plain_undefined) return AsValue(CreateTrimmedString(Bytes(e)));
      break;
    case Kind::Version:
      if (plain_undefined) return CreateVersionOfBytes(Bytes(e));
      break;
    case Kind::Int:
    case Kind::Orientation: {
      if (!numeric || (e.type == kUndefined && comment)) break;
      std::optional<int64_t> i = el.IntegerOrRounded(0);
      if (!i || (kind == Kind::Orientation && (*i < 1 || *i > 8))) return {};
      return CreateInteger(*i);
    }
    case Kind::Real: {
      if (!numeric || (e.type == kUndefined && comment)) break;
      std::optional<double> d = el.Number(0);
      return d && std::isfinite(*d) ? CreateReal(*d) : CFRef<CFTypeRef>();
    }
    case Kind::IntArray: {
      if (!numeric || (e.type == kUndefined && comment)) break;
      // An array over the limit is dropped whole rather than cut short.
      if (el.count() > kMaxArrayElements) return {};
      CFRef<CFTypeRef> array = NewArray();
      for (uint32_t n = 0; n < el.count(); ++n) {
        std::optional<int64_t> i = el.IntegerOrRounded(n);
        // One unknown element, such as 1/0, discards the whole integer array, unlike the real
        // array below.
        if (!i) return {};
        Append(array.get(), CreateInteger(*i).get());
      }
      return array;
    }
    case Kind::RealArray: {
      if (!numeric || (e.type == kUndefined && comment)) break;
      if (el.count() > kMaxArrayElements) return {};
      // An unknown element reads as 0 to keep the positions.
      CFRef<CFTypeRef> array = NewArray();
      for (uint32_t n = 0; n < el.count(); ++n) {
        std::optional<double> d = el.Number(n);
        Append(array.get(), CreateReal(d ? *d : 0.0).get());
      }
      return array;
    }
    case Kind::Degrees:
    case Kind::ClockTime:
      if (!numeric || (e.type == kUndefined && comment)) break;
      return FromParts(el, kind);
    default:
      break;
  }
  return ThroughExiv2(e, kind, comment);
}

}  // namespace zekio::meta
