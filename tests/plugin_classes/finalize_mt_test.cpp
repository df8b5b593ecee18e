// FinalizeMT through the host: the same output as Finalize, the host given
// control while the worker runs, the instance guarded and kept alive until
// the worker is done, nested calls from inside a yield, and a worker that
// cannot be started (the legacy system has no dispatch queues, so its
// worker is a POSIX thread, which the fault-injection build can refuse).
#include <zek_faults.h>

#include "classes_fixture.h"

namespace {

constexpr const char kPngType[] = "public.png";

class FinalizeMTTest : public ClassesTest {
 protected:
  void TearDown() override {
    ZEKFaultDisarm();
    ClassesTest::TearDown();
  }

  // An in-memory PNG destination holding one test image.
  ObjectRef PngWithImage(size_t width = 64, size_t height = 48) {
    ObjectRef png = ObjectOf(rt().CallShared("CGImageDestinationZEK", "CreateWithData", {Str(kPngType)}));
    EXPECT_TRUE(png);
    if (!png) return png;
    Value image(rt().MakeSibling("CGImageZEK", MakeTestImage(width, height)));
    EXPECT_EQ(RaisedOf(rt().Call(png, "AddImage", {image})), "");
    return png;
  }

  // The boolean answer of a call (false for anything else).
  bool Bool(const CallResult& r) {
    EXPECT_TRUE(r.ok()) << r.error;
    EXPECT_FALSE(r.exception) << RaisedOf(r);
    return r.value.kind() == Value::Kind::kBoolean && r.value.boolean();
  }

  std::string DataOf(const ObjectRef& destination) {
    CallResult r = rt().Call(destination, "Data");
    return r.value.kind() == Value::Kind::kString ? r.value.string().bytes() : "<nil>";
  }
};

TEST_F(FinalizeMTTest, WritesWhatFinalizeWritesWhileYieldingToTheHost) {
  Load();
  ObjectRef on_host = PngWithImage();
  ObjectRef on_worker = PngWithImage();
  ASSERT_TRUE(Bool(rt().Call(on_host, "Finalize")));

  rt().ResetCounters();
  ASSERT_TRUE(Bool(rt().Call(on_worker, "FinalizeMT")));
  EXPECT_GE(rt().ServiceCalls("REALYieldToRB"), 2u);
  EXPECT_EQ(rt().ServiceCalls("REALLockObject"), 1u);
  EXPECT_EQ(rt().ServiceCalls("REALUnlockObject"), 1u);

  const std::string written = DataOf(on_worker);
  EXPECT_EQ(written.substr(0, 4), "\x89PNG");
  EXPECT_EQ(written, DataOf(on_host));
}

TEST_F(FinalizeMTTest, EmptyInstanceAnswersFalseAtOnce) {
  Load();
  ObjectRef empty = rt().NewInstance("CGImageDestinationZEK");
  rt().ResetCounters();
  EXPECT_FALSE(Bool(rt().Call(empty, "FinalizeMT")));
  EXPECT_EQ(rt().ServiceCalls("REALLockObject"), 0u);
  EXPECT_EQ(rt().ServiceCalls("REALYieldToRB"), 0u);
}

// While its worker runs, the instance answers nothing and raises nothing;
// another instance works as usual, its own FinalizeMT nesting inside.
TEST_F(FinalizeMTTest, BusyInstanceIsGuardedWhileANestedFinalizeMTCompletes) {
  Load();
  ObjectRef busy = PngWithImage(256, 256);
  ObjectRef other = PngWithImage();
  ObjectRef reference = PngWithImage();
  ASSERT_TRUE(Bool(rt().Call(reference, "Finalize")));

  int hooks = 0;
  bool nested_result = false;
  std::vector<std::string> busy_answers;
  rt().config().yield_hook = [&](zekrt::Runtime& host) {
    if (++hooks != 1) return;
    CallResult nested_busy = host.Call(busy, "FinalizeMT");
    busy_answers.push_back("FinalizeMT " + nested_busy.value.Describe());
    busy_answers.push_back("Finalize " + host.Call(busy, "Finalize").value.Describe());
    busy_answers.push_back("Data " + host.Call(busy, "Data").value.Describe());
    busy_answers.push_back("AddImage(nil) " + RaisedOf(host.Call(busy, "AddImage", {Value()})));
    nested_result = Bool(host.Call(other, "FinalizeMT"));
  };
  ASSERT_TRUE(Bool(rt().Call(busy, "FinalizeMT")));
  rt().config().yield_hook = nullptr;

  EXPECT_EQ(busy_answers, (std::vector<std::string>{"FinalizeMT boolean false", "Finalize boolean false", "Data nil",
                                                    "AddImage(nil) "}));
  EXPECT_TRUE(nested_result);
  EXPECT_EQ(DataOf(other), DataOf(reference));
  EXPECT_EQ(DataOf(busy).substr(0, 4), "\x89PNG") << "usable again once the worker is done";
}

// The program drops its last reference during the wait: the plugin's own
// reference keeps the instance (and the destination the worker uses) alive
// until FinalizeMT has returned.
TEST_F(FinalizeMTTest, InstanceDroppedDuringTheWaitIsDestroyedOnlyAfterwards) {
  Load();
  ObjectRef program_ref = PngWithImage(256, 256);
  REALobject instance = program_ref.get();
  size_t destroyed_in_hook = 99;
  uint64_t unlocks_in_hook = 99;
  rt().config().yield_hook = [&](zekrt::Runtime& host) {
    if (!program_ref) return;
    program_ref = ObjectRef();
    destroyed_in_hook = host.DestroyedCount("CGImageDestinationZEK");
    unlocks_in_hook = host.ServiceCalls("REALUnlockObject");
  };
  rt().ResetCounters();
  {
    ObjectRef call_ref = ObjectRef::Retain(instance);
    CallResult r = rt().Call(call_ref, "FinalizeMT");
    call_ref = ObjectRef();
    EXPECT_TRUE(Bool(r));
  }
  rt().config().yield_hook = nullptr;
  EXPECT_EQ(destroyed_in_hook, 0u);
  EXPECT_EQ(unlocks_in_hook, 0u) << "the plugin's reference is held through the wait";
  EXPECT_EQ(rt().ServiceCalls("REALLockObject"), 1u);
  EXPECT_EQ(rt().ServiceCalls("REALUnlockObject"), 1u);
  EXPECT_EQ(rt().DestroyedCount("CGImageDestinationZEK"), 1u);
}

// A host without "REALLockObject": nothing was locked, so nothing is
// unlocked, and the instance stays the program's, whole.
TEST_F(FinalizeMTTest, HostWithoutTheLockServiceKeepsItsInstance) {
  zekrt::HostConfig config;
  config.absent_services = {"REALLockObject"};
  Load(config);
  ObjectRef png = PngWithImage();
  rt().ResetCounters();
  ASSERT_TRUE(Bool(rt().Call(png, "FinalizeMT")));
  EXPECT_EQ(rt().ServiceCalls("REALUnlockObject"), 0u);
  EXPECT_EQ(rt().DestroyedCount("CGImageDestinationZEK"), 0u);
  EXPECT_EQ(DataOf(png).substr(0, 4), "\x89PNG");
}

// On the queue path the refused thread start is not the plugin's (the queue
// has its own workers); on the thread path it is, and FinalizeMT gives up
// without writing, leaving the destination to a later Finalize.
TEST_F(FinalizeMTTest, RefusedThreadStartReturnsFalseAndALaterFinalizeWrites) {
  Load({}, ZEK_PLUGIN_FAULTS_MODULE);
  ObjectRef png = PngWithImage();
  ZEKFaultResetCounters();
  ZEKFaultArm(kZEKFaultPthreadCreate, 0, -1);
  const bool written_on_worker = Bool(rt().Call(png, "FinalizeMT"));
  ZEKFaultDisarm();
  if (RunningOnLegacySystem()) {
    EXPECT_FALSE(written_on_worker);
    EXPECT_EQ(ZEKFaultFailures(kZEKFaultPthreadCreate), 1);
    EXPECT_EQ(DataOf(png), "<nil>");
    EXPECT_TRUE(Bool(rt().Call(png, "Finalize")));
  } else {
    EXPECT_TRUE(written_on_worker);
    EXPECT_EQ(ZEKFaultCalls(kZEKFaultPthreadCreate), 0);
  }
  EXPECT_EQ(DataOf(png).substr(0, 4), "\x89PNG");
}

}  // namespace
