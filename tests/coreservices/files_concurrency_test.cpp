// The FSRef table under threads: many threads making and reading refs at
// once, with the table wrapping underneath them.
#include <CoreServices/CoreServices.h>
#include <CoreServices/ZEKCSPrivate.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "temp_folder.h"

namespace {

TEST(FilesConcurrency, RefsStayCorrectOrStaleWhileTheTableWraps) {
  TempFolder folder;
  constexpr int kThreads = 8;
  const int files_per_thread = static_cast<int>(ZEKCSGetFSRefTableCapacity() / 2);
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < files_per_thread; ++i) folder.Touch(std::to_string(t) + "-" + std::to_string(i));
  }
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < files_per_thread; ++i) {
        const std::string path = folder.Child(std::to_string(t) + "-" + std::to_string(i));
        FSRef ref;
        if (MakeRef(path, ref) != noErr) {
          ++wrong;
          continue;
        }
        // Another thread may have reused the slot already: stale is fine,
        // naming another file is not.
        UInt8 buffer[4096];
        const OSStatus status = FSRefMakePath(&ref, buffer, sizeof buffer);
        if (status == noErr ? path != reinterpret_cast<const char*>(buffer) : status != nsvErr) ++wrong;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
