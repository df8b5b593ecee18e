// A fixture that fails a test which leaves CF-runtime objects alive or
// leaves retains on immortal constants unbalanced.
#ifndef ZEK_TESTS_CORESERVICES_LEAK_CHECKED_TEST_H
#define ZEK_TESTS_CORESERVICES_LEAK_CHECKED_TEST_H

#include <CoreFoundation/CoreFoundation.h>
#include <CoreFoundation/ZEKCFTestSupport.h>
#include <gtest/gtest.h>

#include <cstdio>

class LeakCheckedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    live_at_start_ = ZEKCFGetLiveObjectCount();
    immortal_balance_at_start_ = ZEKCFGetImmortalRetainBalance();
  }
  void TearDown() override {
    EXPECT_EQ(ZEKCFGetLiveObjectCount(), live_at_start_) << "CF objects leaked";
    EXPECT_EQ(ZEKCFGetImmortalRetainBalance(), immortal_balance_at_start_) << "constants left retained";
    if (ZEKCFGetLiveObjectCount() != live_at_start_) ZEKCFDumpLiveObjects(stderr);
  }

 private:
  CFIndex live_at_start_ = 0;
  CFIndex immortal_balance_at_start_ = 0;
};

#endif  // ZEK_TESTS_CORESERVICES_LEAK_CHECKED_TEST_H
