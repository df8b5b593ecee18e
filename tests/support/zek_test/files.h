// Reading test inputs: whole files as bytes, and the shared image corpus,
// which a user's clone does not have (tests skip there).
#ifndef ZEK_TEST_FILES_H
#define ZEK_TEST_FILES_H

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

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

#ifdef ZEK_CORPUS_DIR
// The corpus folder, known by its index; empty when the corpus is absent.
inline std::string CorpusDir() {
  const std::string dir = ZEK_CORPUS_DIR;
  return FileExists(dir + "/INDEX.tsv") ? dir : std::string();
}
inline bool HaveCorpus() { return !CorpusDir().empty(); }
#endif

}  // namespace zektest

#endif  // ZEK_TEST_FILES_H
