/*
 * Reads single entries of a maker's directory and turns their values into CF objects. Entry
 * resolves where a value lies and rejects what does not fit, so CreateValue may index the span by
 * the entry's count without further checks. Numbers go through U16 and U32, which apply the byte
 * order and give 0 outside the buffer.
 */
#include "metadata/makernotes/maker_ifd.h"

#include <ZEK/CFRef.h>

#include <cstring>
#include <limits>
#include <string_view>
#include <vector>

namespace zekio::meta::makers {
namespace {

// Bytes per value of each TIFF field type (0: unknown type).
size_t TypeSize(uint16_t type) {
  switch (type) {
    case 1: case 2: case 6: case 7: return 1;  // BYTE ASCII SBYTE UNDEFINED
    case 3: case 8: return 2;                  // SHORT SSHORT
    case 4: case 9: case 11: case 13: return 4;  // LONG SLONG FLOAT IFD
    case 5: case 10: case 12: return 8;        // RATIONAL SRATIONAL DOUBLE
    default: return 0;
  }
}

// Arrays longer than this stay bytes: a user reads a value, not a table.
constexpr uint32_t kMaxArray = 256;

// The smallest CFNumber type that holds the value is used: an unsigned LONG of 4000000000 exceeds
// the 32-bit signed range and is made as a 64-bit number.
CFNumberRef NumberOf(int64_t v) {
  if (v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max()) {
    const int32_t small = static_cast<int32_t>(v);
    return CFNumberCreate(nullptr, kCFNumberSInt32Type, &small);
  }
  return CFNumberCreate(nullptr, kCFNumberSInt64Type, &v);
}

CFNumberRef NumberOf(double v) { return CFNumberCreate(nullptr, kCFNumberFloat64Type, &v); }

}  // namespace

uint32_t MakerIfd::U16(size_t at) const noexcept {
  // Testing at against the size first keeps the subtraction from wrapping.
  if (at > bytes_.size() || bytes_.size() - at < 2) return 0;
  const uint8_t* p = bytes_.data() + at;
  return order_ == ByteOrder::Little ? uint32_t{p[0]} | uint32_t{p[1]} << 8 : uint32_t{p[0]} << 8 | uint32_t{p[1]};
}

uint32_t MakerIfd::U32(size_t at) const noexcept {
  if (at > bytes_.size() || bytes_.size() - at < 4) return 0;
  const uint8_t* p = bytes_.data() + at;
  return order_ == ByteOrder::Little
             ? uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24
             : uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

bool MakerIfd::Entry(size_t at, IfdEntry* out) const noexcept {
  out->tag = static_cast<uint16_t>(U16(at));
  out->type = static_cast<uint16_t>(U16(at + 2));
  out->count = U32(at + 4);
  const size_t size = TypeSize(out->type);
  // Dividing the buffer size bounds the count, so the multiplication below cannot overflow.
  if (size == 0 || out->count == 0 || out->count > bytes_.size() / size) return false;
  const size_t length = size * out->count;
  size_t start = at + 8;
  // Up to four bytes sit in the entry itself: two SHORTs do, while five take 10 bytes and the
  // field holds their offset from base_.
  if (length > 4) {
    start = base_ + size_t{U32(at + 8)};
    // A start below base_ means the addition wrapped around.
    if (start < base_ || start > bytes_.size() || bytes_.size() - start < length) return false;
  }
  out->value = bytes_.subspan(start, length);
  return true;
}

CFTypeRef MakerIfd::CreateValue(const IfdEntry& e) const noexcept {
  try {
    // A second reader over the value alone, in the same byte order, so that element positions
    // count from the value's first byte.
    const MakerIfd value(e.value, 0, 0, order_);
    auto element = [&](uint32_t i) -> CFNumberRef {
      switch (e.type) {
        case 1: case 7: return NumberOf(int64_t{e.value[i]});
        case 6: return NumberOf(int64_t{static_cast<int8_t>(e.value[i])});
        case 3: return NumberOf(int64_t{value.U16(2 * size_t{i})});
        case 8: return NumberOf(int64_t{static_cast<int16_t>(value.U16(2 * size_t{i}))});
        case 4: case 13: return NumberOf(int64_t{value.U32(4 * size_t{i})});
        case 9: return NumberOf(int64_t{static_cast<int32_t>(value.U32(4 * size_t{i}))});
        case 5: case 10: {
          const uint32_t n = value.U32(8 * size_t{i}), d = value.U32(8 * size_t{i} + 4);
          // A rational over zero has no number: alone it makes the whole value null, in an array
          // it is left out.
          if (d == 0) return nullptr;
          return e.type == 5 ? NumberOf(double(n) / double(d))
                             : NumberOf(double(static_cast<int32_t>(n)) / double(static_cast<int32_t>(d)));
        }
        case 11: {
          const uint32_t bits = value.U32(4 * size_t{i});
          float f;
          std::memcpy(&f, &bits, sizeof f);
          return NumberOf(double{f});
        }
        case 12: {
          const uint64_t bits = uint64_t{value.U32(8 * size_t{i})} << 32 | value.U32(8 * size_t{i} + 4);
          // U32 orders the bytes within each half, but in little-endian data the low half comes
          // first. For 1.0 the halves read 0 and 0x3FF00000, and swapping them gives
          // 0x3FF0000000000000.
          const uint64_t ordered = order_ == ByteOrder::Big ? bits : (bits << 32 | bits >> 32);
          double d;
          std::memcpy(&d, &ordered, sizeof d);
          return NumberOf(d);
        }
        default: return nullptr;
      }
    };
    if (e.type == 2) {
      std::string_view text(reinterpret_cast<const char*>(e.value.data()), e.value.size());
      // Text ends at the first NUL, or at the value's end when there is none; padding spaces are
      // then cut.
      text = text.substr(0, text.find('\0'));
      while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
      return CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8*>(text.data()),
                                     static_cast<CFIndex>(text.size()), kCFStringEncodingUTF8, false);
    }
    if (e.type == 7) {
      auto data = zek::CFRef<CFDataRef>::Adopt(
          CFDataCreate(nullptr, e.value.data(), static_cast<CFIndex>(e.value.size())));
      // A property list that does not parse falls through and is returned as plain bytes.
      if (data && e.value.size() > 8 && std::memcmp(e.value.data(), "bplist00", 8) == 0) {
        if (CFPropertyListRef list =
                CFPropertyListCreateWithData(nullptr, data.get(), kCFPropertyListImmutable, nullptr, nullptr)) {
          return list;
        }
      }
      // A single UNDEFINED byte goes on to become a number, like a BYTE.
      if (e.count > 1) return data.release();
    }
    if (e.count == 1) return element(0);
    // 256 elements still make an array, 257 become data, whose bytes stay in the file's order.
    if (e.count > kMaxArray) {
      return CFDataCreate(nullptr, e.value.data(), static_cast<CFIndex>(e.value.size()));
    }
    auto array = zek::CFRef<CFMutableArrayRef>::Adopt(CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks));
    if (!array) return nullptr;
    for (uint32_t i = 0; i < e.count; ++i) {
      auto n = zek::CFRef<CFNumberRef>::Adopt(element(i));
      // Elements without a number are skipped, so the array may be shorter than the entry's count.
      if (n) CFArrayAppendValue(array.get(), n.get());
    }
    return array.release();
  } catch (...) {
    return nullptr;
  }
}

}  // namespace zekio::meta::makers
