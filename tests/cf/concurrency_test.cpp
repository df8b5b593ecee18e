// Objects shared between threads: retain and release from many threads at
// once, constant strings made concurrently, and independent containers
// built side by side (ImageIO finalizes on worker threads).
#include "leak_check.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

// Runs the same work on eight threads and checks the outcome after all have been joined. Threads
// share only reference-counted objects, a failure counter and a vector in which each has its own
// slot. Final retain counts reveal lost or surplus updates, so they are read only after the joins.
class ConcurrencyTest : public LeakCheckedTest {};

constexpr int kThreads = 8;

TEST_F(ConcurrencyTest, SharedObjectSurvivesConcurrentRetainsAndIsFreedOnce) {
  CFStringRef shared = CFStringCreateWithCString(nullptr, "shared", kCFStringEncodingASCII);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Taken before the thread starts, so the reference exists however late the thread runs.
    CFRetain(shared);  // each thread owns one reference and drops it at the end
    threads.emplace_back([shared] {
      for (int i = 0; i < 20000; ++i) {
        CFRetain(shared);
        CFRetain(kCFNull);
        EXPECT_EQ(CFStringGetLength(shared), 6);
        CFRelease(kCFNull);
        CFRelease(shared);
      }
      CFRelease(shared);
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(CFGetRetainCount(shared), 1);
  CFRelease(shared);
}

TEST_F(ConcurrencyTest, ConstantStringsAreOnePerTextAcrossThreads) {
  // Sized up front: threads fill separate inner vectors, and the outer one must not move
  // meanwhile.
  std::vector<std::vector<CFStringRef>> seen(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&seen, t] {
      for (int i = 0; i < 200; ++i) seen[static_cast<size_t>(t)].push_back(
          ZEKCFStringMakeConstantString(("concurrent key " + std::to_string(i)).c_str()));
    });
  }
  for (auto& t : threads) t.join();
  // Compares pointers, not text, so each of the 200 strings must be the same object in all
  // threads.
  for (int t = 1; t < kThreads; ++t) EXPECT_EQ(seen[static_cast<size_t>(t)], seen[0]);
}

TEST_F(ConcurrencyTest, ContainersBuiltOnManyThreadsShareValues) {
  CFNumberRef value = nullptr;
  SInt32 v = 42;
  value = CFNumberCreate(nullptr, kCFNumberSInt32Type, &v);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([value, &failures] {
      for (int round = 0; round < 200; ++round) {
        CFMutableDictionaryRef dict =
            CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
        for (int k = 0; k < 20; ++k) {
          CFStringRef key = CFStringCreateWithFormat(nullptr, nullptr, CFSTR("k%d"), k);
          CFDictionarySetValue(dict, key, value);
          CFRelease(key);
        }
        // The key made by formatting must match the constant "k7" by value.
        if (CFDictionaryGetValue(dict, CFSTR("k7")) != value) ++failures;
        CFRelease(dict);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  // The dictionaries stored the number 8 * 200 * 20 = 32000 times; releasing them must undo each
  // retain.
  EXPECT_EQ(CFGetRetainCount(value), 1);
  CFRelease(value);
}

}  // namespace
