// The global queues: real worker threads, reused, running many items at
// once; the legacy system lacks dispatch_async_f.
#include <dispatch/dispatch.h>
#include <gtest/gtest.h>
#include <zek_test/capability.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

// Tests the global dispatch queues with plain C callbacks that get their state through a context
// pointer. A test puts a Latch and its results on its own stack, dispatches the work, and reads
// the results only after Wait reports that the count reached zero. Tests that dispatch work skip
// themselves where dispatch_async_f has a null address. This helper reads ZEK_SYSTEM to tell which
// of the two cases to expect.
bool RunningOnLegacySystem() {
  const char* system = std::getenv("ZEK_SYSTEM");
  return system != nullptr && std::strcmp(system, "legacy") == 0;
}

// Counts finished items and lets the test wait for all of them.
struct Latch {
  std::mutex mutex;
  std::condition_variable done;
  int remaining;

  explicit Latch(int count) : remaining(count) {}
  // Notifying under the lock keeps the waiter from seeing zero, returning and destroying the Latch
  // while notify_all is still running.
  void CountDown() {
    std::lock_guard lock(mutex);
    if (--remaining == 0) done.notify_all();
  }
  // The predicate covers spurious wakeups and items that finished before the wait began. After 20
  // seconds it returns false, so a lost item fails the test instead of hanging it.
  bool Wait() {
    std::unique_lock lock(mutex);
    return done.wait_for(lock, std::chrono::seconds(20), [&] { return remaining == 0; });
  }
};

TEST(DispatchGlobalQueue, KnownPrioritiesGiveDistinctQueuesOthersNull) {
  const long priorities[] = {DISPATCH_QUEUE_PRIORITY_HIGH, DISPATCH_QUEUE_PRIORITY_DEFAULT,
                             DISPATCH_QUEUE_PRIORITY_LOW, DISPATCH_QUEUE_PRIORITY_BACKGROUND};
  std::set<dispatch_queue_t> queues;
  for (long priority : priorities) {
    dispatch_queue_t queue = dispatch_get_global_queue(priority, 0);
    ASSERT_NE(queue, nullptr) << priority;
    EXPECT_EQ(queue, dispatch_get_global_queue(priority, 0)) << "one queue per priority";
    queues.insert(queue);
  }
  EXPECT_EQ(queues.size(), 4u);
  // 1 lies between the default and high priorities but is not one of the four constants, so it
  // must not be rounded to a neighbour.
  EXPECT_EQ(dispatch_get_global_queue(1, 0), nullptr);
  EXPECT_EQ(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 1), nullptr) << "flags are reserved";
}

// The weak declaration: present on the current system, a null address on
// the legacy one, where the caller must take another route.
TEST(DispatchAsync, WeakSymbolIsPresentOnlyOnTheCurrentSystem) {
  const bool present = &dispatch_async_f != nullptr;
  // Exactly one of the two must hold: the symbol is present, or this is the legacy system.
  EXPECT_NE(present, RunningOnLegacySystem());
  EXPECT_NE(&dispatch_get_global_queue, nullptr) << "both systems have the queues";
}

// The worker writes thread before counting down and the test reads it after Wait, so the latch's
// mutex orders the two accesses.
struct ThreadProbe {
  Latch latch{1};
  pthread_t thread{};
};

TEST(DispatchAsync, RunsWorkOnAnotherThread) {
  ZEK_SKIP_WITHOUT_CAPABILITY(&dispatch_async_f != nullptr, "has no dispatch_async_f");
  ThreadProbe probe;
  dispatch_async_f(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), &probe, [](void* context) {
    auto* p = static_cast<ThreadProbe*>(context);
    p->thread = pthread_self();
    p->latch.CountDown();
  });
  ASSERT_TRUE(probe.latch.Wait());
  EXPECT_FALSE(pthread_equal(probe.thread, pthread_self()));
}

// Shared by all items of one burst. running counts the items inside SlowItem now, most_at_once
// keeps its peak, and mutex guards only threads.
struct Overlap {
  Latch latch;
  std::atomic<int> running{0};
  std::atomic<int> most_at_once{0};
  std::mutex mutex;
  std::set<pthread_t> threads;
  explicit Overlap(int count) : latch(count) {}
};

void SlowItem(void* context) {
  auto* o = static_cast<Overlap*>(context);
  const int now = ++o->running;
  int seen = o->most_at_once.load();
  // Raises the peak without a lock. A failed exchange reloads seen: with now at 3, if another
  // thread has just stored 4, the loop ends because 3 is no longer higher.
  while (now > seen && !o->most_at_once.compare_exchange_weak(seen, now)) {
  }
  {
    std::lock_guard lock(o->mutex);
    o->threads.insert(pthread_self());
  }
  // Keeps the item counted as running long enough for others to start beside it.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  --o->running;
  // Must be the last use of o, since after the final count the test may destroy the Overlap.
  o->latch.CountDown();
}

// Twenty 50 ms items finish well before one second only if they overlap;
// a second burst must reuse the pool instead of growing it.
TEST(DispatchAsync, ManyItemsRunInParallelOnReusedWorkers) {
  ZEK_SKIP_WITHOUT_CAPABILITY(&dispatch_async_f != nullptr, "has no dispatch_async_f");
  constexpr int kItems = 20;
  // hardware_concurrency may return 0 when the number is unknown; the limit is then 2.
  const auto pool_limit = std::max(2u, std::thread::hardware_concurrency());
  dispatch_queue_t queue = dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0);

  std::set<pthread_t> all_threads;
  for (int burst = 0; burst < 2; ++burst) {
    Overlap overlap(kItems);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kItems; ++i) dispatch_async_f(queue, &overlap, &SlowItem);
    ASSERT_TRUE(overlap.latch.Wait());
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_GE(overlap.most_at_once.load(), 2) << "burst " << burst;
    // Run one by one, the items take 1000 ms, and the bound is 500 ms. Four workers need five
    // rounds, about 250 ms, but two would need ten rounds and land right on the bound.
    if (pool_limit >= 4) {
      EXPECT_LT(elapsed, std::chrono::milliseconds(kItems * 50 / 2)) << "burst " << burst;
    }
    all_threads.insert(overlap.threads.begin(), overlap.threads.end());
  }
  // The set joins both bursts. With a limit of 8, eight threads in the first burst and eight new
  // ones in the second would give 16 and fail.
  EXPECT_LE(all_threads.size(), pool_limit) << "workers are kept and reused";
}

// Every item of every priority runs exactly once.
TEST(DispatchAsync, EveryItemOfEveryPriorityRunsOnce) {
  ZEK_SKIP_WITHOUT_CAPABILITY(&dispatch_async_f != nullptr, "has no dispatch_async_f");
  constexpr int kPerPriority = 500;
  const long priorities[] = {DISPATCH_QUEUE_PRIORITY_HIGH, DISPATCH_QUEUE_PRIORITY_DEFAULT,
                             DISPATCH_QUEUE_PRIORITY_LOW, DISPATCH_QUEUE_PRIORITY_BACKGROUND};
  struct Tally {
    Latch latch{4 * kPerPriority};
    // Atomics cannot be copied or moved, so the vector gets its full size at once and never grows.
    std::vector<std::atomic<int>> runs = std::vector<std::atomic<int>>(4 * kPerPriority);
  } tally;
  struct Item {
    Tally* tally;
    int index;
  };
  std::vector<Item> items;
  // All items are stored before the first dispatch, because a growing vector moves its elements
  // and would leave workers with dangling pointers.
  for (int i = 0; i < 4 * kPerPriority; ++i) items.push_back({&tally, i});
  for (int i = 0; i < 4 * kPerPriority; ++i) {
    // i % 4 deals the items out in turn, 500 to each priority, so the queues are loaded at the
    // same time.
    dispatch_async_f(dispatch_get_global_queue(priorities[i % 4], 0), &items[i], [](void* context) {
      auto* item = static_cast<Item*>(context);
      ++item->tally->runs[item->index];
      item->tally->latch.CountDown();
    });
  }
  ASSERT_TRUE(tally.latch.Wait());
  // The latch only sees 2000 completions in total, which one item run twice could reach in place
  // of a lost one. The count per item tells them apart.
  for (int i = 0; i < 4 * kPerPriority; ++i) EXPECT_EQ(tally.runs[i].load(), 1) << i;
}

}  // namespace
