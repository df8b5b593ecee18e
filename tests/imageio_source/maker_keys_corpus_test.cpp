// The maker dictionaries of the corpus's camera files against exiftool,
// through the committed mapping of exiftool tags (-G1 name and -D ID) to
// our key texts (tests/data/maker-keys.tsv): every mapped tag exiftool shows
// for a file is a key of ours with the same value, unless the mapping says
// why only its presence can be compared.
#include "support.h"

#include <zek_test/corpus.h>
#include <zek_test/fixtures.h>
#include <zek_test/oracle.h>

#include <cmath>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

namespace zektest {
namespace {

// Compares the maker dictionaries a source reports with exiftool's reading of the same file, row
// by row through a mapping table. ReadMappings loads the rows, and ExiftoolTags turns the tool's
// output into a map from tag name to ID and value. The test takes the rows whose tag and ID both
// turn up for the file, finds our value by dictionary and key, and compares it in the way the
// row's compare column names. Rows that do not fit the file are passed over, so a count at the end
// makes sure enough were compared.
struct Mapping {
  std::string dictionary, tag, id, key, compare, why;
};

// The first line that is neither blank nor a # comment is the column header and is dropped. A file
// that cannot be opened gives no rows, and the test then fails on its count.
std::vector<Mapping> ReadMappings() {
  std::vector<Mapping> rows;
  std::ifstream in(FixturePath("maker-keys.tsv"));
  std::string line;
  bool header = true;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    if (header) {
      header = false;
      continue;
    }
    std::vector<std::string> cols;
    std::stringstream ss(line);
    std::string col;
    while (std::getline(ss, col, '\t')) cols.push_back(col);
    // getline yields nothing for an empty last column, so a row without a reason has five; padding
    // to six keeps cols[5] valid.
    cols.resize(6);
    rows.push_back({cols[0], cols[1], cols[2], cols[3], cols[4], cols[5]});
  }
  return rows;
}

// exiftool's -j -D -n -G1 output as "Group:Name" -> (id, value text).
std::map<std::string, std::pair<std::string, std::string>> ExiftoolTags(const std::string& path) {
  std::map<std::string, std::pair<std::string, std::string>> tags;
  const std::string exiftool = OracleTool(Oracle::kExiftool);
  // The empty map makes the test fail at its check for tags, so a missing tool does not pass as
  // agreement.
  if (exiftool.empty()) return tags;
  const std::string json = CaptureOutput("'" + exiftool + "' -j -D -n -G1 -a '" + path + "'");
  static const std::regex kEntry(R"re("([\w-]+:\w+)": \{\s*"id": ("?[\w.]+"?),\s*"val": ([^\n]*)\n)re");
  for (auto it = std::sregex_iterator(json.begin(), json.end(), kEntry); it != std::sregex_iterator(); ++it) {
    std::string id = (*it)[2], value = (*it)[3];
    if (id.front() == '"') id = id.substr(1, id.size() - 2);
    if (value.front() == '"') value = value.substr(1, value.size() - 2);
    // The -a option prints repeated tags too; emplace keeps the first one and ignores later ones
    // of the same name.
    tags.emplace((*it)[1], std::make_pair(id, value));
  }
  return tags;
}

std::vector<double> Numbers(const std::string& text) {
  std::vector<double> out;
  std::istringstream in(text);
  for (double v; in >> v;) out.push_back(v);
  return out;
}

double NumberOf(CFTypeRef value) {
  // NaN is near no number, so a missing value or one of another type fails EXPECT_NEAR instead of
  // passing for zero.
  double v = NAN;
  if (value && CFGetTypeID(value) == CFNumberGetTypeID()) {
    CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberDoubleType, &v);
  }
  return v;
}

// Removes spaces at the end and leaves those at the front or inside; a text of nothing but spaces
// becomes empty.
std::string Trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

class MakerKeysCorpusTest : public SourceTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(MakerKeysCorpusTest, MappedTagsAgreeWithExiftool) {
  const std::string path = CorpusFile(GetParam());
  SourceRef source = SourceFromBytes(ReadFileBytes(path));
  ASSERT_TRUE(source);
  auto props = CFRef<CFDictionaryRef>::Adopt(CGImageSourceCopyPropertiesAtIndex(source.get(), 0, nullptr));
  ASSERT_TRUE(props);
  const auto tags = ExiftoolTags(path);
  ASSERT_FALSE(tags.empty());
  int compared = 0;
  for (const Mapping& m : ReadMappings()) {
    auto found = tags.find(m.tag);
    // A tag of the right name under another ID is not the one this row maps, so it is skipped like
    // an absent tag.
    if (found == tags.end() || found->second.first != m.id) continue;
    const std::string& theirs = found->second.second;
    if (Trimmed(theirs).empty()) continue;  // an empty text is no value, for us too
    SCOPED_TRACE(m.dictionary + " " + m.key + " <- " + m.tag + " (" + m.id + ")");
    auto dict_key = CFRef<CFStringRef>::Adopt(CFStringCreateWithCString(nullptr, m.dictionary.c_str(), kCFStringEncodingUTF8));
    auto key = CFRef<CFStringRef>::Adopt(CFStringCreateWithCString(nullptr, m.key.c_str(), kCFStringEncodingUTF8));
    CFDictionaryRef dict = SubDict(props.get(), dict_key.get());
    // From here a missing dictionary or key ends the whole test, so the rows after it are not
    // compared for this file.
    ASSERT_NE(dict, nullptr);
    CFTypeRef ours = CFDictionaryGetValue(dict, key.get());
    ASSERT_NE(ours, nullptr);
    ++compared;
    if (m.compare == "text") {
      // Just exiftool's side is trimmed, so our text must come without padding at its end.
      EXPECT_EQ(StringValue(ours), Trimmed(theirs));
    } else if (m.compare == "number") {
      const std::vector<double> expected = Numbers(theirs);
      ASSERT_EQ(expected.size(), 1u) << theirs;
      EXPECT_NEAR(NumberOf(ours), expected[0], 1e-9 * std::max(1.0, std::fabs(expected[0])));
    } else if (m.compare == "numbers") {
      // The type is checked before the cast, since the array calls below need a real CFArray.
      ASSERT_EQ(CFGetTypeID(ours), CFArrayGetTypeID());
      const auto* array = static_cast<CFArrayRef>(ours);
      const std::vector<double> expected = Numbers(theirs);
      ASSERT_EQ(static_cast<size_t>(CFArrayGetCount(array)), expected.size()) << theirs;
      for (size_t i = 0; i < expected.size(); ++i) {
        // This tolerance is absolute, unlike the one for single numbers, which grows with the
        // value.
        EXPECT_NEAR(NumberOf(CFArrayGetValueAtIndex(array, static_cast<CFIndex>(i))), expected[i], 1e-6);
      }
    } else {
      // For "present" the null check above was the whole comparison; a misspelled word in the
      // table ends up here and fails.
      EXPECT_EQ(m.compare, "present") << "unknown comparison in maker-keys.tsv";
    }
  }
  // At least three rows must have matched, so a file whose tags miss the table cannot pass
  // unnoticed.
  EXPECT_GT(compared, 2) << "too few mapped tags for a camera file";
}

INSTANTIATE_TEST_SUITE_P(CameraFiles, MakerKeysCorpusTest,
                         ::testing::Values("makers/canon_1dmkiii.jpg", "makers/nikon_d2hs.jpg", "makers/fujifilm.jpg",
                                           "makers/olympus2.jpg", "makers/pentax.jpg", "makers/minolta.jpg",
                                           "raw/nikon_d70.nef", "raw/canon_cr3.cr3"));

}  // namespace
}  // namespace zektest
