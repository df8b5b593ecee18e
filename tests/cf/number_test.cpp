// CFNumber: stored types and byte sizes, conversions, equality across types.
#include "leak_check.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Checks how CFNumber stores a value, converts it on reading, and compares it with numbers of
// other types. Two tests are driven by tables: one maps each creation type to its stored type and
// size, the other gives the result and the exactness of a conversion. The remaining tests cover
// equality, hashing and ordering across types, then the boolean and infinity constants. Numbers
// are mostly made through one helper template, which hands them over already adopted by a CFRef.
class NumberTest : public LeakCheckedTest {};

// Word-size specific: long, CFIndex and NSInteger are one machine word, and
// CGFloat is double on a 64-bit build and float on a 32-bit one.
constexpr bool k64Bit = sizeof(void*) == 8;
constexpr CFNumberType kWordInteger = k64Bit ? kCFNumberSInt64Type : kCFNumberSInt32Type;
constexpr CFNumberType kWordFloat = k64Bit ? kCFNumberFloat64Type : kCFNumberFloat32Type;
constexpr CFIndex kWordSize = sizeof(void*);

TEST_F(NumberTest, EveryTypeHasThisABIsStoredTypeAndByteSize) {
  struct Case {
    CFNumberType made_as;
    CFNumberType stored;
    CFIndex size;
    bool is_float;
  };
  // The first six rows are types that store as themselves. The other ten are C and framework names
  // that come back as one of those six, so the type read from a number need not be the type it was
  // made with.
  const Case cases[] = {
      {kCFNumberSInt8Type, kCFNumberSInt8Type, 1, false},     {kCFNumberSInt16Type, kCFNumberSInt16Type, 2, false},
      {kCFNumberSInt32Type, kCFNumberSInt32Type, 4, false},   {kCFNumberSInt64Type, kCFNumberSInt64Type, 8, false},
      {kCFNumberFloat32Type, kCFNumberFloat32Type, 4, true},  {kCFNumberFloat64Type, kCFNumberFloat64Type, 8, true},
      {kCFNumberCharType, kCFNumberSInt8Type, 1, false},      {kCFNumberShortType, kCFNumberSInt16Type, 2, false},
      {kCFNumberIntType, kCFNumberSInt32Type, 4, false},      {kCFNumberLongType, kWordInteger, kWordSize, false},
      {kCFNumberLongLongType, kCFNumberSInt64Type, 8, false}, {kCFNumberFloatType, kCFNumberFloat32Type, 4, true},
      {kCFNumberDoubleType, kCFNumberFloat64Type, 8, true},   {kCFNumberCFIndexType, kWordInteger, kWordSize, false},
      {kCFNumberNSIntegerType, kWordInteger, kWordSize, false}, {kCFNumberCGFloatType, kWordFloat, kWordSize, true},
  };
  // Ties the table to the type list: if the highest type number changes and the rows do not, the
  // build stops.
  static_assert(std::size(cases) == kCFNumberMaxType);
  for (const Case& c : cases) {
    // Eight bytes cover the widest type, and all bits clear mean zero in the integer and the
    // floating types alike, so one buffer serves each row.
    UInt8 zero[8] = {};
    auto n = CFRef<CFNumberRef>::Adopt(CFNumberCreate(nullptr, c.made_as, zero));
    ASSERT_TRUE(n) << c.made_as;
    EXPECT_EQ(CFNumberGetType(n.get()), c.stored) << c.made_as;
    EXPECT_EQ(CFNumberGetByteSize(n.get()), c.size) << c.made_as;
    EXPECT_EQ(static_cast<bool>(CFNumberIsFloatType(n.get())), c.is_float) << c.made_as;
  }
  // The valid type numbers run from 1 to 16, so 0 and 17 test both edges. The text only supplies
  // eight readable bytes, so the type is the sole reason to fail.
  EXPECT_FALSE(CFNumberCreate(nullptr, 0, "12345678"));
  EXPECT_FALSE(CFNumberCreate(nullptr, 17, "12345678"));
  EXPECT_FALSE(CFNumberCreate(nullptr, kCFNumberIntType, nullptr));
}

// The library reads the value through an untyped pointer and takes its size from the type number,
// so T must match that type in width and kind. Callers name T because a literal such as -128 would
// otherwise be deduced as int. The address is that of the parameter and is good only during the
// call.
template <typename T>
CFRef<CFNumberRef> Make(CFNumberType type, T value) {
  return CFRef<CFNumberRef>::Adopt(CFNumberCreate(nullptr, type, &value));
}

TEST_F(NumberTest, GetValueConvertsAndReportsLoss) {
  struct Case {
    const char* what;
    // The table owns its numbers through CFRef, so they live until the end of the test.
    CFRef<CFNumberRef> number;
    CFNumberType read_as;
    bool exact;
    double value;  // what lands in the out value (read as a double)
  };
  // A narrowing integer read keeps the low bits: 300 is 0x12C, whose low byte 0x2C is 44. A double
  // that is too large for the integer is clamped to the nearest limit instead, and NaN gives 0.
  // The inexact integers are one past the range in which a floating type holds each integer: 2^24
  // + 1 for a float and 2^53 + 1 for a double.
  const Case cases[] = {
      {"SInt32 to SInt8 in range", Make<SInt32>(kCFNumberSInt32Type, -128), kCFNumberSInt8Type, true, -128},
      {"SInt32 to SInt8 out of range", Make<SInt32>(kCFNumberSInt32Type, 300), kCFNumberSInt8Type, false, 44},
      {"SInt64 to SInt32 out of range", Make<SInt64>(kCFNumberSInt64Type, SInt64{1} << 40), kCFNumberSInt32Type, false, 0},
      // A long is a 32-bit read on a 32-bit build: 2^40 does not fit, its low word (0) lands.
      {"SInt64 to Long", Make<SInt64>(kCFNumberSInt64Type, SInt64{1} << 40), kCFNumberLongType, k64Bit,
       k64Bit ? 1099511627776.0 : 0},
      {"SInt32 to Long", Make<SInt32>(kCFNumberSInt32Type, -5), kCFNumberLongType, true, -5},
      {"SInt32 to Double", Make<SInt32>(kCFNumberSInt32Type, 7), kCFNumberDoubleType, true, 7},
      {"SInt64 to Double inexact", Make<SInt64>(kCFNumberSInt64Type, (SInt64{1} << 53) + 1), kCFNumberDoubleType, false,
       9007199254740992.0},
      {"SInt32 to Float32 inexact", Make<SInt32>(kCFNumberSInt32Type, 16777217), kCFNumberFloat32Type, false, 16777216},
      {"Double 2.0 to SInt32", Make<double>(kCFNumberFloat64Type, 2.0), kCFNumberSInt32Type, true, 2},
      {"Double 2.5 to SInt32 truncates", Make<double>(kCFNumberFloat64Type, 2.5), kCFNumberSInt32Type, false, 2},
      {"Double -2.5 to SInt32 truncates", Make<double>(kCFNumberFloat64Type, -2.5), kCFNumberSInt32Type, false, -2},
      {"Double 1e10 to SInt32 clamps", Make<double>(kCFNumberFloat64Type, 1e10), kCFNumberSInt32Type, false, 2147483647},
      {"Double NaN to SInt32", Make<double>(kCFNumberFloat64Type, NAN), kCFNumberSInt32Type, false, 0},
      {"Double 0.1 to Float32 inexact", Make<double>(kCFNumberFloat64Type, 0.1), kCFNumberFloat32Type, false,
       static_cast<double>(0.1f)},
      {"Double 0.5 to Float32", Make<double>(kCFNumberFloat64Type, 0.5), kCFNumberFloat32Type, true, 0.5},
      {"Float32 0.5 to Double", Make<float>(kCFNumberFloat32Type, 0.5f), kCFNumberDoubleType, true, 0.5},
      {"Float32 to SInt64", Make<float>(kCFNumberFloat32Type, 3.0f), kCFNumberLongLongType, true, 3},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(c.number) << c.what;
    UInt8 out[8] = {};
    // A false result means that the value was changed, not that nothing was written. That is why
    // the out value is checked in both cases.
    EXPECT_EQ(static_cast<bool>(CFNumberGetValue(c.number.get(), c.read_as, out)), c.exact) << c.what;
    double got = 0;
    // The bytes must be read back as the type that was asked for. The default branch takes eight
    // bytes as a double, which fits the one type left over in the table. A row with a new read
    // type needs a branch of its own.
    switch (c.read_as) {
      case kCFNumberSInt8Type: got = *reinterpret_cast<SInt8*>(out); break;
      case kCFNumberSInt32Type: got = *reinterpret_cast<SInt32*>(out); break;
      case kCFNumberLongType: got = static_cast<double>(*reinterpret_cast<long*>(out)); break;
      case kCFNumberLongLongType: got = static_cast<double>(*reinterpret_cast<SInt64*>(out)); break;
      case kCFNumberFloat32Type: got = *reinterpret_cast<float*>(out); break;
      default: std::memcpy(&got, out, sizeof got); break;
    }
    EXPECT_EQ(got, c.value) << c.what;
  }
}

TEST_F(NumberTest, EqualValuesOfDifferentTypesCompareAndHashEqual) {
  auto i8 = Make<SInt8>(kCFNumberSInt8Type, 1);
  auto i32 = Make<SInt32>(kCFNumberSInt32Type, 1);
  auto i64 = Make<SInt64>(kCFNumberSInt64Type, 1);
  auto f64 = Make<double>(kCFNumberFloat64Type, 1.0);
  auto f32 = Make<float>(kCFNumberFloat32Type, 1.0f);
  const CFNumberRef ones[] = {i8.get(), i32.get(), i64.get(), f64.get(), f32.get()};
  for (CFNumberRef a : ones) {
    for (CFNumberRef b : ones) {
      EXPECT_TRUE(CFEqual(a, b));
      // Equal keys must have equal hashes, or the dictionary lookups at the end of this test could
      // miss.
      EXPECT_EQ(CFHash(a), CFHash(b));
      EXPECT_EQ(CFNumberCompare(a, b, nullptr), kCFCompareEqualTo);
    }
  }
  auto fraction = Make<double>(kCFNumberFloat64Type, 1.5);
  // Cutting 1.5 down to an integer before comparing would make these two equal.
  EXPECT_FALSE(CFEqual(i32.get(), fraction.get()));
  EXPECT_EQ(CFNumberCompare(i32.get(), fraction.get(), nullptr), kCFCompareLessThan);
  // 2^53 + 1 and 2^53 differ, although a double cannot tell them apart.
  auto big = Make<SInt64>(kCFNumberSInt64Type, (SInt64{1} << 53) + 1);
  auto big_double = Make<double>(kCFNumberFloat64Type, 9007199254740992.0);
  // Converting the integer to a double would round 9007199254740993 to 9007199254740992 and lose
  // the difference, so the comparison has to be exact.
  EXPECT_FALSE(CFEqual(big.get(), big_double.get()));
  EXPECT_EQ(CFNumberCompare(big.get(), big_double.get(), nullptr), kCFCompareGreaterThan);
  // As objects two NaNs are equal, although the floating-point comparison of NaN with itself is
  // false.
  EXPECT_TRUE(CFEqual(kCFNumberNaN, Make<double>(kCFNumberFloat64Type, NAN).get()));
  // A dictionary keyed by SInt32 1 finds SInt64 1.
  auto dict = CFRef<CFMutableDictionaryRef>::Adopt(
      CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
  CFDictionarySetValue(dict.get(), i32.get(), CFSTR("one"));
  // This compares pointers: the dictionary hands back the stored object, and equal CFSTR literals
  // in one source file are the same constant.
  EXPECT_EQ(CFDictionaryGetValue(dict.get(), i64.get()), CFSTR("one"));
  EXPECT_EQ(CFDictionaryGetValue(dict.get(), f64.get()), CFSTR("one"));
}

TEST_F(NumberTest, BooleansAreTwoConstantsDistinctFromNumbers) {
  EXPECT_TRUE(CFBooleanGetValue(kCFBooleanTrue));
  EXPECT_FALSE(CFBooleanGetValue(kCFBooleanFalse));
  // True and 1 must stay apart, so a boolean key and a number key cannot meet in one dictionary.
  EXPECT_FALSE(CFEqual(kCFBooleanTrue, Make<SInt32>(kCFNumberSInt32Type, 1).get()));
  EXPECT_NE(CFGetTypeID(kCFBooleanTrue), CFNumberGetTypeID());
  double inf = 0;
  EXPECT_TRUE(CFNumberGetValue(kCFNumberPositiveInfinity, kCFNumberDoubleType, &inf));
  // The sign is tested separately because isinf is also true for negative infinity.
  EXPECT_TRUE(std::isinf(inf) && inf > 0);
}

}  // namespace
