// The object model: retain counts, the leak ledger, constants, registered
// kinds and descriptions.
#include <CoreFoundation/ZEKCFRuntime.h>

#include "leak_check.h"

// These tests exercise the object model through the generic CF calls and compare the live-object
// count and the retain balance of constants with the figures the fixture holds in live_at_start_
// and balance_at_start_. Built-in kinds come first; then a small kind, Widget, is registered with
// its own destroy, equality, hash and description callbacks and is used like them, also as a
// dictionary key. Most objects are adopted into a CFRef, which takes over the reference that a
// Create or Copy call returns and drops it at the end of the scope.
extern "C" int ZEKCHeaderRoundTrip(void);

namespace {

class RuntimeTest : public LeakCheckedTest {};

TEST_F(RuntimeTest, PublicHeadersWorkFromC) { EXPECT_EQ(ZEKCHeaderRoundTrip(), 1); }

TEST_F(RuntimeTest, LedgerSeesADeliberateLeakUntilItIsReleased) {
  CFIndex strings = ZEKCFGetLiveObjectCountOfType(CFStringGetTypeID());
  CFStringRef leaked = CFStringCreateWithCString(nullptr, "leak", kCFStringEncodingASCII);
  EXPECT_EQ(ZEKCFGetLiveObjectCount(), live_at_start_ + 1);
  EXPECT_EQ(ZEKCFGetLiveObjectCountOfType(CFStringGetTypeID()), strings + 1);
  // No number is created here, so this count stays at 0 while the string count rises by one: an
  // object is counted under its own type only.
  EXPECT_EQ(ZEKCFGetLiveObjectCountOfType(CFNumberGetTypeID()), 0);
  CFRelease(leaked);
  EXPECT_EQ(ZEKCFGetLiveObjectCount(), live_at_start_);
}

TEST_F(RuntimeTest, ConstantsAreNotLiveButTheirRetainsAreCounted) {
  const CFTypeRef constants[] = {kCFNull, kCFBooleanTrue, kCFBooleanFalse, CFSTR("constant"), kCFNumberNaN,
                                 CFCharacterSetGetPredefined(kCFCharacterSetWhitespace)};
  for (CFTypeRef c : constants) {
    EXPECT_EQ(CFRetain(c), c);
    EXPECT_EQ(ZEKCFGetImmortalRetainBalance(), balance_at_start_ + 1);
    // Over one pass the balance goes +1, +2, +1, 0, so each constant starts from the same baseline
    // as the one before it.
    CFRetain(c);
    CFRelease(c);
    CFRelease(c);
    EXPECT_EQ(ZEKCFGetImmortalRetainBalance(), balance_at_start_);
  }
  // One release too many of a constant must show, not crash.
  CFRelease(kCFNull);
  EXPECT_EQ(ZEKCFGetImmortalRetainBalance(), balance_at_start_ - 1);
  // Pays back the extra release above; without it the balance would stay at -1 when the test ends.
  CFRetain(kCFNull);
  EXPECT_EQ(ZEKCFGetLiveObjectCount(), live_at_start_);
}

TEST_F(RuntimeTest, RetainCountFollowsRetainAndRelease) {
  auto s = Str("x");
  EXPECT_EQ(CFGetRetainCount(s.get()), 1);
  // This retain is paired by hand with the release below, because the CFRef gives up just the one
  // reference it adopted.
  CFRetain(s.get());
  EXPECT_EQ(CFGetRetainCount(s.get()), 2);
  CFRelease(s.get());
  EXPECT_EQ(CFGetRetainCount(s.get()), 1);
  EXPECT_GT(CFGetRetainCount(kCFNull), 1 << 30);  // constants never reach zero
}

TEST_F(RuntimeTest, BuiltInTypeIDsAreDistinctAndNamed) {
  struct Kind {
    CFTypeID id;
    const char* name;
  };
  const Kind kinds[] = {
      {CFNullGetTypeID(), "CFNull"},         {CFBooleanGetTypeID(), "CFBoolean"},
      {CFNumberGetTypeID(), "CFNumber"},     {CFStringGetTypeID(), "CFString"},
      {CFDataGetTypeID(), "CFData"},         {CFArrayGetTypeID(), "CFArray"},
      {CFDictionaryGetTypeID(), "CFDictionary"}, {CFSetGetTypeID(), "CFSet"},
      {CFBagGetTypeID(), "CFBag"},           {CFDateGetTypeID(), "CFDate"},
      {CFTimeZoneGetTypeID(), "CFTimeZone"}, {CFURLGetTypeID(), "CFURL"},
      {CFAttributedStringGetTypeID(), "CFAttributedString"}, {CFCharacterSetGetTypeID(), "CFCharacterSet"},
      {CFBundleGetTypeID(), "CFBundle"},     {CFUUIDGetTypeID(), "CFUUID"},
      {CFErrorGetTypeID(), "CFError"},       {CFAllocatorGetTypeID(), "CFAllocator"},
  };
  // Starting j at i + 1 compares each pair once: 18 kinds give 153 pairs.
  for (size_t i = 0; i < std::size(kinds); ++i) {
    auto name = CFRef<CFStringRef>::Adopt(CFCopyTypeIDDescription(kinds[i].id));
    EXPECT_EQ(UTF8(name.get()), kinds[i].name);
    for (size_t j = i + 1; j < std::size(kinds); ++j) EXPECT_NE(kinds[i].id, kinds[j].id) << kinds[i].name;
  }
  EXPECT_EQ(CFGetTypeID(kCFNull), CFNullGetTypeID());
  EXPECT_EQ(CFGetTypeID(kCFBooleanTrue), CFBooleanGetTypeID());
  EXPECT_EQ(CFGetTypeID(CFSTR("k")), CFStringGetTypeID());
}

// A kind registered the way CoreGraphics and ImageIO register theirs.
struct Widget : zek::cf::Object {
  // The counter is borrowed, not owned. It must outlive the Widget, because the destructor
  // increments through the pointer.
  Widget(int v, int* counter) : value(v), destroyed(counter) {}
  ~Widget() { ++*destroyed; }
  int value;
  int* destroyed;
};

// Both arguments must already be Widgets, since the static_casts check nothing. The destroyed
// pointer takes no part in equality.
Boolean WidgetEqual(CFTypeRef a, CFTypeRef b) {
  return static_cast<const Widget*>(a)->value == static_cast<const Widget*>(b)->value;
}
// Uses the same field that WidgetEqual compares, so equal widgets hash alike; a dictionary lookup
// with an equal but different key depends on that.
CFHashCode WidgetHash(CFTypeRef cf) { return static_cast<CFHashCode>(static_cast<const Widget*>(cf)->value); }
// Returns a new string that the caller owns, which is why the test adopts the result of
// CFCopyDescription.
CFStringRef WidgetDescription(CFTypeRef cf) {
  return CFStringCreateWithFormat(nullptr, nullptr, CFSTR("<Widget %d>"), static_cast<const Widget*>(cf)->value);
}
// Needs static storage: the test expects ClassForTypeID to return this very address, not a copy.
constexpr zek::cf::ClassDescriptor kWidgetClass = {"Widget", &zek::cf::Destroy<Widget>, &WidgetEqual, &WidgetHash,
                                                   &WidgetDescription};
CFTypeID WidgetGetTypeID() {
  // The static local registers the kind on the first call only; later calls return the same id.
  static const CFTypeID id = zek::cf::RegisterClass(kWidgetClass);
  return id;
}

TEST_F(RuntimeTest, RegisteredKindsGetTheWholeObjectModel) {
  // Declared outside the inner block so that it is still there when the widgets are destroyed, and
  // can be read afterwards.
  int destroyed = 0;
  CFTypeID id = WidgetGetTypeID();
  ASSERT_NE(id, 0u);
  EXPECT_EQ(zek::cf::ClassForTypeID(id), &kWidgetClass);
  {
    auto a = CFRef<CFTypeRef>::Adopt(zek::cf::Create<Widget>(id, 7, &destroyed));
    auto b = CFRef<CFTypeRef>::Adopt(zek::cf::Create<Widget>(id, 7, &destroyed));
    EXPECT_EQ(CFGetTypeID(a.get()), id);
    EXPECT_EQ(ZEKCFGetLiveObjectCountOfType(id), 2);
    EXPECT_TRUE(CFEqual(a.get(), b.get()));
    EXPECT_FALSE(CFEqual(a.get(), CFSTR("7")));  // different kinds are never equal
    EXPECT_EQ(CFHash(a.get()), CFHash(b.get()));
    auto text = CFRef<CFStringRef>::Adopt(CFCopyDescription(a.get()));
    EXPECT_EQ(UTF8(text.get()), "<Widget 7>");
    auto name = CFRef<CFStringRef>::Adopt(CFCopyTypeIDDescription(id));
    EXPECT_EQ(UTF8(name.get()), "Widget");

    // Containers retain it and find it by its equality.
    auto dict = CFRef<CFMutableDictionaryRef>::Adopt(
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
    CFDictionarySetValue(dict.get(), a.get(), kCFBooleanTrue);
    // One reference belongs to the CFRef and one to the dictionary, whose key callbacks retained
    // the widget.
    EXPECT_EQ(CFGetRetainCount(a.get()), 2);
    // The key b was never inserted. It finds the entry of a because both hold 7, so hash and
    // equality agree.
    EXPECT_EQ(CFDictionaryGetValue(dict.get(), b.get()), kCFBooleanTrue);
  }
  // Locals go in reverse order: the dictionary drops its retain on a first, then b and a lose
  // their last references, which makes two destructions.
  EXPECT_EQ(destroyed, 2);
  EXPECT_EQ(ZEKCFGetLiveObjectCountOfType(id), 0);
}

TEST_F(RuntimeTest, DescriptionsNestContainersReadably) {
  auto inner = CFRef<CFMutableDictionaryRef>::Adopt(
      CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
  double exposure = 0.004;
  auto number = CFRef<CFNumberRef>::Adopt(CFNumberCreate(nullptr, kCFNumberDoubleType, &exposure));
  CFDictionarySetValue(inner.get(), CFSTR("ExposureTime"), number.get());
  auto outer = CFRef<CFMutableDictionaryRef>::Adopt(
      CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
  int depth = 8;
  auto eight = CFRef<CFNumberRef>::Adopt(CFNumberCreate(nullptr, kCFNumberIntType, &depth));
  // Depth has to go in before {Exif}, because the position check near the end of the test relies
  // on insertion order.
  CFDictionarySetValue(outer.get(), CFSTR("Depth"), eight.get());
  CFDictionarySetValue(outer.get(), CFSTR("{Exif}"), inner.get());
  CFDictionarySetValue(outer.get(), CFSTR("HasAlpha"), kCFBooleanFalse);
  CFDictionarySetValue(outer.get(), CFSTR("Nothing"), kCFNull);

  // The temporary CFRef lives until the end of the full expression, so the description is still
  // valid while UTF8 copies it.
  auto text = UTF8(CFRef<CFStringRef>::Adopt(CFCopyDescription(outer.get())).get());
  EXPECT_NE(text.find("\t\"Depth\" = 8\n"), std::string::npos) << text;
  // Two tabs here against one for Depth: each nested dictionary indents its entries one level
  // further. The double prints as 0.004, without binary rounding digits.
  EXPECT_NE(text.find("\t\t\"ExposureTime\" = 0.004\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\"HasAlpha\" = false"), std::string::npos) << text;
  EXPECT_NE(text.find("\"Nothing\" = <CFNull>"), std::string::npos) << text;
  EXPECT_LT(text.find("Depth"), text.find("{Exif}"));  // insertion order
  // A string describes itself as its own text.
  auto self = CFRef<CFStringRef>::Adopt(CFCopyDescription(CFSTR("plain")));
  EXPECT_EQ(UTF8(self.get()), "plain");
}

}  // namespace
