// Folders a test process makes for its files, removed when that process
// exits, so repeated runs do not fill the disk. A forked child that exits
// leaves them to its parent.
#ifndef ZEK_TEST_SCRATCH_H
#define ZEK_TEST_SCRATCH_H

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

namespace zektest {

inline void RemoveAtExit(const std::string& path) {
  static std::mutex mutex;
  static std::vector<std::string>* paths = nullptr;
  static pid_t owner = 0;
  std::lock_guard<std::mutex> lock(mutex);
  if (paths == nullptr) {
    paths = new std::vector<std::string>;
    owner = ::getpid();
    std::atexit([] {
      if (::getpid() != owner) return;
      for (const std::string& p : *paths) {
        std::error_code ignored;
        std::filesystem::remove_all(p, ignored);
      }
    });
  }
  for (const std::string& p : *paths) {
    if (p == path) return;
  }
  paths->push_back(path);
}

// A new empty folder below $TMPDIR (else /tmp), its name `prefix` and a
// unique tail, removed at exit; "" when it cannot be made.
inline std::string MakeScratchFolder(const std::string& prefix) {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + prefix + "XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) return std::string();
  RemoveAtExit(pattern);
  return pattern;
}

}  // namespace zektest

#endif  // ZEK_TEST_SCRATCH_H
