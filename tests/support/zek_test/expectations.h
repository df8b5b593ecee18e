// The one table of where a corpus check expects something other than the
// reference tools' value (tests/data/expectations.tsv): corpus file (or a
// glob for a whole family), property, the reference's value, ours, and why.
// Every corpus check reads it: where a row exists the check expects `ours`,
// so a row that no longer holds fails as surely as a fault does.
#ifndef ZEK_TEST_EXPECTATIONS_H
#define ZEK_TEST_EXPECTATIONS_H

#include <zek_test/fixtures.h>

#include <fnmatch.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace zektest {

struct Expectation {
  std::string file;  // corpus-relative path, or a glob ("raw/*")
  std::string property;
  std::string reference;
  std::string ours;
  std::string why;
};

// The property of the family rows: files of a format we do not read yet.
inline constexpr const char* kNoReaderYet = "reader";

inline const std::vector<Expectation>& Expectations() {
  static const std::vector<Expectation> rows = [] {
    std::vector<Expectation> out;
    std::ifstream in(FixturePath("expectations.tsv"));
    std::string line;
    bool header = true;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      if (header) {  // file property reference ours why
        header = false;
        continue;
      }
      std::vector<std::string> cells;
      std::stringstream ss(line);
      std::string cell;
      while (std::getline(ss, cell, '\t')) cells.push_back(cell);
      if (cells.size() != 5) {
        ADD_FAILURE() << "expectations.tsv: not five columns: " << line;
        continue;
      }
      out.push_back({cells[0], cells[1], cells[2], cells[3], cells[4]});
    }
    if (out.empty()) ADD_FAILURE() << "expectations.tsv has no rows";
    return out;
  }();
  return rows;
}

// The row for this file and property, or nullptr.
inline const Expectation* FindExpectation(const std::string& file, const std::string& property) {
  for (const Expectation& row : Expectations()) {
    if (row.property == property && fnmatch(row.file.c_str(), file.c_str(), 0) == 0) return &row;
  }
  return nullptr;
}

// What the check expects: our value from the table, else the reference's.
inline std::string ExpectedValue(const std::string& file, const std::string& property, const std::string& reference) {
  const Expectation* row = FindExpectation(file, property);
  return row ? row->ours : reference;
}

// A file of a family no reader of ours handles yet; its checks are the
// family row's, until the reader lands and the row goes.
inline bool NoReaderYet(const std::string& file) { return FindExpectation(file, kNoReaderYet) != nullptr; }

}  // namespace zektest

#endif  // ZEK_TEST_EXPECTATIONS_H
