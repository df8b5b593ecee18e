// Host values to CoreFoundation values.
#include <algorithm>
#include <cstring>

#include "bridge/to_cf.h"
#include "bridge_fixture.h"

namespace {

using zekrt::Value;

class ToCFTest : public BridgeTest {
 protected:
  CFRef<CFTypeRef> Convert(const zekrt::ObjectRef& variant) {
    return CFRef<CFTypeRef>::Adopt(CopyVariantAsCFType(variant.get()));
  }
};

template <typename T>
T NumberValue(CFTypeRef number, CFNumberType type) {
  T value{};
  EXPECT_EQ(CFGetTypeID(number), CFNumberGetTypeID());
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
    EXPECT_EQ(CFNumberGetType(static_cast<CFNumberRef>(cf.get())), c.type);
    EXPECT_EQ(NumberValue<double>(cf.get(), kCFNumberFloat64Type), c.value);
  }
}

TEST_F(ToCFTest, BooleansAreTheSharedConstants) {
  StartHost();
  auto yes = Convert(rt().MakeVariant(Value::Boolean(true)));
  auto no = Convert(rt().MakeVariant(Value::Boolean(false)));
  EXPECT_EQ(yes.get(), kCFBooleanTrue);
  EXPECT_EQ(no.get(), kCFBooleanFalse);
}

TEST_F(ToCFTest, ColourIgnoresItsTopByte) {
  StartHost();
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
  auto undecodable = Convert(rt().MakeVariant(Value(rt().MakeString("\xFF\xFE", kREALEncodingUTF8))));
  ASSERT_TRUE(undecodable);
  EXPECT_EQ(Utf8(static_cast<CFStringRef>(undecodable.get())), "");
  auto odd_code = Convert(rt().MakeVariantOfType(-5, Value(rt().MakeString("minus five"))));
  EXPECT_EQ(Utf8(static_cast<CFStringRef>(odd_code.get())), "minus five");
  EXPECT_FALSE(Convert(zekrt::ObjectRef()));
}

TEST_F(ToCFTest, DateVariantBecomesCFDate) {
  StartHost();
  auto date = Convert(rt().MakeDate(2001, 1, 1, 0, 1, 0));
  ASSERT_TRUE(date);
  ASSERT_EQ(CFGetTypeID(date.get()), CFDateGetTypeID());
  EXPECT_EQ(CFDateGetAbsoluteTime(static_cast<CFDateRef>(date.get())), 60.0);
}

TEST_F(ToCFTest, ScalarsFallBackToPropertiesThenZero) {
  zekrt::HostConfig config;
  config.absent_services = {"VariantToInt32", "VariantToDouble", "REALGetPropValueDouble", "REALLoadGlobalMethod"};
  StartHost(config);
  auto number = Convert(rt().MakeVariant(Value::Int32(9)));
  EXPECT_EQ(NumberValue<int32_t>(number.get(), kCFNumberSInt32Type), 9);
  EXPECT_GE(rt().ServiceCalls("REALGetPropValueInt"), 2u);  // "Type", then "Int32Value"
  auto zero = Convert(rt().MakeVariant(Value::Double(2.5)));
  EXPECT_EQ(NumberValue<double>(zero.get(), kCFNumberFloat64Type), 0.0);
}

TEST_F(ToCFTest, VarTypeIsLookedUpOnce) {
  StartHost();
  for (int i = 0; i < 3; ++i) Convert(rt().MakeVariant(Value::Int32(i)));
  EXPECT_EQ(rt().ServiceCalls("REALLoadGlobalMethod"), 1u);
}

// ---- Arrays: both access paths --------------------------------------------

struct ArrayPathCase {
  const char* name;
  double version;
  bool nil_storage_word;
  bool through_getter;
};
void PrintTo(const ArrayPathCase& c, std::ostream* os) { *os << c.name; }
const ArrayPathCase kArrayPaths[] = {
    {"Storage2013_9", 2013.9, false, false},
    {"Getter2013_91", 2013.91, false, true},
    {"GetterWhenNoStorage2013_9", 2013.9, true, true},
};

class ArrayTest : public ToCFTest, public ::testing::WithParamInterface<ArrayPathCase> {
 protected:
  void SetUp() override {
    ToCFTest::SetUp();
    zekrt::HostConfig config;
    config.version = GetParam().version;
    config.faults.nil_array_storage_word = GetParam().nil_storage_word;
    StartHost(config);
  }
  CFRef<CFTypeRef> ConvertArray(int32_t element_type, const std::vector<Value>& elements) {
    auto made = rt().MakeArray(element_type, elements);
    EXPECT_TRUE(made) << made.error();
    if (!made) return {};
    rt().ResetCounters();
    auto result = Convert(*made);
    if (!elements.empty()) {
      EXPECT_EQ(rt().ServiceCalls("RuntimeArrayDirectGetGetProc") > 0, GetParam().through_getter);
    }
    return result;
  }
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

  auto dates = ConvertArray(kREALTypeDate, {Value(rt().MakeDate(2001, 1, 1, 0, 0, 5)), Value()});
  CFArrayRef d = AsArray(dates);
  ASSERT_EQ(CFArrayGetCount(d), 1);  // a nil date is left out
  EXPECT_EQ(CFDateGetAbsoluteTime(static_cast<CFDateRef>(CFArrayGetValueAtIndex(d, 0))), 5.0);

  auto empty = ConvertArray(kREALTypeInt32, {});
  EXPECT_EQ(CFArrayGetCount(AsArray(empty)), 0);
}

TEST_P(ArrayTest, NilStringKeepsItsPlaceNilObjectIsLeftOut) {
  auto strings = ConvertArray(kREALTypeString, {Value(rt().MakeString("a")), Value(), Value(rt().MakeString("c"))});
  CFArrayRef s = AsArray(strings);
  ASSERT_EQ(CFArrayGetCount(s), 3);
  EXPECT_EQ(Utf8(static_cast<CFStringRef>(CFArrayGetValueAtIndex(s, 0))), "a");
  EXPECT_EQ(Utf8(static_cast<CFStringRef>(CFArrayGetValueAtIndex(s, 1))), "");
  EXPECT_EQ(Utf8(static_cast<CFStringRef>(CFArrayGetValueAtIndex(s, 2))), "c");

  auto objects = ConvertArray(kREALTypeObject, {Value(rt().MakeVariant(Value::Int32(4))), Value(),
                                                Value(rt().MakeDictionary({{Value::Int32(1), Value::Int32(2)}}))});
  CFArrayRef o = AsArray(objects);
  ASSERT_EQ(CFArrayGetCount(o), 2);
  EXPECT_EQ(CFGetTypeID(CFArrayGetValueAtIndex(o, 1)), CFDictionaryGetTypeID());
}

INSTANTIATE_TEST_SUITE_P(AccessPaths, ArrayTest, ::testing::ValuesIn(kArrayPaths),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Objects, by class ------------------------------------------------------

TEST_F(ToCFTest, MemoryBlockCopiesItsBytes) {
  StartHost();
  auto data = Convert(rt().MakeMemoryBlock(std::string("a\0b", 3)));
  EXPECT_EQ(Bytes(static_cast<CFDataRef>(data.get())), std::string("a\0b", 3));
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
    ASSERT_EQ(bytes.size(), c.values.size() * sizeof(CGFloat));
    for (size_t i = 0; i < c.values.size(); ++i) {
      CGFloat f = 0;
      std::memcpy(&f, bytes.data() + i * sizeof(CGFloat), sizeof f);
      EXPECT_EQ(f, static_cast<CGFloat>(c.values[i]));
    }
  }
}

TEST_F(ToCFTest, WrappersGiveTheirReferenceRetained) {
  StartHost();
  auto image = CFRef<CGImageRef>::Adopt(MakeTestImage());
  ASSERT_TRUE(image);
  zekrt::ObjectRef image_object = rt().MakeSibling("CGImageZEK", CGImageRetain(image.get()));
  auto out = Convert(image_object);
  EXPECT_EQ(out.get(), image.get());

  auto set = CFRef<CFSetRef>::Adopt(CFSetCreate(kCFAllocatorDefault, nullptr, 0, &kCFTypeSetCallBacks));
  zekrt::ObjectRef set_object = rt().MakeSibling("CFSetZEK", CFRetain(set.get()));  // a CFObjectZEK subclass
  EXPECT_EQ(Convert(set_object).get(), set.get());

  auto color = CFRef<CGColorRef>::Adopt(CGColorCreateGenericRGB(1, 0, 0, 1));
  zekrt::ObjectRef color_object = rt().MakeSibling("CGColorZEK", CGColorRetain(color.get()));
  EXPECT_EQ(Convert(color_object).get(), color.get());
}

TEST_F(ToCFTest, EmptyImageWrapperIsNilAndEndsTheSearch) {
  StartHost();
  zekrt::ObjectRef empty = rt().MakeSibling("CGImageZEK", nullptr);
  rt().ResetCounters();
  EXPECT_FALSE(Convert(empty));
  // MemoryBlock, Dictionary, the three geometry classes, then CGImageZEK.
  EXPECT_EQ(rt().ServiceCalls("pluginObjectType"), 6u);
}

TEST_F(ToCFTest, ObjectOfAnotherClassIsNil) {
  StartHost();
  zekrt::ObjectRef source = rt().NewInstance("CGImageSourceZEK");
  ASSERT_TRUE(source);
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
  auto key = CFRef<CFNumberRef>::Adopt(CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt32Type, &one));
  EXPECT_EQ(Utf8(static_cast<CFStringRef>(CFDictionaryGetValue(cf.get(), key.get()))), "one");
  EXPECT_EQ(NumberValue<double>(CFDictionaryGetValue(cf.get(), CFSTR("two")), kCFNumberFloat64Type), 2.0);
  EXPECT_EQ(CFDictionaryGetValue(cf.get(), CFSTR("none")), kCFNull);
  EXPECT_EQ(LastDictionary, nullptr);
}

TEST_F(ToCFTest, EmptyAndNilDictionaries) {
  StartHost();
  zekrt::ObjectRef empty = rt().MakeDictionary();
  auto cf = CFRef<CFMutableDictionaryRef>::Adopt(NewCFDictionary(empty.get()));
  ASSERT_TRUE(cf);
  EXPECT_EQ(CFDictionaryGetCount(cf.get()), 0);
  EXPECT_EQ(NewCFDictionary(nullptr), nullptr);
}

TEST_F(ToCFTest, KeysThatConvertToNilShareOneNullEntryHoldingTheLaterValue) {
  StartHost();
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
  uint64_t loads;
};
void PrintTo(const CacheCase& c, std::ostream* os) { *os << c.name; }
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
    Value value = nested ? Value(rt().MakeDictionary({{Value::Int32(100 + n), Value::Int32(n)}})) : Value::Int32(n);
    entries.emplace_back(Value(rt().MakeString("k" + std::to_string(n))), value);
    ++n;
  }
  zekrt::ObjectRef dict = rt().MakeDictionary(entries);
  rt().ResetCounters();
  auto cf = CFRef<CFMutableDictionaryRef>::Adopt(NewCFDictionary(dict.get()));
  ASSERT_TRUE(cf);
  const auto nested = static_cast<uint64_t>(std::count(GetParam().nested.begin(), GetParam().nested.end(), true));
  EXPECT_EQ(rt().ServiceCalls("REALLoadObjectMethod"), 3 * GetParam().loads + nested);
  EXPECT_EQ(CFDictionaryGetCount(cf.get()), n);
  for (int i = 0; i < n; ++i) {
    auto key = MakeCFString("k" + std::to_string(i));
    const void* value = CFDictionaryGetValue(cf.get(), key.get());
    ASSERT_NE(value, nullptr) << i;
    EXPECT_EQ(CFGetTypeID(value), GetParam().nested[i] ? CFDictionaryGetTypeID() : CFNumberGetTypeID());
  }
  EXPECT_EQ(LastDictionary, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Walks, CacheTest, ::testing::ValuesIn(kCacheCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
