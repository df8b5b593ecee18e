// Files the repository keeps for the tests (tests/data): platform facts
// such as the key table, and the expectations over the corpus. A missing
// one fails the test that asked for it.
#ifndef ZEK_TEST_FIXTURES_H
#define ZEK_TEST_FIXTURES_H

#include <gtest/gtest.h>

#include <string>

#include <sys/stat.h>

namespace zektest {

// The path of tests/data/NAME; the calling test fails when it is not there.
inline std::string FixturePath(const std::string& name) {
  const std::string path = std::string(ZEK_SOURCE_DIR) + "/tests/data/" + name;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) ADD_FAILURE() << "fixture missing: " << path;
  return path;
}

}  // namespace zektest

#endif  // ZEK_TEST_FIXTURES_H
