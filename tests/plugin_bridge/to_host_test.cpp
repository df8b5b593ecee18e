// CoreFoundation values to host values.
#include "bridge/to_cf.h"
#include "bridge/to_host.h"
#include "bridge_fixture.h"

namespace {

using zekrt::Value;

// Drives the opposite conversion, from CoreFoundation values to host values. A test makes a CF
// value, passes it through GetCFTypeAsVariant and looks at the host object's class, content or
// wrapped reference. Plain values arrive boxed in a variant and are unboxed before they are
// compared; containers and wrappers are examined as objects. The host must be started before
// anything is converted, and its configuration decides which classes, services and array paths the
// bridge finds.
class ToHostTest : public BridgeTest {
 protected:
  // The returned object carries a reference for the caller, which Adopt takes over; nil becomes an
  // empty ObjectRef.
  zekrt::ObjectRef Convert(CFTypeRef value) { return Adopt(GetCFTypeAsVariant(value)); }
  Value Unboxed(CFTypeRef value) { return rt().Unbox(Value(Convert(value))); }
};

TEST_F(ToHostTest, NilAndNullGiveNil) {
  StartHost();
  EXPECT_FALSE(Convert(nullptr));
  // kCFNull is a real object, yet it gives the same nil as a null pointer.
  EXPECT_FALSE(Convert(kCFNull));
}

TEST_F(ToHostTest, StringsAndDataBecomeStringVariants) {
  StartHost();
  Value text = Unboxed(CFSTR("caf\u00e9"));
  ASSERT_EQ(text.kind(), Value::Kind::kString);
  EXPECT_EQ(text.string().bytes(), "caf\xC3\xA9");
  EXPECT_EQ(text.string().encoding(), static_cast<uint32_t>(kREALEncodingUTF8));
  // An empty string gives nil, not a variant holding an empty text.
  EXPECT_FALSE(Convert(CFSTR("")));

  // The byte 0x80 alone is not valid UTF-8, so this data could not pass as text. Its bytes must
  // arrive unchanged and be marked as raw.
  auto data = CFRef<CFDataRef>::Adopt(CFDataCreate(kCFAllocatorDefault, reinterpret_cast<const UInt8*>("\x80z"), 2));
  Value bytes = Unboxed(data.get());
  ASSERT_EQ(bytes.kind(), Value::Kind::kString);
  EXPECT_EQ(bytes.string().bytes(), "\x80z");
  EXPECT_EQ(bytes.string().encoding(), static_cast<uint32_t>(kREALEncodingRawBytes));
}

TEST_F(ToHostTest, NumbersByStorageKind) {
  StartHost();
  struct Case {
    const char* name;
    CFNumberType type;
    double value;
    Value::Kind kind;
  };
  // The kind follows the storage type, not the size of the value: 3 stored as SInt64 stays Int64,
  // though it would fit in 32 bits. Both float widths become Double, and the integers of up to 32
  // bits become Int32.
  const Case cases[] = {
      {"Float64", kCFNumberFloat64Type, 72.0, Value::Kind::kDouble},
      {"Float32", kCFNumberFloat32Type, 0.5, Value::Kind::kDouble},
      {"SInt8", kCFNumberSInt8Type, -3, Value::Kind::kInt32},
      {"SInt16", kCFNumberSInt16Type, 300, Value::Kind::kInt32},
      {"SInt32", kCFNumberSInt32Type, 70000, Value::Kind::kInt32},
      {"SInt64Small", kCFNumberSInt64Type, 3, Value::Kind::kInt64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each storage type from its own C type.
    const double d = c.value;
    const float f = static_cast<float>(c.value);
    const int8_t i8 = static_cast<int8_t>(c.value);
    const int16_t i16 = static_cast<int16_t>(c.value);
    const int32_t i32 = static_cast<int32_t>(c.value);
    const int64_t i64 = static_cast<int64_t>(c.value);
    // CFNumberCreate reads as many bytes as the type says from an untyped pointer, so each type
    // needs a variable of exactly its own C type. The 64-bit integer is the default and has no
    // case of its own below.
    const void* payload = &i64;
    switch (c.type) {
      case kCFNumberFloat64Type: payload = &d; break;
      case kCFNumberFloat32Type: payload = &f; break;
      case kCFNumberSInt8Type: payload = &i8; break;
      case kCFNumberSInt16Type: payload = &i16; break;
      case kCFNumberSInt32Type: payload = &i32; break;
      default: break;
    }
    auto number = CFRef<CFNumberRef>::Adopt(CFNumberCreate(kCFAllocatorDefault, c.type, payload));
    Value v = Unboxed(number.get());
    // Fatal, because the accessor chosen below is only meaningful for a value of that kind.
    ASSERT_EQ(v.kind(), c.kind);
    switch (c.kind) {
      case Value::Kind::kDouble: EXPECT_EQ(v.dbl(), c.value); break;
      case Value::Kind::kInt32: EXPECT_EQ(v.int32(), i32); break;
      default: EXPECT_EQ(v.int64(), i64); break;
    }
  }
}

TEST_F(ToHostTest, BooleansAndDates) {
  StartHost();
  Value yes = Unboxed(kCFBooleanTrue);
  ASSERT_EQ(yes.kind(), Value::Kind::kBoolean);
  EXPECT_TRUE(yes.boolean());
  EXPECT_FALSE(Unboxed(kCFBooleanFalse).boolean());
  // 60.5 seconds after the reference date is 00:01:00 on 1 January 2001; the host date's fields
  // hold whole seconds, and the half is cut off.
  auto date = CFRef<CFDateRef>::Adopt(CFDateCreate(kCFAllocatorDefault, 60.5));
  zekrt::ObjectRef host_date = Convert(date.get());
  EXPECT_EQ(rt().DateFields(host_date.get()), (std::array<int32_t, 6>{2001, 1, 1, 0, 1, 0}));
}

TEST_F(ToHostTest, NestedDictionaryAndEveryLaterEntryAreStored) {
  StartHost();
  auto exif = CFRef<CFMutableDictionaryRef>::Adopt(
      CFDictionaryCreateMutable(kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
  CFDictionarySetValue(exif.get(), CFSTR("ExposureTime"), CFSTR("1/60"));
  auto outer = CFRef<CFMutableDictionaryRef>::Adopt(
      CFDictionaryCreateMutable(kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
  const char* keys[] = {"A", "B", "C", "D", "E"};
  // The temporary key string is released at the end of the statement; the dictionary's callbacks
  // have retained it by then.
  for (const char* k : keys) CFDictionarySetValue(outer.get(), MakeCFString(k).get(), kCFBooleanTrue);
  CFDictionarySetValue(outer.get(), CFSTR("{Exif}"), exif.get());
  CFDictionarySetValue(outer.get(), CFSTR("Empty"), CFSTR(""));
  CFDictionarySetValue(outer.get(), CFSTR("Null"), kCFNull);

  zekrt::ObjectRef dict = Convert(outer.get());
  ASSERT_TRUE(dict);
  EXPECT_EQ(rt().ClassOf(dict.get()), "Dictionary");
  // Five plain keys plus "{Exif}", "Empty" and "Null". Entries with nil values are stored too, so
  // none of the eight is lost.
  EXPECT_EQ(rt().DictionaryEntries(dict.get()).size(), 8u);
  for (const char* k : keys) EXPECT_TRUE(rt().DictionaryLookup(dict.get(), Value(rt().MakeString(k))).boolean()) << k;
  Value nested = rt().DictionaryLookup(dict.get(), Value(rt().MakeString("{Exif}")));
  ASSERT_EQ(nested.kind(), Value::Kind::kObject);
  EXPECT_EQ(rt().ClassOf(nested.object().get()), "Dictionary");
  Value time = rt().Unbox(rt().DictionaryLookup(nested.object().get(), Value(rt().MakeString("ExposureTime"))));
  EXPECT_EQ(time.string().bytes(), "1/60");
  // An empty string and kCFNull reach the setter as nil values.
  EXPECT_TRUE(rt().DictionaryLookup(dict.get(), Value(rt().MakeString("Empty"))).is_nil());
  EXPECT_TRUE(rt().DictionaryLookup(dict.get(), Value(rt().MakeString("Null"))).is_nil());
  // Outer at its first entry, the nested walk, the outer again only if an
  // entry follows the nested one.
  const uint64_t loads = rt().ServiceCalls("REALLoadObjectMethod");
  // CFDictionary promises no order. If "{Exif}" comes last, the outer and the nested load give 3 +
  // 3 = 6 lookups; if anything follows it, the outer methods are loaded again, which makes 9.
  EXPECT_TRUE(loads == 6 || loads == 9) << loads;
  EXPECT_EQ(LastDictionary, nullptr);
}

TEST_F(ToHostTest, WrappersHoldTheirOwnReference) {
  StartHost();
  struct Case {
    const char* class_name;
    // Owned by the case, so the CF object stays alive while the wrapper is compared with it.
    CFRef<CFTypeRef> value;
  };
  CFUUIDBytes bytes = {};
  auto provided = CFRef<CFDataRef>::Adopt(CFDataCreate(kCFAllocatorDefault, reinterpret_cast<const UInt8*>("ab"), 2));
  auto sink = CFRef<CFMutableDataRef>::Adopt(CFDataCreateMutable(kCFAllocatorDefault, 0));
  Case cases[] = {
      {"CGColorZEK", CFRef<CFTypeRef>::Adopt(CGColorCreateGenericRGB(1, 0, 0, 1))},
      {"CGColorSpaceZEK", CFRef<CFTypeRef>::Adopt(CGColorSpaceCreateDeviceRGB())},
      {"CFSetZEK", CFRef<CFTypeRef>::Adopt(CFSetCreate(kCFAllocatorDefault, nullptr, 0, &kCFTypeSetCallBacks))},
      {"CFBagZEK", CFRef<CFTypeRef>::Adopt(CFBagCreate(kCFAllocatorDefault, nullptr, 0, &kCFTypeBagCallBacks))},
      {"CFUUIDZEK", CFRef<CFTypeRef>::Adopt(CFUUIDCreateFromUUIDBytes(kCFAllocatorDefault, bytes))},
      {"CFTimeZoneZEK", CFRef<CFTypeRef>::Adopt(CFTimeZoneCreateWithTimeIntervalFromGMT(kCFAllocatorDefault, 3600))},
      {"CFErrorZEK", CFRef<CFTypeRef>::Adopt(CFErrorCreate(kCFAllocatorDefault, CFSTR("zek"), 1, nullptr))},
      {"CFCharacterSetZEK",
       CFRef<CFTypeRef>::Adopt(CFCharacterSetCreateWithCharactersInString(kCFAllocatorDefault, CFSTR("ab")))},
      {"CFAttributedStringZEK",
       CFRef<CFTypeRef>::Adopt(CFAttributedStringCreate(kCFAllocatorDefault, CFSTR("ab"), nullptr))},
      {"CGDataProviderZEK", CFRef<CFTypeRef>::Adopt(CGDataProviderCreateWithCFData(provided.get()))},
      {"CGDataConsumerZEK", CFRef<CFTypeRef>::Adopt(CGDataConsumerCreateWithCFData(sink.get()))},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.class_name);
    ASSERT_TRUE(c.value);
    zekrt::ObjectRef wrapper = Convert(c.value.get());
    ASSERT_TRUE(wrapper);
    EXPECT_EQ(rt().ClassOf(wrapper.get()), c.class_name);
    // The wrapper must hold the very object that was passed in, not a copy.
    EXPECT_EQ(rt().WrappedReference(wrapper.get()), c.value.get());
  }
}

TEST_F(ToHostTest, ImageWrapperHasNoFallback) {
  auto image = CFRef<CGImageRef>::Adopt(MakeTestImage());
  ASSERT_TRUE(image);
  {
    StartHost();
    zekrt::ObjectRef wrapper = Convert(image.get());
    ASSERT_TRUE(wrapper);
    EXPECT_EQ(rt().ClassOf(wrapper.get()), "CGImageZEK");
    EXPECT_EQ(rt().WrappedReference(wrapper.get()), image.get());
    // Changes the running host, so the same image that was just wrapped can't get its wrapper now.
    // The result is nil: an image is not wrapped as CFObjectZEK instead.
    rt().config().unmakeable_classes = {"CGImageZEK"};
    EXPECT_FALSE(Convert(image.get()));
  }
}

// One arrangement of wrapper classes in the host, and the class that a CFSet should end up in.
struct FallbackCase {
  const char* name;
  // Single classes the host lacks, while the others remain.
  std::set<std::string> absent_siblings;
  // False takes away all the wrapper classes at once, CFObjectZEK included.
  bool siblings;
  const char* class_name;  // nullptr: nil
};
void PrintTo(const FallbackCase& c, std::ostream* os) { *os << c.name; }
// The bridge tries the value's own class first, then CFObjectZEK, and gives nil when neither
// exists.
const FallbackCase kFallbackCases[] = {
    {"OwnClass", {}, true, "CFSetZEK"},
    {"CFObjectWhenOwnClassMissing", {"CFSetZEK"}, true, "CFObjectZEK"},
    {"NilWithoutSiblings", {}, false, nullptr},
};

class WrapperFallbackTest : public ToHostTest, public ::testing::WithParamInterface<FallbackCase> {};

TEST_P(WrapperFallbackTest, SetWrapsInTheFirstClassThatExists) {
  zekrt::HostConfig config;
  config.absent_siblings = GetParam().absent_siblings;
  config.siblings = GetParam().siblings;
  StartHost(config);
  auto set = CFRef<CFSetRef>::Adopt(CFSetCreate(kCFAllocatorDefault, nullptr, 0, &kCFTypeSetCallBacks));
  zekrt::ObjectRef wrapper = Convert(set.get());
  // The nil case ends here, since there is no wrapper whose class or reference could be read.
  if (GetParam().class_name == nullptr) {
    EXPECT_FALSE(wrapper);
    return;
  }
  ASSERT_TRUE(wrapper);
  EXPECT_EQ(rt().ClassOf(wrapper.get()), GetParam().class_name);
  EXPECT_EQ(rt().WrappedReference(wrapper.get()), set.get());
}

INSTANTIATE_TEST_SUITE_P(Siblings, WrapperFallbackTest, ::testing::ValuesIn(kFallbackCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ToHostTest, WrapperWithAWrongTagIsNotFilled) {
  zekrt::HostConfig config;
  // Puts another tag into new wrappers than the bridge expects. It must then not write a reference
  // into the object, and the conversion gives nil.
  config.faults.wrapper_tag = 0x12345678u;
  StartHost(config);
  auto set = CFRef<CFSetRef>::Adopt(CFSetCreate(kCFAllocatorDefault, nullptr, 0, &kCFTypeSetCallBacks));
  EXPECT_FALSE(Convert(set.get()));
}

TEST_F(ToHostTest, BundleWrapsAsCFBundleZEK) {
  StartHost();
  auto url = CFRef<CFURLRef>::Adopt(CFURLCreateWithString(kCFAllocatorDefault, CFSTR("file:///tmp/"), nullptr));
  auto bundle = CFRef<CFBundleRef>::Adopt(CFBundleCreate(kCFAllocatorDefault, url.get()));
  ASSERT_TRUE(bundle) << "our CoreFoundation makes a bundle of any folder";
  zekrt::ObjectRef wrapper = Convert(bundle.get());
  ASSERT_TRUE(wrapper);
  EXPECT_EQ(rt().ClassOf(wrapper.get()), "CFBundleZEK");
}

// ---- Arrays: both ways of storing elements ----------------------------------

struct StoreCase {
  const char* name;
  // The same version boundary as for reading: elements are written into the storage at 2013.9 and
  // through the host's setter at 2013.91.
  double version;
  bool through_setter;
};
void PrintTo(const StoreCase& c, std::ostream* os) { *os << c.name; }
const StoreCase kStoreCases[] = {{"Storage2013_9", 2013.9, false}, {"Setter2013_91", 2013.91, true}};

class ArrayStoreTest : public ToHostTest, public ::testing::WithParamInterface<StoreCase> {};

TEST_P(ArrayStoreTest, ElementsKeepTheirIndexNilIncluded) {
  zekrt::HostConfig config;
  config.version = GetParam().version;
  StartHost(config);
  int32_t one = 1;
  auto number = CFRef<CFNumberRef>::Adopt(CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt32Type, &one));
  auto inner = CFRef<CFMutableDictionaryRef>::Adopt(
      CFDictionaryCreateMutable(kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
  CFDictionarySetValue(inner.get(), CFSTR("k"), number.get());
  // The null sits between two real values, so a dropped element would move the dictionary to index
  // 1.
  const void* values[] = {number.get(), kCFNull, inner.get()};
  auto cf_array = CFRef<CFArrayRef>::Adopt(CFArrayCreate(kCFAllocatorDefault, values, 3, &kCFTypeArrayCallBacks));
  rt().ResetCounters();
  zekrt::ObjectRef array = Convert(cf_array.get());
  ASSERT_TRUE(array);
  EXPECT_EQ(rt().ServiceCalls("RuntimeArrayDirectGetSetProc") > 0, GetParam().through_setter);
  std::vector<Value> elements = rt().ArrayElements(array.get());
  ASSERT_EQ(elements.size(), 3u);
  EXPECT_EQ(rt().Unbox(elements[0]).int32(), 1);
  // A null keeps its slot in this direction, whereas nil objects are left out when a host array
  // becomes a CFArray.
  EXPECT_TRUE(elements[1].is_nil());
  EXPECT_EQ(rt().ClassOf(elements[2].object().get()), "Dictionary");

  auto empty = CFRef<CFArrayRef>::Adopt(CFArrayCreate(kCFAllocatorDefault, nullptr, 0, &kCFTypeArrayCallBacks));
  zekrt::ObjectRef empty_array = Convert(empty.get());
  // An empty CFArray gives an empty host array, not nil.
  ASSERT_TRUE(empty_array);
  EXPECT_TRUE(rt().ArrayElements(empty_array.get()).empty());
}

INSTANTIATE_TEST_SUITE_P(Hosts, ArrayStoreTest, ::testing::ValuesIn(kStoreCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Written into the storage on a host without "REALLockObject": the slot
// keeps the reference the conversion made, which is then not given back.
TEST_F(ToHostTest, StorageSlotsKeepTheirElementsWithoutTheLockService) {
  zekrt::HostConfig config;
  // Selects direct writing into the storage; the setter path would not show who owns the reference
  // in a slot.
  config.version = 2013.9;
  config.absent_services = {"REALLockObject"};
  StartHost(config);
  int32_t seven = 7;
  auto number = CFRef<CFNumberRef>::Adopt(CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt32Type, &seven));
  const void* values[] = {CFSTR("kept"), number.get()};
  auto cf_array = CFRef<CFArrayRef>::Adopt(CFArrayCreate(kCFAllocatorDefault, values, 2, &kCFTypeArrayCallBacks));
  rt().ResetCounters();
  zekrt::ObjectRef array = Convert(cf_array.get());
  ASSERT_TRUE(array);
  EXPECT_EQ(rt().ServiceCalls("RuntimeArrayDirectGetSetProc"), 0u) << "written into the storage";
  // The slot takes over the one reference that the conversion made. Giving it back as well would
  // leave the array pointing at a freed element.
  EXPECT_EQ(rt().ServiceCalls("REALUnlockObject"), 0u);
  std::vector<Value> elements = rt().ArrayElements(array.get());
  ASSERT_EQ(elements.size(), 2u);
  // Reading the elements after the conversion shows that they are still alive in their slots.
  EXPECT_EQ(rt().Unbox(elements[0]).string().bytes(), "kept");
  EXPECT_EQ(rt().Unbox(elements[1]).int32(), 7);
}

TEST_F(ToHostTest, AddStringArrayInsertsInOrderWithEmptyAsNil) {
  StartHost();
  auto create = reinterpret_cast<REALarray (*)(int32_t, int32_t)>(rt().Resolve("RuntimeArrayCreateSingleDimBoundedArray"));
  ASSERT_NE(create, nullptr);
  // The second argument is the upper bound, so -1 makes an array without elements, and the three
  // found later all come from AddStringArray.
  zekrt::ObjectRef array = Adopt(create(kREALArrayOfStrings, -1));
  ASSERT_TRUE(array);
  const void* values[] = {CFSTR("public.jpeg"), CFSTR(""), CFSTR("public.png")};
  auto types = CFRef<CFArrayRef>::Adopt(CFArrayCreate(kCFAllocatorDefault, values, 3, &kCFTypeArrayCallBacks));
  AddStringArray(array.get(), types.get());
  std::vector<Value> elements = rt().ArrayElements(array.get());
  ASSERT_EQ(elements.size(), 3u);
  EXPECT_EQ(elements[0].string().bytes(), "public.jpeg");
  // The empty string is inserted as nil but still takes its place, so "public.png" stays at index
  // 2.
  EXPECT_TRUE(elements[1].is_nil());
  EXPECT_EQ(elements[2].string().bytes(), "public.png");
  // A null array must be accepted without effect; the test only needs the call to return.
  AddStringArray(nullptr, types.get());
}

}  // namespace
