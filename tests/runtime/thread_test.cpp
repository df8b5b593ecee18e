// The plugin is called from the host thread only: calls and services from
// another thread are refused.
#include <thread>

#include "probe_fixture.h"

namespace {

using zekrt::CallResult;
using zekrt::Value;

TEST_F(RuntimeFixture, CallsFromAnotherThreadAreRefused) {
  LoadProbe();
  zekrt::ObjectRef p = NewProbe();
  CallResult from_worker;
  void* service = reinterpret_cast<void*>(1);
  std::thread worker([&] {
    from_worker = rt().Call(p, "Echo32", {Value::Int32(1)});
    service = zekrt::Runtime::Resolver()("REALBuildString");
  });
  worker.join();
  EXPECT_FALSE(from_worker.ok());
  EXPECT_THAT(from_worker.error, ::testing::HasSubstr("host thread only"));
  EXPECT_EQ(service, nullptr);
  ASSERT_EQ(rt().Problems().size(), 1u);
  EXPECT_THAT(rt().Problems()[0], ::testing::HasSubstr("from a thread other than the host's"));
  EXPECT_EQ(rt().Call(p, "Echo32", {Value::Int32(2)}).value.int32(), 2) << "the host thread still may";
  p = zekrt::ObjectRef();
  EXPECT_EQ(rt().LeakReport(), "");
  rt_.reset();  // the refusal was the point
}

}  // namespace
