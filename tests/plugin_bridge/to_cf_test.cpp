// Host values to CoreFoundation values.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "bridge/to_cf.h"
#include "bridge_fixture.h"

namespace {

using zekrt::Value;

// Drives the bridge's conversion from host values to CoreFoundation. Each test starts a simulated
// host, builds a host value through rt(), converts it with Convert or NewCFDictionary, and
// inspects the type, value and identity of the result. The path taken inside the bridge is seen
// only through ServiceCalls, so a test that counts calls resets the counters after its setup, or
// knows that the count runs from the start of the host. Services are taken away and faults set in
// a HostConfig before StartHost, to force the fallbacks. Dictionary walks also share the global
// LastDictionary, which must be null again when a walk ends.
class ToCFTest : public BridgeTest {
 protected:
  CFRef<CFTypeRef> Convert(const zekrt::ObjectRef& variant) {
    // CopyVariantAsCFType hands over a reference that the caller owns, so it is adopted, not
    // retained again. A nil result becomes an empty CFRef, which the tests check as false.
    return CFRef<CFTypeRef>::Adopt(CopyVariantAsCFType(variant.get()));
  }
};

// T and type must name the same storage, for example int32_t with kCFNumberSInt32Type, because the
// address of value is passed on untyped.
template <typename T>
T NumberValue(CFTypeRef number, CFNumberType type) {
  T value{};
  // EXPECT, not ASSERT: a fatal assertion can only stand in a function returning void. After a
  // failure the function goes on and still returns a value.
  EXPECT_EQ(CFGetTypeID(number), CFNumberGetTypeID());
  // CFNumberGetValue converts between number kinds and returns false when the conversion loses
  // data, so a lossy read fails here even before the caller compares.
  EXPECT_TRUE(CFNumberGetValue(static_cast<CFNumberRef>(number), type, &value));
  return value;
}

TEST_F(ToCFTest, ScalarsBecomeNumbersOfTheirOwnStorageType) {
  StartHost();
  struct Case {
    const char* name;
    zekrt::ObjectRef variant;
    CFNumberType type;
    double value;
  };
  // 1 << 40 is 1099511627776, whose low 32 bits are zero, so a cut to 32 bits would show as 0. The
  // fractions 0.5, 72.25 and 1.5 are exact in binary, which lets the test compare with plain
  // equality. Currency has no storage kind of its own here and is expected as a 64-bit float.
  Case cases[] = {
      {"Int32", rt().MakeVariant(Value::Int32(-7)), kCFNumberSInt32Type, -7},
      {"Int64", rt().MakeVariant(Value::Int64(1LL << 40)), kCFNumberSInt64Type, 1099511627776.0},
      {"Single", rt().MakeVariant(Value::Single(0.5f)), kCFNumberFloat32Type, 0.5},
      {"Double", rt().MakeVariant(Value::Double(72.25)), kCFNumberFloat64Type, 72.25},
      {"Currency", rt().MakeVariantOfType(kREALTypeCurrency, Value::Double(1.5)), kCFNumberFloat64Type, 1.5},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto cf = Convert(c.variant);
    ASSERT_TRUE(cf);
    // The storage type needs its own check: the read below converts any number to double and would
    // hide an Int32 that was stored as an Int64.
    EXPECT_EQ(CFNumberGetType(static_cast<CFNumberRef>(cf.get())), c.type);
    EXPECT_EQ(NumberValue<double>(cf.get(), kCFNumberFloat64Type), c.value);
  }
}

// CoreFoundation has one object for each truth value, so comparing pointers is enough to check
// both type and value.
TEST_F(ToCFTest, BooleansAreTheSharedConstants) {
  StartHost();
  auto yes = Convert(rt().MakeVariant(Value::Boolean(true)));
  auto no = Convert(rt().MakeVariant(Value::Boolean(false)));
  EXPECT_EQ(yes.get(), kCFBooleanTrue);
  EXPECT_EQ(no.get(), kCFBooleanFalse);
}

// Only the lowest 8 bits of the 32-bit value count.
TEST_F(ToCFTest, BooleanIsItsLowestEightBits) {
  StartHost();
  // 0x100 is nonzero as an integer but its low byte is 0x00, so it is false; 0x101 has the low
  // byte 0x01 and is true. 0x80 shows that the whole byte counts and not just its lowest bit.
  const std::pair<uint32_t, bool> cases[] = {
      {0x1, true}, {0x80, true}, {0x100, false}, {0x101, true}, {0xFF00, false}, {0xFFFFFF00u, false}};
  for (auto [bits, expected] : cases) {
    SCOPED_TRACE(bits);
    // An Int32 payload under the Boolean type code carries all 32 bits to the converter;
    // Value::Boolean could only carry true or false.
    auto value = Convert(rt().MakeVariantOfType(kREALTypeBoolean, Value::Int32(static_cast<int32_t>(bits))));
    EXPECT_EQ(value.get(), expected ? kCFBooleanTrue : kCFBooleanFalse);
  }
}

// The top byte is no alpha: with it clear or set, the same opaque white.
TEST_F(ToCFTest, ColourTopByteClearOrSetGivesTheSameOpaqueColour) {
  StartHost();
  // If the top byte were read as alpha, these would come out as transparent, opaque and about half
  // transparent white.
  for (uint32_t rgb : {0x00FFFFFFu, 0xFFFFFFFFu, 0x80FFFFFFu}) {
    SCOPED_TRACE(rgb);
    auto color = Convert(rt().MakeVariantOfType(kREALTypeColor, Value::Int32(static_cast<int32_t>(rgb))));
    ASSERT_TRUE(color);
    ASSERT_EQ(CFGetTypeID(color.get()), CGColorGetTypeID());
    // CFTypeRef points to const and CGColorRef does not, so the const has to go before the
    // static_cast compiles.
    auto cg = static_cast<CGColorRef>(const_cast<void*>(color.get()));
    // Red, green, blue and alpha. This is fatal because the loop below reads four components from
    // the returned pointer.
    ASSERT_EQ(CGColorGetNumberOfComponents(cg), 4u);
    const CGFloat* c = CGColorGetComponents(cg);
    for (size_t i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(c[i], 1.0) << i;
  }
}

TEST_F(ToCFTest, ColourIgnoresItsTopByte) {
  StartHost();
  // Three different channel bytes show the order, which white cannot: 0x11 is 17 for red, 0x22 is
  // 34 for green and 0x33 is 51 for blue, each divided by 255. The 0xFF on top must not show up in
  // any of them.
  auto color = Convert(rt().MakeVariantOfType(kREALTypeColor, Value::Int32(static_cast<int32_t>(0xFF112233u))));
  ASSERT_TRUE(color);
  ASSERT_EQ(CFGetTypeID(color.get()), CGColorGetTypeID());
  auto cg = static_cast<CGColorRef>(const_cast<void*>(color.get()));
  ASSERT_EQ(CGColorGetNumberOfComponents(cg), 4u);
  const CGFloat* c = CGColorGetComponents(cg);
  // Components are CGFloats: a 32-bit build keeps them as float.
  EXPECT_DOUBLE_EQ(c[0], static_cast<CGFloat>(17 / 255.0));
  EXPECT_DOUBLE_EQ(c[1], static_cast<CGFloat>(34 / 255.0));
  EXPECT_DOUBLE_EQ(c[2], static_cast<CGFloat>(51 / 255.0));
  EXPECT_DOUBLE_EQ(c[3], 1.0);
}

TEST_F(ToCFTest, StringFormIsNeverNil) {
  StartHost();
  auto text = Convert(rt().MakeVariant(Value(rt().MakeString("caf\xC3\xA9"))));
  EXPECT_EQ(Utf8(static_cast<CFStringRef>(text.get())), "caf\xC3\xA9");
  // The bytes 0xFF and 0xFE cannot occur in UTF-8. The text can't be decoded, and the result is an
  // empty CFString instead of nil.
  auto undecodable = Convert(rt().MakeVariant(Value(rt().MakeString("\xFF\xFE", kREALEncodingUTF8))));
  ASSERT_TRUE(undecodable);
  EXPECT_EQ(Utf8(static_cast<CFStringRef>(undecodable.get())), "");
  // A negative type code matches no known type, so the value goes through its string form and the
  // text survives.
  auto odd_code = Convert(rt().MakeVariantOfType(-5, Value(rt().MakeString("minus five"))));
  EXPECT_EQ(Utf8(static_cast<CFStringRef>(odd_code.get())), "minus five");
  // No variant at all is a different case from a variant with unreadable text: this one does give
  // nil.
  EXPECT_FALSE(Convert(zekrt::ObjectRef()));
}

// Codes at the edges of the 32-bit range, and the array flag with no
// element type, are no arrays: their string form.
TEST_F(ToCFTest, TypeCodesAtTheEdgesGiveTheStringForm) {
  StartHost();
  // INT32_MIN has no positive counterpart in 32 bits, so it is tested next to INT32_MIN + 1, which
  // has one. The braces around kREALTypeArrayFlag make it an int32_t, as the list needs elements
  // of one type.
  for (int32_t code : {INT32_MIN, INT32_MIN + 1, -4096, int32_t{kREALTypeArrayFlag}, INT32_MAX}) {
    SCOPED_TRACE(code);
    auto text = Convert(rt().MakeVariantOfType(code, Value(rt().MakeString("edge"))));
    ASSERT_TRUE(text);
    EXPECT_EQ(Utf8(static_cast<CFStringRef>(text.get())), "edge");
  }
}

TEST_F(ToCFTest, DateVariantBecomesCFDate) {
  StartHost();
  // CFAbsoluteTime counts seconds from the start of 1 January 2001 GMT, so one minute past
  // midnight is 60. An added time zone offset would show at once.
  auto date = Convert(rt().MakeDate(2001, 1, 1, 0, 1, 0));
  ASSERT_TRUE(date);
  ASSERT_EQ(CFGetTypeID(date.get()), CFDateGetTypeID());
  EXPECT_EQ(CFDateGetAbsoluteTime(static_cast<CFDateRef>(date.get())), 60.0);
}

TEST_F(ToCFTest, ScalarsFallBackToPropertiesThenZero) {
  zekrt::HostConfig config;
  // Without the global method lookup, the type code must come from the "Type" property. Without
  // the two direct getters, values must come from properties as well, and the property getter for
  // doubles is also gone.
  config.absent_services = {"VariantToInt32", "VariantToDouble", "REALGetPropValueDouble", "REALLoadGlobalMethod"};
  StartHost(config);
  auto number = Convert(rt().MakeVariant(Value::Int32(9)));
  EXPECT_EQ(NumberValue<int32_t>(number.get(), kCFNumberSInt32Type), 9);
  EXPECT_GE(rt().ServiceCalls("REALGetPropValueInt"), 2u);  // "Type", then "Int32Value"
  auto zero = Convert(rt().MakeVariant(Value::Double(2.5)));
  // The type is still known, so the result is a 64-bit float, but no way is left to read 2.5 and
  // the value becomes 0.
  EXPECT_EQ(NumberValue<double>(zero.get(), kCFNumberFloat64Type), 0.0);
}

TEST_F(ToCFTest, VarTypeIsLookedUpOnce) {
  StartHost();
  for (int i = 0; i < 3; ++i) Convert(rt().MakeVariant(Value::Int32(i)));
  // Three conversions share a single lookup, so the method found by the first is kept. The counter
  // is not reset here; the count covers everything since the host started.
  EXPECT_EQ(rt().ServiceCalls("REALLoadGlobalMethod"), 1u);
}

// ---- Arrays: both access paths --------------------------------------------

struct ArrayPathCase {
  // Becomes the suffix of the test's name, where GoogleTest accepts only letters, digits and
  // underscores.
  const char* name;
  // The bridge picks its way of reading elements by host version: direct storage at 2013.9, the
  // host's getter at 2013.91.
  double version;
  // Makes the host show a nil storage word, which sends a 2013.9 host through the getter as well.
  bool nil_storage_word;
  // The path expected, checked by ConvertArray for each conversion of an array with elements.
  bool through_getter;
};
// GoogleTest finds this by argument lookup and prints the name in failures in place of the raw
// bytes of the struct.
void PrintTo(const ArrayPathCase& c, std::ostream* os) { *os << c.name; }
const ArrayPathCase kArrayPaths[] = {
    {"Storage2013_9", 2013.9, false, false},
    {"Getter2013_91", 2013.91, false, true},
    {"GetterWhenNoStorage2013_9", 2013.9, true, true},
};

// Runs each array test once per access path. SetUp already starts the host with the settings of
// the case, so the tests here do not call StartHost themselves.
class ArrayTest : public ToCFTest, public ::testing::WithParamInterface<ArrayPathCase> {
 protected:
  void SetUp() override {
    ToCFTest::SetUp();
    zekrt::HostConfig config;
    config.version = GetParam().version;
    config.faults.nil_array_storage_word = GetParam().nil_storage_word;
    StartHost(config);
  }
  // Builds a host array, converts it and checks which path read the elements. If the host can't
  // make the array, the failure is recorded and an empty reference comes back.
  CFRef<CFTypeRef> ConvertArray(int32_t element_type, const std::vector<Value>& elements) {
    auto made = rt().MakeArray(element_type, elements);
    EXPECT_TRUE(made) << made.error();
    if (!made) return {};
    // Making the array may use the same services, so the counters start again just before the
    // conversion.
    rt().ResetCounters();
    auto result = Convert(*made);
    // An empty array has no element to read, so its count would say nothing about the path.
    if (!elements.empty()) {
      EXPECT_EQ(rt().ServiceCalls("RuntimeArrayDirectGetGetProc") > 0, GetParam().through_getter);
    }
    return result;
  }
  // The returned array is borrowed from value. The caller must keep that CFRef in a local for as
  // long as it uses the array.
  static CFArrayRef AsArray(const CFRef<CFTypeRef>& value) {
    EXPECT_TRUE(value);
    EXPECT_EQ(CFGetTypeID(value.get()), CFArrayGetTypeID());
    return static_cast<CFArrayRef>(value.get());
  }
};

TEST_P(ArrayTest, NumbersKeepTheirElementType) {
  struct Case {
    int32_t element_type;
    std::vector<Value> elements;
    CFNumberType type;
  };
  const Case cases[] = {
      {kREALTypeInt32, {Value::Int32(1), Value::Int32(2), Value::Int32(3)}, kCFNumberSInt32Type},
      {kREALTypeInt64, {Value::Int64(1), Value::Int64(2), Value::Int64(3)}, kCFNumberSInt64Type},
      {kREALTypeSingle, {Value::Single(1), Value::Single(2), Value::Single(3)}, kCFNumberFloat32Type},
      {kREALTypeDouble, {Value::Double(1), Value::Double(2), Value::Double(3)}, kCFNumberFloat64Type},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.element_type);
    auto value = ConvertArray(c.element_type, c.elements);
    CFArrayRef array = AsArray(value);
    ASSERT_EQ(CFArrayGetCount(array), 3);
    for (CFIndex i = 0; i < 3; ++i) {
      auto number = static_cast<CFNumberRef>(CFArrayGetValueAtIndex(array, i));
      EXPECT_EQ(CFNumberGetType(number), c.type);
      // Every element is read as a 32-bit integer whatever its storage: 1, 2 and 3 convert without
      // loss from all four types, so one comparison serves all cases.
      EXPECT_EQ(NumberValue<int32_t>(number, kCFNumberSInt32Type), i + 1);
    }
  }
}

TEST_P(ArrayTest, BooleansDatesAndEmptyArrays) {
  auto booleans = ConvertArray(kREALTypeBoolean, {Value::Boolean(true), Value::Boolean(false)});
  CFArrayRef b = AsArray(booleans);
  ASSERT_EQ(CFArrayGetCount(b), 2);
  EXPECT_EQ(CFArrayGetValueAtIndex(b, 0), kCFBooleanTrue);
  EXPECT_EQ(CFArrayGetValueAtIndex(b, 1), kCFBooleanFalse);

  // Value() is the nil element. It comes last, so the surviving date is found at index 0 either
  // way and the count of 1 is what shows the omission.
  auto dates = ConvertArray(kREALTypeDate, {Value(rt().MakeDate(2001, 1, 1, 0, 0, 5)), Value()});
  CFArrayRef d = AsArray(dates);
  ASSERT_EQ(CFArrayGetCount(d), 1);  // a nil date is left out
  EXPECT_EQ(CFDateGetAbsoluteTime(static_cast<CFDateRef>(CFArrayGetValueAtIndex(d, 0))), 5.0);

  // An array without elements gives an empty CFArray, not nil; AsArray fails on nil.
  auto empty = ConvertArray(kREALTypeInt32, {});
  EXPECT_EQ(CFArrayGetCount(AsArray(empty)), 0);
}

TEST_P(ArrayTest, NilStringKeepsItsPlaceNilObjectIsLeftOut) {
  auto strings = ConvertArray(kREALTypeString, {Value(rt().MakeString("a")), Value(), Value(rt().MakeString("c"))});
  CFArrayRef s = AsArray(strings);
  ASSERT_EQ(CFArrayGetCount(s), 3);
  EXPECT_EQ(Utf8(static_cast<CFStringRef>(CFArrayGetValueAtIndex(s, 0))), "a");
  // A nil string turns into an empty one, so "c" stays at index 2.
  EXPECT_EQ(Utf8(static_cast<CFStringRef>(CFArrayGetValueAtIndex(s, 1))), "");
  EXPECT_EQ(Utf8(static_cast<CFStringRef>(CFArrayGetValueAtIndex(s, 2))), "c");

  auto objects = ConvertArray(kREALTypeObject, {Value(rt().MakeVariant(Value::Int32(4))), Value(),
                                                Value(rt().MakeDictionary({{Value::Int32(1), Value::Int32(2)}}))});
  CFArrayRef o = AsArray(objects);
  ASSERT_EQ(CFArrayGetCount(o), 2);
  // The nil object at index 1 is dropped and later elements move up: the dictionary, third in the
  // host array, is found at index 1. Indexes of object arrays therefore need not match those of
  // the source.
  EXPECT_EQ(CFGetTypeID(CFArrayGetValueAtIndex(o, 1)), CFDictionaryGetTypeID());
}

INSTANTIATE_TEST_SUITE_P(AccessPaths, ArrayTest, ::testing::ValuesIn(kArrayPaths),
                         [](const auto& info) { return std::string(info.param.name); });

// A host that reads array storage directly but has no lock services: the
// elements are read without a reference of the plugin's own, so none is
// given back, and the array keeps every element alive.
TEST_F(ToCFTest, StorageReadWithoutTheLockServicesGivesBackNothing) {
  zekrt::HostConfig config;
  // This version reads the storage directly, the path on which the bridge would otherwise lock
  // each element itself.
  config.version = 2013.9;
  config.absent_services = {"REALLockString", "REALLockObject"};
  StartHost(config);
  auto strings = rt().MakeArray(kREALTypeString, {Value(rt().MakeString("kept"))});
  auto dates = rt().MakeArray(kREALTypeDate, {Value(rt().MakeDate(2001, 1, 1, 0, 0, 7))});
  auto objects = rt().MakeArray(kREALTypeObject, {Value(rt().MakeMemoryBlock("block"))});
  ASSERT_TRUE(strings && dates && objects);
  rt().ResetCounters();
  // The second pass would meet a released element if the first had given back a reference it never
  // took.
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    auto s = Convert(*strings);
    ASSERT_TRUE(s);
    EXPECT_EQ(Utf8(static_cast<CFStringRef>(CFArrayGetValueAtIndex(static_cast<CFArrayRef>(s.get()), 0))), "kept");
    auto d = Convert(*dates);
    ASSERT_TRUE(d);
    EXPECT_EQ(CFDateGetAbsoluteTime(static_cast<CFDateRef>(CFArrayGetValueAtIndex(static_cast<CFArrayRef>(d.get()), 0))),
              7.0);
    auto o = Convert(*objects);
    ASSERT_TRUE(o);
    EXPECT_EQ(Bytes(static_cast<CFDataRef>(CFArrayGetValueAtIndex(static_cast<CFArrayRef>(o.get()), 0))), "block");
  }
  EXPECT_EQ(rt().ServiceCalls("REALUnlockString"), 0u);
  EXPECT_EQ(rt().ServiceCalls("REALUnlockObject"), 0u);
  // The source array is looked at again after both passes, to show that its own string is still
  // intact.
  EXPECT_EQ(rt().Unbox(rt().ArrayElements(strings->get())[0]).string().bytes(), "kept");
}

// ---- Objects, by class ------------------------------------------------------

TEST_F(ToCFTest, MemoryBlockWithoutTheLockServiceIsNotUnlocked) {
  zekrt::HostConfig config;
  // Without this service the bridge can't take a reference to the block, so it must not call
  // REALUnlockObject afterwards; an unmatched unlock would drop a reference held by someone else.
  config.absent_services = {"REALLockObject"};
  StartHost(config);
  zekrt::ObjectRef block = rt().MakeMemoryBlock("abc");
  rt().ResetCounters();
  // The temporary CFRef lives to the end of the full expression, so Bytes still reads a live
  // CFData. The conversion runs twice to catch a block released by the first.
  EXPECT_EQ(Bytes(static_cast<CFDataRef>(Convert(block).get())), "abc");
  EXPECT_EQ(Bytes(static_cast<CFDataRef>(Convert(block).get())), "abc");
  EXPECT_EQ(rt().ServiceCalls("REALUnlockObject"), 0u);
  EXPECT_EQ(rt().MemoryBlockBytes(block.get()), "abc");
}

TEST_F(ToCFTest, MemoryBlockCopiesItsBytes) {
  StartHost();
  // The explicit length 3 keeps the zero byte in the middle; a copy that stopped at a terminator
  // would give just "a".
  auto data = Convert(rt().MakeMemoryBlock(std::string("a\0b", 3)));
  EXPECT_EQ(Bytes(static_cast<CFDataRef>(data.get())), std::string("a\0b", 3));
  // A size of zero and a negative size both give empty data, not nil, although bytes were
  // supplied.
  for (int32_t size : {0, -4}) {
    auto empty = Convert(rt().MakeMemoryBlock("xyz", size));
    ASSERT_TRUE(empty);
    EXPECT_EQ(CFDataGetLength(static_cast<CFDataRef>(empty.get())), 0);
  }
}

TEST_F(ToCFTest, FolderItemBecomesItsURL) {
  StartHost();
  auto url = Convert(rt().MakeFolderItem("/tmp"));
  ASSERT_TRUE(url);
  ASSERT_EQ(CFGetTypeID(url.get()), CFURLGetTypeID());
  // The folder item is recognised right after the memory block test and without a class lookup of
  // its own.
  EXPECT_EQ(rt().ServiceCalls("pluginObjectType"), 1u);  // only "MemoryBlock" came before
}

TEST_F(ToCFTest, GeometryUsesThePlatformCGFloatLayout) {
  StartHost();
  struct Case {
    const char* class_name;
    std::vector<double> values;
  };
  const Case cases[] = {{"CGRectZEK", {1, 2.5, 3, 4}}, {"CGSizeZEK", {1.5, 2.0}}, {"CGPointZEK", {-1, 0.25}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.class_name);
    auto data = Convert(rt().MakeGeometry(c.class_name, c.values));
    ASSERT_TRUE(data);
    const std::string bytes = Bytes(static_cast<CFDataRef>(data.get()));
    // The data is the bare values with no padding: a CGRect is 4 values, so 32 bytes where CGFloat
    // is 8 bytes wide and 16 where it is 4.
    ASSERT_EQ(bytes.size(), c.values.size() * sizeof(CGFloat));
    for (size_t i = 0; i < c.values.size(); ++i) {
      CGFloat f = 0;
      // Copied out with memcpy because a string's buffer need not be a valid place to read a
      // CGFloat from.
      std::memcpy(&f, bytes.data() + i * sizeof(CGFloat), sizeof f);
      EXPECT_EQ(f, static_cast<CGFloat>(c.values[i]));
    }
  }
}

TEST_F(ToCFTest, WrappersGiveTheirReferenceRetained) {
  StartHost();
  auto image = CFRef<CGImageRef>::Adopt(MakeTestImage());
  ASSERT_TRUE(image);
  // The sibling object keeps a reference of its own, so it is given a retained one, while image
  // goes on owning the first.
  zekrt::ObjectRef image_object = rt().MakeSibling("CGImageZEK", CGImageRetain(image.get()));
  auto out = Convert(image_object);
  EXPECT_EQ(out.get(), image.get());

  auto set = CFRef<CFSetRef>::Adopt(CFSetCreate(kCFAllocatorDefault, nullptr, 0, &kCFTypeSetCallBacks));
  zekrt::ObjectRef set_object = rt().MakeSibling("CFSetZEK", CFRetain(set.get()));  // a CFObjectZEK subclass
  // The same pointer must come back: a wrapper is unwrapped, its content is not copied.
  EXPECT_EQ(Convert(set_object).get(), set.get());

  auto color = CFRef<CGColorRef>::Adopt(CGColorCreateGenericRGB(1, 0, 0, 1));
  zekrt::ObjectRef color_object = rt().MakeSibling("CGColorZEK", CGColorRetain(color.get()));
  EXPECT_EQ(Convert(color_object).get(), color.get());
}

TEST_F(ToCFTest, EmptyImageWrapperIsNilAndEndsTheSearch) {
  StartHost();
  zekrt::ObjectRef empty = rt().MakeSibling("CGImageZEK", nullptr);
  rt().ResetCounters();
  // An empty wrapper of a known class gives nil at its own row; it does not fall through to the
  // later classes.
  EXPECT_FALSE(Convert(empty));
  // MemoryBlock, Dictionary, the three geometry classes, then CGImageZEK.
  EXPECT_EQ(rt().ServiceCalls("pluginObjectType"), 6u);
}

// The data provider and consumer rows follow the colour's, each for its own
// class: the reference retained, or nil for an empty one, and the search
// ends there.
TEST_F(ToCFTest, DataProviderAndConsumerRowsFollowTheColourRow) {
  StartHost();
  auto bytes = CFRef<CFDataRef>::Adopt(CFDataCreate(kCFAllocatorDefault, reinterpret_cast<const UInt8*>("ab"), 2));
  auto sink = CFRef<CFMutableDataRef>::Adopt(CFDataCreateMutable(kCFAllocatorDefault, 0));
  auto provider = CFRef<CFTypeRef>::Adopt(CGDataProviderCreateWithCFData(bytes.get()));
  auto consumer = CFRef<CFTypeRef>::Adopt(CGDataConsumerCreateWithCFData(sink.get()));
  ASSERT_TRUE(provider && consumer);
  struct Case {
    const char* class_name;
    CFTypeRef reference;
    uint64_t class_lookups;  // MemoryBlock, Dictionary, 3 geometry, image, colour space, colour, ...
  };
  // The provider is the ninth class asked for: 1 memory block, 1 dictionary, 3 geometry, 1 image,
  // 1 colour space, 1 colour, then itself. The consumer comes one later, at 10.
  const Case cases[] = {{"CGDataProviderZEK", provider.get(), 9}, {"CGDataConsumerZEK", consumer.get(), 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.class_name);
    zekrt::ObjectRef object = rt().MakeSibling(c.class_name, CFRetain(c.reference));
    rt().ResetCounters();
    auto out = Convert(object);
    EXPECT_EQ(out.get(), c.reference);
    // Exact only while object and out are both alive. A count of 2 would mean that the result was
    // handed out without a retain, and its release would then take someone else's reference.
    EXPECT_EQ(CFGetRetainCount(c.reference), 3) << "ours, the sibling's and the result's";
    EXPECT_EQ(rt().ServiceCalls("pluginObjectType"), c.class_lookups);

    zekrt::ObjectRef empty = rt().MakeSibling(c.class_name, nullptr);
    rt().ResetCounters();
    EXPECT_FALSE(Convert(empty));
    EXPECT_EQ(rt().ServiceCalls("pluginObjectType"), c.class_lookups);
  }
}

TEST_F(ToCFTest, ObjectOfAnotherClassIsNil) {
  StartHost();
  zekrt::ObjectRef source = rt().NewInstance("CGImageSourceZEK");
  ASSERT_TRUE(source);
  // An object whose class has no row gives nil, unlike a variant with an unknown type code, which
  // falls back to its string form.
  EXPECT_FALSE(Convert(source));
}

// ---- Dictionaries and the method cache --------------------------------------

TEST_F(ToCFTest, DictionaryKeysAndValuesConvert) {
  StartHost();
  zekrt::ObjectRef dict = rt().MakeDictionary({{Value::Int32(1), Value(rt().MakeString("one"))},
                                               {Value(rt().MakeString("two")), Value::Double(2)},
                                               {Value(rt().MakeString("none")), Value()}});
  auto cf = CFRef<CFMutableDictionaryRef>::Adopt(NewCFDictionary(dict.get()));
  ASSERT_TRUE(cf);
  EXPECT_EQ(CFDictionaryGetCount(cf.get()), 3);
  int32_t one = 1;
  // A new number equal to the key, not the same object: the lookup succeeds because the dictionary
  // compares keys by value.
  auto key = CFRef<CFNumberRef>::Adopt(CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt32Type, &one));
  EXPECT_EQ(Utf8(static_cast<CFStringRef>(CFDictionaryGetValue(cf.get(), key.get()))), "one");
  EXPECT_EQ(NumberValue<double>(CFDictionaryGetValue(cf.get(), CFSTR("two")), kCFNumberFloat64Type), 2.0);
  // A nil value is stored as kCFNull, so the key stays in the dictionary and the count is 3.
  EXPECT_EQ(CFDictionaryGetValue(cf.get(), CFSTR("none")), kCFNull);
  EXPECT_EQ(LastDictionary, nullptr);
}

TEST_F(ToCFTest, EmptyAndNilDictionaries) {
  StartHost();
  zekrt::ObjectRef empty = rt().MakeDictionary();
  auto cf = CFRef<CFMutableDictionaryRef>::Adopt(NewCFDictionary(empty.get()));
  ASSERT_TRUE(cf);
  EXPECT_EQ(CFDictionaryGetCount(cf.get()), 0);
  // A nil dictionary gives a null result, while an empty one gives a real dictionary with no
  // entries.
  EXPECT_EQ(NewCFDictionary(nullptr), nullptr);
}

TEST_F(ToCFTest, KeysThatConvertToNilShareOneNullEntryHoldingTheLaterValue) {
  StartHost();
  // The two empty wrappers are separate host keys, but both convert to nil and so meet under
  // kCFNull. The second value, 2, replaces the first.
  zekrt::ObjectRef dict = rt().MakeDictionary({{Value(rt().MakeSibling("CGImageZEK", nullptr)), Value::Int32(1)},
                                               {Value(rt().MakeSibling("CGImageZEK", nullptr)), Value::Int32(2)}});
  auto cf = CFRef<CFMutableDictionaryRef>::Adopt(NewCFDictionary(dict.get()));
  ASSERT_TRUE(cf);
  ASSERT_EQ(CFDictionaryGetCount(cf.get()), 1);
  EXPECT_EQ(NumberValue<int32_t>(CFDictionaryGetValue(cf.get(), kCFNull), kCFNumberSInt32Type), 2);
}

// Three lookups per load: the outer dictionary at its first entry, the
// nested one, then the outer again for each entry that follows a nested one.
// Every object value also meets the folder item test, one more lookup.
struct CacheCase {
  const char* name;
  std::vector<bool> nested;  // per entry: a nested dictionary value?
  // How often the set of three methods is loaded during the whole walk, nested dictionaries
  // included.
  uint64_t loads;
};
void PrintTo(const CacheCase& c, std::ostream* os) { *os << c.name; }
// The cache holds the methods of one dictionary at a time. TwoNestedThenFlat goes outer, nested,
// outer, nested, outer: 5 loads. NestedLast needs 2, as no outer entry follows that would need the
// outer methods again.
const CacheCase kCacheCases[] = {
    {"Flat", {false, false, false}, 1},
    {"NestedInTheMiddle", {false, true, false}, 3},
    {"NestedLast", {false, false, true}, 2},
    {"TwoNestedThenFlat", {true, true, false}, 5},
};

class CacheTest : public ToCFTest, public ::testing::WithParamInterface<CacheCase> {};

TEST_P(CacheTest, LoadsTheOuterMethodsAgainOnlyAfterANestedDictionary) {
  StartHost();
  std::vector<std::pair<Value, Value>> entries;
  int n = 0;
  for (bool nested : GetParam().nested) {
    // Each nested dictionary gets one entry, so that its walk really loads the methods and pushes
    // the outer ones out of the cache.
    Value value = nested ? Value(rt().MakeDictionary({{Value::Int32(100 + n), Value::Int32(n)}})) : Value::Int32(n);
    entries.emplace_back(Value(rt().MakeString("k" + std::to_string(n))), value);
    ++n;
  }
  zekrt::ObjectRef dict = rt().MakeDictionary(entries);
  rt().ResetCounters();
  auto cf = CFRef<CFMutableDictionaryRef>::Adopt(NewCFDictionary(dict.get()));
  ASSERT_TRUE(cf);
  const auto nested = static_cast<uint64_t>(std::count(GetParam().nested.begin(), GetParam().nested.end(), true));
  // Flat gives 3 * 1 + 0 = 3 lookups and TwoNestedThenFlat 3 * 5 + 2 = 17, the 2 being the folder
  // item tests on the nested dictionaries.
  EXPECT_EQ(rt().ServiceCalls("REALLoadObjectMethod"), 3 * GetParam().loads + nested);
  EXPECT_EQ(CFDictionaryGetCount(cf.get()), n);
  for (int i = 0; i < n; ++i) {
    auto key = MakeCFString("k" + std::to_string(i));
    const void* value = CFDictionaryGetValue(cf.get(), key.get());
    ASSERT_NE(value, nullptr) << i;
    // Checking every entry shows that the ones after a nested dictionary were read with the right
    // methods and not with those of the nested one.
    EXPECT_EQ(CFGetTypeID(value), GetParam().nested[i] ? CFDictionaryGetTypeID() : CFNumberGetTypeID());
  }
  EXPECT_EQ(LastDictionary, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Walks, CacheTest, ::testing::ValuesIn(kCacheCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Containers that hold themselves ----------------------------------------

// The host Dictionary's and array's own setters, as the user's program
// reaches them.
void SetEntry(zekrt::Runtime& rt, REALobject dictionary, REALobject key, REALobject value) {
  auto load = reinterpret_cast<void* (*)(REALobject, const char*)>(rt.Resolve("REALLoadObjectMethod"));
  ASSERT_NE(load, nullptr);
  // The host finds the method by this exact signature text. The function behind it takes the
  // dictionary first, then key and value in the order of the signature.
  auto set = reinterpret_cast<void (*)(REALobject, REALobject, REALobject)>(
      load(dictionary, "Value(key As Variant, Assigns _value As Variant)"));
  ASSERT_NE(set, nullptr);
  set(dictionary, key, value);
}

void RemoveEntry(zekrt::Runtime& rt, REALobject dictionary, REALobject key) {
  auto load = reinterpret_cast<void* (*)(REALobject, const char*)>(rt.Resolve("REALLoadObjectMethod"));
  ASSERT_NE(load, nullptr);
  auto remove = reinterpret_cast<void (*)(REALobject, REALobject)>(load(dictionary, "Remove(key As Variant)"));
  ASSERT_NE(remove, nullptr);
  remove(dictionary, key);
}

// The host's setter takes the value before the index, the reverse of this helper's order. A null
// value empties the slot.
void SetElement(zekrt::Runtime& rt, REALobject array, int32_t index, REALobject value) {
  auto set_proc = reinterpret_cast<void* (*)(REALobject)>(rt.Resolve("RuntimeArrayDirectGetSetProc"));
  ASSERT_NE(set_proc, nullptr);
  auto set = reinterpret_cast<void (*)(REALobject, REALobject, int32_t)>(set_proc(array));
  ASSERT_NE(set, nullptr);
  set(array, value, index);
}

// Held under one key and as a key of its own: both entries are left out,
// not stored as kCFNull (which would remove a property). The same nested
// dictionary twice side by side is no cycle: both are converted.
TEST_F(ToCFTest, DictionaryHoldingItselfLeavesThoseEntriesOut) {
  StartHost();
  zekrt::ObjectRef twice = rt().MakeDictionary({{Value::Int32(1), Value::Int32(2)}});
  zekrt::ObjectRef dict = rt().MakeDictionary({{Value(rt().MakeString("a")), Value(twice)},
                                               {Value(rt().MakeString("b")), Value(twice)}});
  zekrt::ObjectRef self_key = rt().MakeVariant(Value(rt().MakeString("self")));
  zekrt::ObjectRef two = rt().MakeVariant(Value::Int32(2));
  SetEntry(rt(), dict.get(), self_key.get(), dict.get());
  // Here the dictionary is its own key. Its value 2 converts well, but without a usable key the
  // whole entry goes.
  SetEntry(rt(), dict.get(), dict.get(), two.get());

  auto cf = CFRef<CFMutableDictionaryRef>::Adopt(NewCFDictionary(dict.get()));
  ASSERT_TRUE(cf);
  EXPECT_EQ(CFDictionaryGetCount(cf.get()), 2);
  for (CFStringRef key : {CFSTR("a"), CFSTR("b")}) {
    const void* nested = CFDictionaryGetValue(cf.get(), key);
    ASSERT_NE(nested, nullptr);
    EXPECT_EQ(CFDictionaryGetCount(static_cast<CFDictionaryRef>(nested)), 1);
  }
  EXPECT_FALSE(CFDictionaryContainsKey(cf.get(), CFSTR("self")));
  EXPECT_FALSE(CFDictionaryContainsKey(cf.get(), kCFNull));
  EXPECT_EQ(LastDictionary, nullptr);

  // Through a variant too, and again: nothing stays open after a walk.
  auto again = Convert(dict);
  // The second walk starts from the same dictionary. If the first had left it marked as being
  // walked, it would be taken for a cycle and nothing would come back.
  ASSERT_TRUE(again);
  EXPECT_EQ(CFDictionaryGetCount(static_cast<CFDictionaryRef>(again.get())), 2);

  // The dictionary holds references to itself, so these two entries must go before the test ends,
  // or its count could not reach zero.
  RemoveEntry(rt(), dict.get(), self_key.get());
  RemoveEntry(rt(), dict.get(), dict.get());
}

// An object array holding itself, and a dictionary and an array holding
// each other: the element met again is left out, as a nil element is.
TEST_F(ToCFTest, ArraysHoldingThemselvesLeaveThatElementOut) {
  StartHost();
  auto array = rt().MakeArray(kREALTypeObject, {Value(rt().MakeVariant(Value::Int32(4))), Value()});
  ASSERT_TRUE(array);
  SetElement(rt(), array->get(), 1, array->get());
  auto cf = Convert(*array);
  ASSERT_TRUE(cf);
  ASSERT_EQ(CFArrayGetCount(static_cast<CFArrayRef>(cf.get())), 1);
  EXPECT_EQ(NumberValue<int32_t>(CFArrayGetValueAtIndex(static_cast<CFArrayRef>(cf.get()), 0), kCFNumberSInt32Type),
            4);

  zekrt::ObjectRef dict = rt().MakeDictionary({{Value(rt().MakeString("list")), Value(*array)}});
  // Replaces the reference to itself in slot 1, so the only cycle left runs from the dictionary to
  // its list and back.
  SetElement(rt(), array->get(), 1, dict.get());
  auto cf_dict = CFRef<CFMutableDictionaryRef>::Adopt(NewCFDictionary(dict.get()));
  ASSERT_TRUE(cf_dict);
  auto list = static_cast<CFArrayRef>(CFDictionaryGetValue(cf_dict.get(), CFSTR("list")));
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(CFArrayGetCount(list), 1) << "the dictionary inside its own list is left out";

  // Clears the slot to break the cycle between array and dictionary, so both can be freed.
  SetElement(rt(), array->get(), 1, nullptr);
}

// Levels 1 to 256 are converted; the dictionary at level 257 is left out
// of the one that holds it, whose entry goes with it.
TEST_F(ToCFTest, NestingDeeperThan256LevelsIsLeftOut) {
  StartHost();
  zekrt::ObjectRef chain = rt().MakeDictionary({{Value(rt().MakeString("leaf")), Value::Int32(1)}});
  // The loop adds 299 dictionaries around the innermost one, 300 levels in all, so the limit is
  // passed by 44.
  for (int level = 1; level < 300; ++level) chain = rt().MakeDictionary({{Value(rt().MakeString("next")), Value(chain)}});
  auto cf = CFRef<CFMutableDictionaryRef>::Adopt(NewCFDictionary(chain.get()));
  ASSERT_TRUE(cf);
  // The outermost dictionary counts as level 1, and each "next" found below it adds one.
  int levels = 1;
  CFDictionaryRef deepest = cf.get();
  while (const void* next = CFDictionaryGetValue(deepest, CFSTR("next"))) {
    ASSERT_EQ(CFGetTypeID(next), CFDictionaryGetTypeID());
    deepest = static_cast<CFDictionaryRef>(next);
    ++levels;
  }
  EXPECT_EQ(levels, 256);
  EXPECT_EQ(CFDictionaryGetCount(deepest), 0) << "left out, not kCFNull";
  EXPECT_EQ(LastDictionary, nullptr);

  // A shallower one afterwards is whole.
  zekrt::ObjectRef shallow = rt().MakeDictionary({{Value(rt().MakeString("next")), Value(rt().MakeDictionary())}});
  auto whole = CFRef<CFMutableDictionaryRef>::Adopt(NewCFDictionary(shallow.get()));
  ASSERT_TRUE(whole);
  // Shows that the depth count went back to its start after the walk that hit the limit.
  EXPECT_EQ(CFDictionaryGetCount(whole.get()), 1);
}

}  // namespace
