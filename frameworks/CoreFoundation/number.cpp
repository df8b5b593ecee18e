// CFNumber and CFBoolean.
//
// A number keeps its value in the canonical type for the type it was made
// with (kCFNumberIntType is stored as SInt32, kCFNumberLongType as SInt64
// on this ABI, kCFNumberCGFloatType as Float64 ...); CFNumberGetType and
// CFNumberGetByteSize report that stored type. Equal values compare and
// hash equal whatever their types, so SInt32 1 finds SInt64 1 in a
// dictionary.
#include "cf_internal.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

using namespace zek::cf;

struct ZEKCFNumber : Object {
  ZEKCFNumber() = default;
  constexpr ZEKCFNumber(CFNumberType t, double v) : Object(kNumberType, 0), type(t), d(v) {}
  bool IsFloat() const { return type == kCFNumberFloat32Type || type == kCFNumberFloat64Type; }

  CFNumberType type = kCFNumberSInt32Type;  // always one of the SIntN / FloatN types
  int64_t i = 0;                            // integer types
  double d = 0;                             // float types (a Float32 value is exact in a double)
};

struct ZEKCFBoolean : Object {
  constexpr explicit ZEKCFBoolean(bool v) : Object(kBooleanType, 0), value(v) {}
  bool value;
};

namespace {

constinit ZEKCFNumber gPositiveInfinity{kCFNumberFloat64Type, std::numeric_limits<double>::infinity()};
constinit ZEKCFNumber gNegativeInfinity{kCFNumberFloat64Type, -std::numeric_limits<double>::infinity()};
constinit ZEKCFNumber gNaN{kCFNumberFloat64Type, std::numeric_limits<double>::quiet_NaN()};
constinit ZEKCFBoolean gTrue{true};
constinit ZEKCFBoolean gFalse{false};

struct TypeInfo {
  CFNumberType canonical;
  CFIndex size;
  bool is_float;
};

// The integer type of a C type's width, and the platform's word-sized types:
// long, CFIndex and NSInteger are one machine word, CGFloat is double on a
// 64-bit machine and float on a 32-bit one.
template <typename T>
constexpr TypeInfo IntegerOfWidth() {
  return {sizeof(T) == 8 ? kCFNumberSInt64Type : kCFNumberSInt32Type, sizeof(T), false};
}
constexpr TypeInfo kWordFloat = sizeof(void*) == 8 ? TypeInfo{kCFNumberFloat64Type, 8, true}
                                                   : TypeInfo{kCFNumberFloat32Type, 4, true};

// Indexed by CFNumberType 1..16; sizes are this build's.
constexpr TypeInfo kTypes[] = {
    {0, 0, false},
    {kCFNumberSInt8Type, 1, false},     // SInt8
    {kCFNumberSInt16Type, 2, false},    // SInt16
    {kCFNumberSInt32Type, 4, false},    // SInt32
    {kCFNumberSInt64Type, 8, false},    // SInt64
    {kCFNumberFloat32Type, 4, true},    // Float32
    {kCFNumberFloat64Type, 8, true},    // Float64
    {kCFNumberSInt8Type, 1, false},     // char
    {kCFNumberSInt16Type, 2, false},    // short
    {kCFNumberSInt32Type, 4, false},    // int
    IntegerOfWidth<long>(),             // long
    {kCFNumberSInt64Type, 8, false},    // long long
    {kCFNumberFloat32Type, 4, true},    // float
    {kCFNumberFloat64Type, 8, true},    // double
    IntegerOfWidth<CFIndex>(),          // CFIndex
    IntegerOfWidth<long>(),             // NSInteger
    kWordFloat,                         // CGFloat
};
static_assert(sizeof(long) == sizeof(void*) && sizeof(CFIndex) == sizeof(void*) && sizeof(double) == 8,
              "word-sized types are one machine word");

bool KnownType(CFNumberType t) { return t >= 1 && t <= kCFNumberMaxType; }

template <typename T>
bool StoreInteger(int64_t v, void* out) {
  T t = static_cast<T>(v);
  std::memcpy(out, &t, sizeof t);
  return v >= std::numeric_limits<T>::min() && v <= std::numeric_limits<T>::max();
}

// A double to an integer type: truncated toward zero, clamped to the range;
// exact only for an integral value inside the range.
template <typename T>
bool StoreIntegerFromDouble(double v, void* out) {
  T t;
  bool exact;
  if (std::isnan(v)) {
    t = 0;
    exact = false;
  } else if (v <= static_cast<double>(std::numeric_limits<T>::min())) {
    t = std::numeric_limits<T>::min();
    exact = v == static_cast<double>(std::numeric_limits<T>::min());
  } else if (v >= static_cast<double>(std::numeric_limits<T>::max())) {
    t = std::numeric_limits<T>::max();
    // 2^63 rounds the SInt64 maximum up: only a value below it is exact.
    exact = static_cast<long double>(v) == static_cast<long double>(std::numeric_limits<T>::max());
  } else {
    t = static_cast<T>(v);
    exact = static_cast<double>(t) == v;
  }
  std::memcpy(out, &t, sizeof t);
  return exact;
}

bool StoreValue(const ZEKCFNumber* n, CFNumberType canonical, void* out) {
  if (!n->IsFloat()) {
    int64_t v = n->i;
    switch (canonical) {
      case kCFNumberSInt8Type: return StoreInteger<int8_t>(v, out);
      case kCFNumberSInt16Type: return StoreInteger<int16_t>(v, out);
      case kCFNumberSInt32Type: return StoreInteger<int32_t>(v, out);
      case kCFNumberSInt64Type: return StoreInteger<int64_t>(v, out);
      case kCFNumberFloat32Type: {
        float f = static_cast<float>(v);
        std::memcpy(out, &f, sizeof f);
        return static_cast<long double>(f) == static_cast<long double>(v);
      }
      case kCFNumberFloat64Type: {
        double d = static_cast<double>(v);
        std::memcpy(out, &d, sizeof d);
        return static_cast<long double>(d) == static_cast<long double>(v);
      }
      default: return false;
    }
  }
  double v = n->d;
  switch (canonical) {
    case kCFNumberSInt8Type: return StoreIntegerFromDouble<int8_t>(v, out);
    case kCFNumberSInt16Type: return StoreIntegerFromDouble<int16_t>(v, out);
    case kCFNumberSInt32Type: return StoreIntegerFromDouble<int32_t>(v, out);
    case kCFNumberSInt64Type: return StoreIntegerFromDouble<int64_t>(v, out);
    case kCFNumberFloat32Type: {
      float f = static_cast<float>(v);
      std::memcpy(out, &f, sizeof f);
      return std::isnan(v) || static_cast<double>(f) == v;
    }
    case kCFNumberFloat64Type:
      std::memcpy(out, &v, sizeof v);
      return true;
    default: return false;
  }
}

// Exact ordering of two numbers of any types; NaN sorts below everything
// and equals NaN. long double holds every SInt64 and every double exactly.
CFComparisonResult CompareNumbers(const ZEKCFNumber* a, const ZEKCFNumber* b) {
  long double x = a->IsFloat() ? static_cast<long double>(a->d) : static_cast<long double>(a->i);
  long double y = b->IsFloat() ? static_cast<long double>(b->d) : static_cast<long double>(b->i);
  bool xn = std::isnan(x), yn = std::isnan(y);
  if (xn || yn) return xn && yn ? kCFCompareEqualTo : (xn ? kCFCompareLessThan : kCFCompareGreaterThan);
  if (x < y) return kCFCompareLessThan;
  return x > y ? kCFCompareGreaterThan : kCFCompareEqualTo;
}

Boolean NumberEqual(CFTypeRef a, CFTypeRef b) {
  return CompareNumbers(static_cast<const ZEKCFNumber*>(a), static_cast<const ZEKCFNumber*>(b)) == kCFCompareEqualTo;
}

CFHashCode NumberHash(CFTypeRef cf) {
  auto n = static_cast<const ZEKCFNumber*>(cf);
  if (!n->IsFloat()) return MixHash(static_cast<uint64_t>(n->i));
  double d = n->d;
  if (std::isnan(d)) return 0x7ff8;
  // An integral value hashes as the integer it equals.
  if (d == std::trunc(d) && d >= -9223372036854775808.0 && d < 9223372036854775808.0)
    return MixHash(static_cast<uint64_t>(static_cast<int64_t>(d)));
  uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  return MixHash(bits);
}

std::string FormatDouble(double d, bool single) {
  if (std::isnan(d)) return "nan";
  if (std::isinf(d)) return d > 0 ? "+infinity" : "-infinity";
  char text[64];
  // The shortest text that reads back as the same value.
  for (int precision = single ? 6 : 15; precision <= 17; ++precision) {
    std::snprintf(text, sizeof text, "%.*g", precision, d);
    if (single ? std::strtof(text, nullptr) == static_cast<float>(d) : std::strtod(text, nullptr) == d) break;
  }
  return text;
}

CFStringRef NumberDescription(CFTypeRef cf) {
  auto n = static_cast<const ZEKCFNumber*>(cf);
  if (!n->IsFloat()) return CreateStringFromUTF8(std::to_string(n->i));
  return CreateStringFromUTF8(FormatDouble(n->d, n->type == kCFNumberFloat32Type));
}

Boolean BooleanEqual(CFTypeRef a, CFTypeRef b) {
  return static_cast<const ZEKCFBoolean*>(a)->value == static_cast<const ZEKCFBoolean*>(b)->value;
}
CFHashCode BooleanHash(CFTypeRef cf) { return static_cast<const ZEKCFBoolean*>(cf)->value ? 1 : 0; }
CFStringRef BooleanDescription(CFTypeRef cf) {
  // A Copy result: the constant string is handed out with a retain of its own.
  return static_cast<CFStringRef>(CFRetain(static_cast<const ZEKCFBoolean*>(cf)->value ? CFSTR("true") : CFSTR("false")));
}

const ZEKCFNumber* AsNumber(CFNumberRef n) { return IsKind(n, kNumberType) ? n : nullptr; }

}  // namespace

const ClassDescriptor zek::cf::kNumberClass = {"CFNumber", &Destroy<ZEKCFNumber>, &NumberEqual, &NumberHash,
                                               &NumberDescription};
const ClassDescriptor zek::cf::kBooleanClass = {"CFBoolean", nullptr, &BooleanEqual, &BooleanHash,
                                                &BooleanDescription};

const CFNumberRef kCFNumberPositiveInfinity = &gPositiveInfinity;
const CFNumberRef kCFNumberNegativeInfinity = &gNegativeInfinity;
const CFNumberRef kCFNumberNaN = &gNaN;
const CFBooleanRef kCFBooleanTrue = &gTrue;
const CFBooleanRef kCFBooleanFalse = &gFalse;

CFTypeID CFBooleanGetTypeID(void) { return kBooleanType; }
Boolean CFBooleanGetValue(CFBooleanRef boolean) { return IsKind(boolean, kBooleanType) && boolean->value; }

CFTypeID CFNumberGetTypeID(void) { return kNumberType; }

CFNumberRef CFNumberCreate(CFAllocatorRef, CFNumberType the_type, const void* value_ptr) {
  if (!KnownType(the_type) || value_ptr == nullptr) return nullptr;
  const TypeInfo& info = kTypes[the_type];
  ZEKCFNumber* n = Create<ZEKCFNumber>(kNumberType);
  if (n == nullptr) return nullptr;
  n->type = info.canonical;
  switch (info.canonical) {
    case kCFNumberSInt8Type: { int8_t v; std::memcpy(&v, value_ptr, 1); n->i = v; break; }
    case kCFNumberSInt16Type: { int16_t v; std::memcpy(&v, value_ptr, 2); n->i = v; break; }
    case kCFNumberSInt32Type: { int32_t v; std::memcpy(&v, value_ptr, 4); n->i = v; break; }
    case kCFNumberSInt64Type: { int64_t v; std::memcpy(&v, value_ptr, 8); n->i = v; break; }
    case kCFNumberFloat32Type: { float v; std::memcpy(&v, value_ptr, 4); n->d = v; break; }
    default: { double v; std::memcpy(&v, value_ptr, 8); n->d = v; break; }
  }
  return n;
}

CFNumberType CFNumberGetType(CFNumberRef number) {
  auto n = AsNumber(number);
  return n != nullptr ? n->type : 0;
}

CFIndex CFNumberGetByteSize(CFNumberRef number) {
  auto n = AsNumber(number);
  return n != nullptr ? kTypes[n->type].size : 0;
}

Boolean CFNumberIsFloatType(CFNumberRef number) {
  auto n = AsNumber(number);
  return n != nullptr && n->IsFloat();
}

Boolean CFNumberGetValue(CFNumberRef number, CFNumberType the_type, void* value_ptr) {
  auto n = AsNumber(number);
  if (n == nullptr || !KnownType(the_type) || value_ptr == nullptr) return false;
  return StoreValue(n, kTypes[the_type].canonical, value_ptr);
}

CFComparisonResult CFNumberCompare(CFNumberRef number, CFNumberRef other_number, void*) {
  auto a = AsNumber(number), b = AsNumber(other_number);
  if (a == nullptr || b == nullptr) return a == b ? kCFCompareEqualTo : (a == nullptr ? kCFCompareLessThan : kCFCompareGreaterThan);
  return CompareNumbers(a, b);
}
