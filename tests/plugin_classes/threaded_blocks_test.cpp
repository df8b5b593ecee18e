// The waiting routine of background finalization, called directly with the
// plugin's objects linked in (their pthread_create and calloc pass through
// the fault module): how often the host gets control, the idle callback,
// the worker's kind and stack, the hand-over without a mutex, a refused
// thread start, and the worker's name.
#include <ImageIO/ImageIO.h>
#include <pthread.h>
#include <zek_faults.h>
#include <zek_test/capability.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "ZEK/CFRef.h"
#include "classes_fixture.h"
#include "entry/plugin_main.h"
#include "imagedestination/finalize_mt.h"

using zek::CFRef;

namespace {

// Bounded waits: a worker that never comes fails the test instead of
// hanging it.
template <typename Condition>
bool WaitFor(Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

struct Probe {
  std::atomic<int> work_runs{0};
  std::atomic<bool> work_finished{false};
  std::atomic<int> idle_calls{0};
  std::atomic<int> idle_calls_before_finishing{0};  // the work waits for this many
  std::atomic<size_t> stack_size{0};
  std::atomic<bool> on_host_thread{true};
  std::thread::id host_thread = std::this_thread::get_id();
  int result = 0;  // written by the worker, read after the wait
};

void ProbeWork(void* data) {
  auto* probe = static_cast<Probe*>(data);
  probe->work_runs.fetch_add(1);
  probe->on_host_thread.store(std::this_thread::get_id() == probe->host_thread);
  pthread_attr_t attributes;
  if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
    size_t size = 0;
    pthread_attr_getstacksize(&attributes, &size);
    probe->stack_size.store(size);
    pthread_attr_destroy(&attributes);
  }
  const int wanted = probe->idle_calls_before_finishing.load();
  if (wanted > 0) WaitFor([&] { return probe->idle_calls.load() >= wanted; });
  probe->result = 42;
  probe->work_finished.store(true);
}

void ProbeIdle(void* data) {
  static_cast<Probe*>(data)->idle_calls.fetch_add(1);
}

class ThreadedBlocksTest : public ClassesTest {
 protected:
  void StartHost(zekrt::HostConfig config = {}) {
    auto started = zekrt::Runtime::Start(&REALPluginMain, std::move(config));
    ASSERT_TRUE(started) << started.error();
    rt_ = std::move(*started);
  }
  void TearDown() override {
    ZEKFaultDisarm();
    ClassesTest::TearDown();
  }
  uint64_t Yields() { return rt().ServiceCalls("REALYieldToRB"); }
};

// The work is over before the first look: one yield before it, one after.
// The first yield waits until the worker has handed over "done": its unlock
// of the shared mutex, counted once the unlock has returned. Nothing else
// unlocks before the waiting thread's first look.
TEST_F(ThreadedBlocksTest, FinishedWorkStillGivesTheHostControlExactlyTwice) {
  StartHost();
  Probe probe;
  rt().config().yield_hook = [&](zekrt::Runtime&) {
    ASSERT_TRUE(WaitFor([] { return ZEKFaultCalls(kZEKFaultPthreadMutexUnlock) >= 1; }));
  };
  rt().ResetCounters();
  ZEKFaultResetCounters();
  RunThreadedBlocks(&probe, &ProbeWork, &ProbeIdle);
  EXPECT_EQ(Yields(), 2u);
  EXPECT_EQ(probe.idle_calls.load(), 1) << "once at the end";
  EXPECT_EQ(probe.work_runs.load(), 1);
  EXPECT_EQ(probe.result, 42);
}

// The idle callback runs after every pause and once at the end; every pass
// of the loop yields once, so there is one idle call fewer than yields.
TEST_F(ThreadedBlocksTest, IdleRunsAfterEachPauseAndOnceAtTheEnd) {
  StartHost();
  Probe probe;
  probe.idle_calls_before_finishing = 3;
  rt().ResetCounters();
  RunThreadedBlocks(&probe, &ProbeWork, &ProbeIdle);
  EXPECT_EQ(probe.result, 42);
  EXPECT_GE(probe.idle_calls.load(), 4);
  EXPECT_EQ(static_cast<uint64_t>(probe.idle_calls.load()), Yields() - 1);
}

// The legacy system has no dispatch queues: a POSIX thread of its own with
// a 2 MiB stack. Either way the work never runs on the host's thread.
TEST_F(ThreadedBlocksTest, WorkerIsAQueueThreadOrAThreadWithATwoMebibyteStack) {
  StartHost();
  Probe probe;
  ZEKFaultResetCounters();
  RunThreadedBlocks(&probe, &ProbeWork, nullptr);
  ASSERT_EQ(probe.work_runs.load(), 1);
  EXPECT_FALSE(probe.on_host_thread.load());
  if (RunningOnLegacySystem()) {
    EXPECT_EQ(ZEKFaultCalls(kZEKFaultPthreadCreate), 1);
    EXPECT_EQ(probe.stack_size.load(), 2097152u);
  } else {
    EXPECT_EQ(ZEKFaultCalls(kZEKFaultPthreadCreate), 0) << "the queue brings its own threads";
  }
}

// Without memory for the mutex the hand-over still works, and the result
// the worker wrote is visible after the wait.
TEST_F(ThreadedBlocksTest, DoneIsHandedOverWithoutAMutex) {
  StartHost();
  Probe probe;
  probe.idle_calls_before_finishing = 2;
  ZEKFaultResetCounters();
  ZEKFaultArm(kZEKFaultCalloc, 0, 1);
  RunThreadedBlocks(&probe, &ProbeWork, &ProbeIdle);
  ZEKFaultDisarm();
  EXPECT_EQ(ZEKFaultFailures(kZEKFaultCalloc), 1);
  EXPECT_EQ(probe.work_runs.load(), 1);
  EXPECT_TRUE(probe.work_finished.load());
  EXPECT_EQ(probe.result, 42);
}

TEST_F(ThreadedBlocksTest, RefusedThreadStartReturnsAtOnceWithoutRunningTheWork) {
  // With dispatch_async_f the work goes to a queue: no thread start to refuse.
  ZEK_SKIP_WITHOUT_CAPABILITY(RunningOnLegacySystem(), "has dispatch_async_f, so the thread path is not taken");
  StartHost();
  Probe probe;
  rt().ResetCounters();
  ZEKFaultArm(kZEKFaultPthreadCreate, 0, 1);
  RunThreadedBlocks(&probe, &ProbeWork, &ProbeIdle);
  ZEKFaultDisarm();
  EXPECT_EQ(probe.work_runs.load(), 0);
  EXPECT_EQ(probe.idle_calls.load(), 0);
  EXPECT_EQ(Yields(), 0u);
}

// ---- DoImageWork ------------------------------------------------------------

struct NamingJob {
  FinalizeJob job;
  char name[32] = {};
};

void NameAndFinalize(void* data) {
  auto* naming = static_cast<NamingJob*>(data);
  DoImageWork(&naming->job);
  pthread_getname_np(pthread_self(), naming->name, sizeof naming->name);
}

// A PNG destination in memory with one image, ready to finalize.
struct PngDestination {
  CFRef<CFMutableDataRef> buffer = CFRef<CFMutableDataRef>::Adopt(CFDataCreateMutable(nullptr, 0));
  CFRef<CGImageDestinationRef> destination;
  PngDestination() {
    destination = CFRef<CGImageDestinationRef>::Adopt(
        CGImageDestinationCreateWithData(buffer.get(), CFSTR("public.png"), 1, nullptr));
    auto image = CFRef<CGImageRef>::Adopt(MakeTestImage(16, 16));
    CGImageDestinationAddImage(destination.get(), image.get(), nullptr);
  }
};

// Linux names a thread with at most 15 characters: the worker carries the
// first 15 of "CGImageDestinationFinalize". Two workers name themselves at
// once when a second wait nests in the first one's yield.
TEST_F(ThreadedBlocksTest, WorkersFinalizeAndCarryTheFirstFifteenCharactersOfTheName) {
  StartHost();
  PngDestination outer_png, inner_png;
  ASSERT_TRUE(outer_png.destination);
  NamingJob outer{{outer_png.destination.get(), 0}};
  NamingJob inner{{inner_png.destination.get(), 0}};
  bool nested = false;
  rt().config().yield_hook = [&](zekrt::Runtime&) {
    if (std::exchange(nested, true)) return;
    RunThreadedBlocks(&inner, &NameAndFinalize, nullptr);
  };
  RunThreadedBlocks(&outer, &NameAndFinalize, nullptr);
  rt().config().yield_hook = nullptr;
  for (const NamingJob* job : {&outer, &inner}) {
    EXPECT_EQ(job->job.result, 1);
    EXPECT_STREQ(job->name, "CGImageDestinat");
  }
  EXPECT_GT(CFDataGetLength(outer_png.buffer.get()), 8);

  // On a thread of the caller's own, too.
  PngDestination own_png;
  NamingJob own{{own_png.destination.get(), 0}};
  std::thread([&] { NameAndFinalize(&own); }).join();
  EXPECT_EQ(own.job.result, 1);
  EXPECT_STREQ(own.name, "CGImageDestinat");
}

}  // namespace
