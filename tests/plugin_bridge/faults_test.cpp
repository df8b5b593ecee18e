// Out-of-memory paths, through the fault-injection build of the plugin's
// objects: each fault is armed only around the call under test.
#include <zek_faults.h>

#include "bridge/strings.h"
#include "bridge_fixture.h"
#include "entry/plugin_main.h"

namespace {

class FaultsTest : public BridgeTest {
 protected:
  void TearDown() override {
    ZEKFaultDisarm();
    BridgeTest::TearDown();
  }
};

TEST_F(FaultsTest, RangeMessageFallsBackToOutOfBounds) {
  StartHost();
  ZEKFaultResetCounters();
  ZEKFaultArm(kZEKFaultCalloc, 0, 1);
  auto result = rt().CallShared("BridgeProbeZEK", "RaiseRange",
                                {zekrt::Value::Int64(5), zekrt::Value::Int64(0), zekrt::Value::Int64(3)});
  ZEKFaultDisarm();
  ASSERT_TRUE(result.ok()) << result.error;
  ASSERT_TRUE(result.exception);
  EXPECT_EQ(ZEKFaultFailures(kZEKFaultCalloc), 1);
  zekrt::ExceptionView e = rt().DescribeException(result.exception.get());
  EXPECT_EQ(e.class_name, "OutOfBoundsException");
  EXPECT_EQ(e.message, "Out of Bounds");
}

TEST_F(FaultsTest, LongStringsNeedTheHeapShortOnesDoNot) {
  StartHost();
  for (auto [units, expect_text] : {std::pair{99, true}, std::pair{100, false}}) {
    SCOPED_TRACE(units);
    auto text = MakeCFString(std::string(static_cast<size_t>(units), 'x'));
    ZEKFaultResetCounters();
    ZEKFaultArm(kZEKFaultCalloc, 0, -1);
    REALstring s = CFString2RBString(text.get());
    ZEKFaultDisarm();
    zekrt::StringRef owned = Adopt(s);
    EXPECT_EQ(static_cast<bool>(owned), expect_text);
    EXPECT_EQ(ZEKFaultCalls(kZEKFaultCalloc), expect_text ? 0 : 1);
  }
  // With memory, 100 units take one heap buffer.
  auto text = MakeCFString(std::string(100, 'x'));
  ZEKFaultResetCounters();
  zekrt::StringRef owned = Adopt(CFString2RBString(text.get()));
  EXPECT_EQ(owned.bytes(), std::string(100, 'x'));
  EXPECT_EQ(ZEKFaultCalls(kZEKFaultCalloc), 1);
}

TEST_F(FaultsTest, EmulatedStringDataFailsCleanlyWithoutMemory) {
  zekrt::HostConfig config;
  config.absent_services = {"PluginGetStringData", "REALGetStringCFString"};
  StartHost(config);
  zekrt::StringRef s = rt().MakeString("\xC3\xA9t\xC3\xA9", kREALEncodingUTF8);
  REALstringData record = {};
  ZEKFaultArm(kZEKFaultMalloc, 0, 1);
  // A converted copy is made, then the byte buffer cannot be: the copy is
  // still released (the fixture's ledger checks).
  EXPECT_FALSE(REALGetStringData(s.get(), kREALEncodingUTF16, &record));
  ZEKFaultArm(kZEKFaultMalloc, 0, 1);
  auto data = CFRef<CFDataRef>::Adopt(RBString2CFData(s.get()));
  ZEKFaultDisarm();
  ASSERT_TRUE(data);  // no bytes obtained: empty data
  EXPECT_EQ(CFDataGetLength(data.get()), 0);
}

// Interface 9: whichever allocation fails, the class stays unregistered and
// nothing that was allocated for it is left behind.
REALproperty gProps[] = {
    {nullptr, "Handle", "Integer", 6, kREALDirectAccess, kREALDirectAccess, 0, nullptr, 0, nullptr, 0, nullptr},
};
void Nop() {}
REALmethodDefinition gMethods[] = {{reinterpret_cast<REALproc>(&Nop), nullptr, "Ping()", 4, 0, nullptr}};
REALconstant gConstants[] = {{"kOne = 1", 0, 0, 0, nullptr}};

TEST_F(FaultsTest, Interface9RegistrationSurvivesEveryFailedAllocation) {
  zekrt::HostConfig config;
  config.version = 2011.9;
  StartHost(config);
  static const char* kNames[] = {"Faulty0ZEK", "Faulty1ZEK", "Faulty2ZEK", "Faulty3ZEK", "Faulty4ZEK"};
  static REALclassDefinition records[5];
  // The temporary record, the properties, the methods, the constants, the
  // shared methods: five allocations.
  for (int failing = 0; failing < 5; ++failing) {
    SCOPED_TRACE(failing);
    REALclassDefinition& r = records[failing];
    r = {};
    r.name = kNames[failing];
    r.properties = gProps;
    r.propertyCount = 1;
    r.methods = gMethods;
    r.methodCount = 1;
    r.constants = gConstants;
    r.constantCount = 1;
    r.sharedMethods = gMethods;
    r.sharedMethodCount = 1;
    ZEKFaultArm(kZEKFaultCalloc, failing, 1);
    EXPECT_EQ(MyREALRegisterClass(&r), 0);
    ZEKFaultDisarm();
    EXPECT_EQ(rt().FindClass(kNames[failing]), nullptr);
    EXPECT_EQ(r.properties, static_cast<void*>(gProps));  // the record is left in its long form
  }
  static REALclassDefinition fine = records[0];
  fine.name = "FineZEK";
  ZEKFaultResetCounters();
  EXPECT_EQ(MyREALRegisterClass(&fine), 1);
  EXPECT_EQ(ZEKFaultCalls(kZEKFaultCalloc), 5);
  EXPECT_NE(rt().FindClass("FineZEK"), nullptr);
}

}  // namespace
