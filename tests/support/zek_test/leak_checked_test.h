// The fixture every test of CF-runtime objects derives from: it fails a test
// that leaves an object alive or unbalances the retains of an immortal
// constant, and lists what is still alive so the leak can be found.
#ifndef ZEK_TEST_LEAK_CHECKED_TEST_H
#define ZEK_TEST_LEAK_CHECKED_TEST_H

#include <CoreFoundation/CoreFoundation.h>
#include <CoreFoundation/ZEKCFTestSupport.h>
#include <gtest/gtest.h>

#include <cstdio>

namespace zektest {

class LeakCheckedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    live_at_start_ = ZEKCFGetLiveObjectCount();
    balance_at_start_ = ZEKCFGetImmortalRetainBalance();
  }
  void TearDown() override {
    const CFIndex live = ZEKCFGetLiveObjectCount();
    EXPECT_EQ(live, live_at_start_) << "CF objects leaked";
    EXPECT_EQ(ZEKCFGetImmortalRetainBalance(), balance_at_start_) << "retains minus releases of constants unbalanced";
    if (live != live_at_start_) ZEKCFDumpLiveObjects(stderr);
  }

  // Visible to tests that check the ledger itself.
  CFIndex live_at_start_ = 0;
  CFIndex balance_at_start_ = 0;
};

}  // namespace zektest

#endif  // ZEK_TEST_LEAK_CHECKED_TEST_H
