// The real-image corpus, which only the conformance tests (CTest label
// `corpus`) read. It lives outside the repository: ZEK_CORPUS_DIR in the
// environment, else ../shared/corpus beside the checkout. CTest defines the
// corpus tests only where it is present, so here an absent corpus, or an
// absent file in a present one, fails the test.
#ifndef ZEK_TEST_CORPUS_H
#define ZEK_TEST_CORPUS_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace zektest {

// The corpus folder, whether or not it is there.
inline std::string CorpusDir() {
  const char* env = std::getenv("ZEK_CORPUS_DIR");
  return env && *env ? std::string(env) : std::string(ZEK_DEFAULT_CORPUS_DIR);
}

inline bool CorpusPresent() {
  struct stat st {};
  return ::stat((CorpusDir() + "/INDEX.tsv").c_str(), &st) == 0;
}

// The absolute path of a corpus file; the calling test fails when the
// corpus or the file is missing.
inline std::string CorpusFile(const std::string& relative) {
  const std::string path = CorpusDir() + "/" + relative;
  struct stat st {};
  if (!CorpusPresent()) {
    ADD_FAILURE() << "no corpus at " << CorpusDir() << " (a corpus test needs it; set ZEK_CORPUS_DIR)";
  } else if (::stat(path.c_str(), &st) != 0) {
    ADD_FAILURE() << "corpus file missing: " << path;
  }
  return path;
}

// INDEX.tsv's rows, each by column name; the calling test fails when the
// corpus is missing.
using CorpusRow = std::map<std::string, std::string>;
inline std::vector<CorpusRow> CorpusIndex() {
  std::vector<CorpusRow> rows;
  std::ifstream in(CorpusFile("INDEX.tsv"));
  std::string line;
  std::vector<std::string> header;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    std::vector<std::string> cells;
    std::stringstream ss(line);
    std::string cell;
    while (std::getline(ss, cell, '\t')) cells.push_back(cell);
    if (header.empty()) {
      header = cells;
      continue;
    }
    CorpusRow row;
    for (size_t i = 0; i < header.size() && i < cells.size(); ++i) row[header[i]] = cells[i];
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace zektest

#endif  // ZEK_TEST_CORPUS_H
