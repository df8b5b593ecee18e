// The fixture of the runtime tests: a Runtime (with the probe plugin loaded
// or not), and the two leak ledgers: no host object or string and no
// CoreFoundation object may outlive a test.
#ifndef ZEKRT_TESTS_PROBE_FIXTURE_H
#define ZEKRT_TESTS_PROBE_FIXTURE_H

#include <CoreFoundation/CoreFoundation.h>
#include <CoreFoundation/ZEKCFTestSupport.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "zekrt/Runtime.h"

class RuntimeFixture : public ::testing::Test {
 protected:
  void SetUp() override { cf_live_before_ = ZEKCFGetLiveObjectCount(); }

  void TearDown() override {
    if (rt_) {
      EXPECT_EQ(rt_->LeakReport(), "") << "host objects or strings outlived the test";
      EXPECT_THAT(rt_->Problems(), ::testing::IsEmpty());
      rt_.reset();
    }
    EXPECT_EQ(ZEKCFGetLiveObjectCount(), cf_live_before_) << "CoreFoundation objects outlived the test";
  }

  // Loads the probe plugin; fails the test when it does not load.
  void LoadProbe(zekrt::HostConfig config = {}) {
    auto loaded = zekrt::Runtime::Load(ZEKRT_PROBE_MODULE, std::move(config));
    ASSERT_TRUE(loaded) << loaded.error();
    rt_ = std::move(*loaded);
  }

  zekrt::Runtime& rt() { return *rt_; }

  zekrt::Value Str(std::string_view bytes, uint32_t encoding = kREALEncodingUTF8) {
    return zekrt::Value(rt_->MakeString(bytes, encoding));
  }

  // A new Probe instance (its Constructor() run).
  zekrt::ObjectRef NewProbe() {
    auto made = rt_->New("Probe");
    EXPECT_TRUE(made.ok()) << made.error;
    return made.value.object();
  }

  // The string result of a call that must succeed without an exception.
  std::string Text(const zekrt::CallResult& r) {
    EXPECT_TRUE(r.ok()) << r.error;
    EXPECT_FALSE(r.exception) << "unexpected exception " << rt_->DescribeException(r.exception.get()).class_name;
    if (r.value.kind() != zekrt::Value::Kind::kString) return "<" + r.value.Describe() + ">";
    return r.value.string().bytes();
  }

  std::unique_ptr<zekrt::Runtime> rt_;
  CFIndex cf_live_before_ = 0;
};

#endif  // ZEKRT_TESTS_PROBE_FIXTURE_H
