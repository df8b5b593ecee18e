// The runtime's own values without a plugin: Dictionary key comparison,
// array makers, the leak report and misuse at the host boundary.
#include <CoreGraphics/CoreGraphics.h>
#include <ZEK/CFRef.h>

#include "probe_fixture.h"

namespace {

using zekrt::HostConfig;
using zekrt::ObjectRef;
using zekrt::Runtime;
using zekrt::Value;

// Tests the runtime's own values through its C++ interface, with no plugin loaded. SetUp puts a
// fresh Runtime into the fixture's rt_, and the tests reach it through rt(). Several tests hold
// their values in an inner scope and check after it that leak reports or live object counts are
// back where they began.
class ValuesTest : public RuntimeFixture {
 protected:
  void SetUp() override {
    // The base fixture is set up first, and the runtime is then stored in its rt_ member. If
    // creation fails, the assertion shows the error and nothing is moved.
    RuntimeFixture::SetUp();
    auto made = Runtime::Create();
    ASSERT_TRUE(made) << made.error();
    rt_ = std::move(*made);
  }
};

// The dictionary gets five keys that a looser comparison might merge, then each case looks one up,
// in another type or encoding where that matters. "\x8E" is é in MacRoman, so it must find the
// entry stored under the UTF-8 bytes C3 A9.
TEST_F(ValuesTest, DictionaryKeysCompareByValueExceptObjects) {
  ObjectRef key_object = rt().MakeDictionary();
  ObjectRef d = rt().MakeDictionary({
      {Value::Int32(1), Str("int")},
      {Str("\xC3\xA9"), Str("e-acute")},
      {Str("a"), Str("lower")},
      {Value::Boolean(true), Str("true")},
      {key_object, Str("object")},
  });
  // One lookup and the text expected from it. A null found means that the result must be nil.
  struct Case {
    const char* label;
    Value key;
    const char* found;  // nullptr: not found
  } const cases[] = {
      {"double equal to an int", Value::Double(1.0), "int"},
      {"int64 equal to an int", Value::Int64(1), "int"},
      {"same text in MacRoman", Str("\x8E", kREALEncodingMacRoman), "e-acute"},
      {"other case", Str("A"), nullptr},
      {"boolean is no number", Value::Int32(0), nullptr},
      {"boolean", Value::Boolean(true), "true"},
      {"the same object", key_object, "object"},
      {"another object", rt().MakeDictionary(), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Value found = rt().DictionaryLookup(d.get(), c.key);
    if (!c.found) {
      EXPECT_TRUE(found.is_nil());
      continue;
    }
    ASSERT_EQ(found.kind(), Value::Kind::kString);
    EXPECT_EQ(found.string().bytes(), c.found);
  }
  // Five entries show that 1 and true were kept apart, since merging them would leave four. They
  // also show that the failed lookups added nothing.
  EXPECT_EQ(rt().GetProperty(d.get(), "Count")->int32(), 5);
}

// An element of the wrong type makes the whole array fail instead of being converted: the integer
// 1 is not accepted as a boolean. Currency arrays are refused even when empty.
TEST_F(ValuesTest, ArrayMakersCheckTheirElements) {
  EXPECT_FALSE(rt().MakeArray(kREALTypeString, {Value::Int32(1)}));
  EXPECT_FALSE(rt().MakeArray(kREALTypeBoolean, {Value::Int32(1)}));
  EXPECT_FALSE(rt().MakeArray(kREALTypeDate, {rt().MakeDictionary()}));
  EXPECT_FALSE(rt().MakeArray(kREALTypeCurrency, {}));
  // Nil is accepted among dates, and it must come back as nil, not as some default date.
  auto dates = rt().MakeArray(kREALTypeDate, {rt().MakeDate(2000, 1, 2, 3, 4, 5), Value()});
  ASSERT_TRUE(dates) << dates.error();
  EXPECT_EQ(rt().VarType(dates->get()), 4096 + kREALTypeDate);
  auto elements = rt().ArrayElements(dates->get());
  ASSERT_EQ(elements.size(), 2u);
  EXPECT_EQ(rt().DateFields(elements[0].object().get()), (std::array<int32_t, 6>{2000, 1, 2, 3, 4, 5}));
  EXPECT_TRUE(elements[1].is_nil());
}

TEST_F(ValuesTest, TheLeakReportNamesWhatIsAlive) {
  {
    // The dictionary and the string must be alive while the report is taken, and the end of the
    // scope releases both, so the last check expects an empty report.
    ObjectRef held = rt().MakeDictionary({{Str("k"), Value::Int32(1)}});
    auto held_string = rt().MakeString("kept");
    std::string report = rt().LeakReport();
    EXPECT_THAT(report, ::testing::HasSubstr("Dictionary (references: 1)"));
    EXPECT_THAT(report, ::testing::HasSubstr("Variant (references: 1)")) << "the key and the value";
    EXPECT_THAT(report, ::testing::HasSubstr("\"kept\" 0x8000100"));
  }
  EXPECT_EQ(rt().LeakReport(), "");
}

TEST_F(ValuesTest, SiblingObjectsReleaseWhatTheyWrap) {
  CFIndex before = ZEKCFGetLiveObjectCount();
  {
    CFStringRef s = CFStringCreateWithCString(nullptr, "wrapped", kCFStringEncodingUTF8);
    // The wrapper takes over the reference from the create call. The test never releases s itself,
    // yet the count must return to its starting value once the wrapper is gone.
    ObjectRef wrapper = rt().MakeSibling("CFTimeZoneZEK", s);
    EXPECT_EQ(rt().WrappedReference(wrapper.get()), s);
    EXPECT_EQ(rt().WrapperTag(wrapper.get()), kREALWrapperReadyTag);
    EXPECT_TRUE(rt().IsA(wrapper.get(), "CFObjectZEK"));
    EXPECT_EQ(ZEKCFGetLiveObjectCount(), before + 1);
  }
  EXPECT_EQ(ZEKCFGetLiveObjectCount(), before);
  EXPECT_FALSE(rt().MakeSibling("Dictionary", nullptr)) << "not a sibling class";
}

TEST_F(ValuesTest, CGImageZEKReleasesItsImage) {
  CFIndex before = ZEKCFGetLiveObjectCount();
  {
    const UInt8 pixel[4] = {1, 2, 3, 0};
    // Adopt takes over the reference each create call returns, so the inputs are released at the
    // end of the scope and only the image depends on the wrapper.
    auto data = zek::CFRef<CFDataRef>::Adopt(CFDataCreate(nullptr, pixel, sizeof pixel));
    auto provider = zek::CFRef<CGDataProviderRef>::Adopt(CGDataProviderCreateWithCFData(data.get()));
    auto space = zek::CFRef<CGColorSpaceRef>::Adopt(CGColorSpaceCreateDeviceRGB());
    // One pixel of four 8-bit components makes 32 bits, so a row takes 4 bytes, exactly the size
    // of pixel. The fourth byte is skipped as alpha.
    CGImageRef image = CGImageCreate(1, 1, 8, 32, 4, space.get(), kCGImageAlphaNoneSkipLast, provider.get(), nullptr,
                                     false, kCGRenderingIntentDefault);
    ASSERT_NE(image, nullptr);
    ObjectRef wrapper = rt().MakeSibling("CGImageZEK", image);  // takes the reference over
    EXPECT_EQ(rt().WrappedReference(wrapper.get()), image);
    EXPECT_FALSE(rt().IsA(wrapper.get(), "CFObjectZEK"));
  }
  EXPECT_EQ(ZEKCFGetLiveObjectCount(), before);
}

// Passes the address of a local int as an object and then as a string. The runtime has to
// recognise that it never handed this address out, and record one problem per call instead of
// reading a reference count from it.
TEST_F(ValuesTest, MisuseAtTheBoundaryIsRecordedNotFollowed) {
  auto unlock = reinterpret_cast<void (*)(REALobject)>(rt().Resolve("REALUnlockObject"));
  auto unlock_string = reinterpret_cast<void (*)(REALstring)>(rt().Resolve("REALUnlockString"));
  int not_an_object = 0;
  unlock(reinterpret_cast<REALobject>(&not_an_object));
  unlock_string(reinterpret_cast<REALstring>(&not_an_object));
  EXPECT_EQ(rt().Problems().size(), 2u);
  EXPECT_THAT(rt().Problems()[0], ::testing::HasSubstr("not a live object"));
  rt_.reset();  // the problems were the point here
}

}  // namespace
