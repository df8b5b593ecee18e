// What depends on the running system: run against the current and the
// legacy system libraries (the legacy CoreText has no CTFontGetTypeID).
#include <CoreText/CoreText.h>

#include <cstdlib>
#include <cstring>

#include "bridge/to_host.h"
#include "bridge_fixture.h"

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

}  // namespace
