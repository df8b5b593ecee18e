// CoreText: the kinds' type identifiers, the minimal font, and the weak
// CTFontGetTypeID that the legacy system lacks.
#include <CoreText/CoreText.h>
#include <ZEK/CFRef.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <zek_test/leak_checked_test.h>

using zektest::LeakCheckedTest;

namespace {

using zek::CFRef;

// Checks CoreText's type identifiers and font getters on systems with and without CTFontGetTypeID.
// ZEK_SYSTEM tells the first test which result to expect, and an unset variable counts as the
// current system. The other tests look at the function's address before calling it, so they run on
// both.
bool RunningOnLegacySystem() {
  const char* system = std::getenv("ZEK_SYSTEM");
  return system != nullptr && std::strcmp(system, "legacy") == 0;
}

class CoreTextTest : public LeakCheckedTest {};

// The weak reference reads as a null address where the system lacks the
// function, so a caller can test it before use.
TEST_F(CoreTextTest, FontTypeIDIsPresentOnlyOnTheCurrentSystem) {
  const bool present = &CTFontGetTypeID != nullptr;
  // Exactly one of the two must hold, so unequal booleans are the passing case.
  EXPECT_NE(present, RunningOnLegacySystem());
  EXPECT_NE(&CTFontCreateWithName, nullptr) << "both systems make fonts";
}

TEST_F(CoreTextTest, KindsAreRegisteredAndDistinct) {
  // A set drops duplicates, so the size reaches nine, or ten with CTFont, only if no two kinds
  // share an identifier.
  std::set<CFTypeID> ids = {CTFontCollectionGetTypeID(), CTFrameGetTypeID(),          CTFramesetterGetTypeID(),
                            CTGlyphInfoGetTypeID(),      CTLineGetTypeID(),           CTParagraphStyleGetTypeID(),
                            CTRunGetTypeID(),            CTTypesetterGetTypeID(),     CFStringGetTypeID()};
  if (&CTFontGetTypeID != nullptr) ids.insert(CTFontGetTypeID());
  EXPECT_EQ(ids.size(), &CTFontGetTypeID != nullptr ? 10u : 9u);
  auto description = CFRef<CFStringRef>::Adopt(CFCopyTypeIDDescription(CTRunGetTypeID()));
  EXPECT_TRUE(description && CFEqual(description.get(), CFSTR("CTRun")));
}

TEST_F(CoreTextTest, FontKeepsItsNameSizeAndMatrix) {
  // The skew of 0.25 lands in the matrix field c; it is exact in binary, so it can be compared
  // without a tolerance.
  const CGAffineTransform skew = CGAffineTransformMake(1, 0, 0.25, 1, 0, 0);
  auto font = CFRef<CTFontRef>::Adopt(CTFontCreateWithName(CFSTR("Menlo-Regular"), 14, &skew));
  ASSERT_TRUE(font);
  if (&CTFontGetTypeID != nullptr) {
    EXPECT_EQ(CFGetTypeID(font.get()), CTFontGetTypeID());
  }
  auto name = CFRef<CFStringRef>::Adopt(CTFontCopyPostScriptName(font.get()));
  EXPECT_TRUE(name && CFEqual(name.get(), CFSTR("Menlo-Regular")));
  EXPECT_EQ(CTFontGetSize(font.get()), 14);
  EXPECT_EQ(CTFontGetMatrix(font.get()).c, 0.25);

  auto default_size = CFRef<CTFontRef>::Adopt(CTFontCreateWithName(CFSTR("Menlo-Regular"), 0, nullptr));
  EXPECT_EQ(CTFontGetSize(default_size.get()), 12) << "0 means the default size";
  EXPECT_EQ(CTFontCreateWithName(nullptr, 12, nullptr), nullptr);
}

}  // namespace
