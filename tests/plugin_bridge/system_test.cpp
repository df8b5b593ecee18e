// What depends on the running system: run against the current and the
// legacy system libraries (the legacy CoreText has no CTFontGetTypeID).
#include <CoreFoundation/ZEKCFRuntime.h>
#include <CoreText/CoreText.h>

#include <cstdlib>
#include <cstring>

#include "bridge/to_host.h"
#include "bridge_fixture.h"

// The line kind as CoreText defines it; no function of ours makes a line, so
// the test makes one through the CF runtime.
struct ZEKCTLine : zek::cf::Object {};

namespace {

bool RunningOnLegacySystem() {
  const char* system = std::getenv("ZEK_SYSTEM");
  return system != nullptr && std::strcmp(system, "legacy") == 0;
}

class SystemTest : public BridgeTest {};

TEST_F(SystemTest, CoreTextFontWrapsAsCTFontZEKOnlyWhereTheFontTypeExists) {
  StartHost();
  ASSERT_NE(CTFontCreateWithName, nullptr);
  auto font = CFRef<CTFontRef>::Adopt(CTFontCreateWithName(CFSTR("Helvetica"), 12.0, nullptr));
  ASSERT_TRUE(font);
  EXPECT_EQ(CTFontGetTypeID == nullptr, RunningOnLegacySystem());

  auto wrapper = Adopt(GetCFTypeAsVariant(font.get()));
  ASSERT_TRUE(wrapper);
  EXPECT_EQ(rt().ClassOf(wrapper.get()), RunningOnLegacySystem() ? "CFObjectZEK" : "CTFontZEK");
  EXPECT_EQ(rt().WrappedReference(wrapper.get()), font.get());
}

// The legacy CoreText has every other kind's type function; still, without
// the font type none of the CoreText rows is used, so a line wraps as
// CFObjectZEK there.
TEST_F(SystemTest, OtherCoreTextKindsWrapAsTheirOwnClassOnlyWhereTheFontTypeExists) {
  StartHost();
  ASSERT_NE(CTLineGetTypeID, nullptr);
  auto line = CFRef<CFTypeRef>::Adopt(zek::cf::Create<ZEKCTLine>(CTLineGetTypeID()));
  ASSERT_TRUE(line);
  auto wrapper = Adopt(GetCFTypeAsVariant(line.get()));
  ASSERT_TRUE(wrapper);
  EXPECT_EQ(rt().ClassOf(wrapper.get()), RunningOnLegacySystem() ? "CFObjectZEK" : "CTLineZEK");
  EXPECT_EQ(rt().WrappedReference(wrapper.get()), line.get());
}

}  // namespace
