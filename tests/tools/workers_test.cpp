// The worker pool of -j N with this test program as its workers: results
// in item order whatever order they finish in, and a worker that dies
// costs only its own item.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "zekhost/workers.h"

namespace {

constexpr const char* kWorkerVariable = "ZEKHOST_TEST_FAKE_WORKER";

// Started as a worker, this program serves items before any test runs: an
// item "sleep N" answers after N milliseconds, "die" kills the worker,
// "fail" fails, anything else echoes.
int FakeItem(const std::vector<std::string>& positionals) {
  const std::string& what = positionals.at(0);
  if (what == "die") ::kill(::getpid(), SIGKILL);
  if (what.rfind("sleep ", 0) == 0) ::usleep(static_cast<useconds_t>(std::atoi(what.c_str() + 6)) * 1000);
  if (what == "fail") {
    std::fprintf(stderr, "zekhost: fail: no good\n");
    return 1;
  }
  std::printf("%s|%zu\n", what.c_str(), positionals.size());
  return 0;
}

const bool kServedAsWorker = [] {
  if (std::getenv(kWorkerVariable) != nullptr) std::_Exit(zekhost::ServeWorkItems(FakeItem));
  return false;
}();

std::vector<std::string> SelfAsWorker() {
  char exe[4096];
  ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  return {std::string(exe, static_cast<size_t>(n > 0 ? n : 0))};
}

struct Outcome {
  std::vector<size_t> order;
  std::vector<zekhost::WorkResult> results;
  size_t finished = 0;
  int status = 0;
};

Outcome RunItems(const std::vector<std::string>& whats, size_t workers) {
  std::vector<zekhost::WorkItem> items;
  for (const auto& w : whats) items.push_back({{w, "second field"}, w, w == "refuse" ? "zekhost: refuse: not this one" : ""});
  setenv(kWorkerVariable, "1", 1);
  Outcome o;
  o.status = zekhost::RunInWorkers(
      SelfAsWorker(), items, workers, [](size_t) {}, [&](size_t done) { o.finished = done; },
      [&](size_t index, const zekhost::WorkResult& r) {
        o.order.push_back(index);
        o.results.push_back(r);
      });
  unsetenv(kWorkerVariable);
  return o;
}

TEST(Workers, ResultsComeBackInItemOrder) {
  // The first items take longest, so they finish last.
  Outcome o = RunItems({"sleep 120", "sleep 60", "a", "b", "fail", "c", "refuse"}, 3);
  ASSERT_FALSE(kServedAsWorker);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.finished, 7u);
  ASSERT_EQ(o.order, (std::vector<size_t>{0, 1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(o.results[0].out, "sleep 120|2\n");
  EXPECT_EQ(o.results[2].out, "a|2\n");
  EXPECT_EQ(o.results[4].status, 1);
  EXPECT_EQ(o.results[4].err, "zekhost: fail: no good\n");
  EXPECT_EQ(o.results[5].out, "c|2\n");
  EXPECT_EQ(o.results[6].status, 1);
  EXPECT_EQ(o.results[6].err, "zekhost: refuse: not this one\n");
}

TEST(Workers, AWorkerThatDiesCostsOnlyItsItem) {
  Outcome o = RunItems({"a", "die", "b", "c", "die", "d", "e"}, 2);
  ASSERT_EQ(o.order.size(), 7u);
  for (size_t i : {0u, 2u, 3u, 5u, 6u}) {
    EXPECT_EQ(o.results[i].status, 0) << i;
    EXPECT_FALSE(o.results[i].out.empty()) << i;
  }
  for (size_t i : {1u, 4u}) {
    EXPECT_EQ(o.results[i].status, 1);
    EXPECT_EQ(o.results[i].err, "zekhost: die: the worker stopped (signal 9)\n");
  }
}

TEST(Workers, MoreWorkersThanItemsAndOneWorker) {
  for (size_t workers : {1u, 16u}) {
    Outcome o = RunItems({"x", "y"}, workers);
    ASSERT_EQ(o.results.size(), 2u);
    EXPECT_EQ(o.results[0].out, "x|2\n");
    EXPECT_EQ(o.results[1].out, "y|2\n");
  }
}

// A worker holds its next item before it answers the one it is on (it never
// waits for the parent between items), and no more than that.
TEST(Workers, AWorkerIsHandedItsNextItemAhead) {
  std::vector<zekhost::WorkItem> items;
  for (const char* w : {"a", "b", "c", "d"}) items.push_back({{w}, w, ""});
  std::vector<std::string> events;
  setenv(kWorkerVariable, "1", 1);
  zekhost::RunInWorkers(
      SelfAsWorker(), items, 1, [&](size_t index) { events.push_back("hand " + std::to_string(index)); },
      [&](size_t done) { events.push_back("done " + std::to_string(done)); }, [](size_t, const zekhost::WorkResult&) {});
  unsetenv(kWorkerVariable);
  EXPECT_EQ(events, (std::vector<std::string>{"hand 0", "hand 1", "done 1", "hand 2", "done 2", "hand 3", "done 3",
                                              "done 4"}));
}

}  // namespace
