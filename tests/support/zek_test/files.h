// Reading test inputs: whole files as bytes.
#ifndef ZEK_TEST_FILES_H
#define ZEK_TEST_FILES_H

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <zek_test/corpus.h>

#include <sys/stat.h>

namespace zektest {

// The file's bytes; empty when it cannot be read.
inline std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool FileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}


}  // namespace zektest

#endif  // ZEK_TEST_FILES_H
