// {MakerApple} of the corpus's Apple files against exiftool: every Apple tag
// exiftool shows (by its numeric ID, `exiftool -D`) is a key of ours with
// the same value, and the run-time fields sit in the dictionary of tag 3.
#include "support.h"

#include <zek_test/corpus.h>
#include <zek_test/oracle.h>

#include <cmath>
#include <regex>
#include <sstream>

namespace zektest {
namespace {

// Checks the Apple maker dictionary that a source reports for real files against exiftool's
// reading of the same file. ExiftoolAppleTags runs the tool and picks name, ID and value out of
// its JSON with a regular expression. The test looks each ID up in our dictionaries and passes
// what it finds to ExpectSame, which chooses the comparison by the CF type of our value: strings
// exactly, numbers and arrays of numbers within a tolerance, other types by presence.
struct AppleTag {
  std::string name, id, value;  // value as exiftool -n -j prints it
};

// Returns an empty list when the tool is not found, which the test's count check then turns into a
// failure.
std::vector<AppleTag> ExiftoolAppleTags(const std::string& path) {
  const std::string exiftool = OracleTool(Oracle::kExiftool);
  if (exiftool.empty()) return {};
  const std::string json = CaptureOutput("'" + exiftool + "' -j -D -n -G1 -a '" + path + "'");
  // The ID may be a bare number or a quoted word, and the value runs to the end of its line.
  static const std::regex kEntry(R"re("Apple:(\w+)": \{\s*"id": ("?[\w]+"?),\s*"val": ([^\n]*)\n)re");
  std::vector<AppleTag> tags;
  for (auto it = std::sregex_iterator(json.begin(), json.end(), kEntry); it != std::sregex_iterator(); ++it) {
    std::string id = (*it)[2], value = (*it)[3];
    if (id.front() == '"') id = id.substr(1, id.size() - 2);
    // Cuts the first and last character: a quoted abc is 5 long, and substr(1, 3) leaves abc.
    if (value.front() == '"') value = value.substr(1, value.size() - 2);
    tags.push_back({(*it)[1], id, value});
  }
  return tags;
}

// Reads numbers parted by white space and stops at the first text that is not one: "0.5 -1 2"
// gives three, a plain word gives none.
std::vector<double> Numbers(const std::string& text) {
  std::vector<double> out;
  std::istringstream in(text);
  for (double v; in >> v;) out.push_back(v);
  return out;
}

// The tolerance is relative above 1 and absolute below: 1e-9 near zero, 2e-6 when b is 2000.
bool Close(double a, double b) { return std::fabs(a - b) <= 1e-9 * std::max(1.0, std::fabs(b)); }

// Our value agrees with exiftool's text of it; data and dictionaries only
// have to be there.
void ExpectSame(CFTypeRef ours, const std::string& theirs) {
  // CFGetTypeID must not be given null. A failed ASSERT leaves this helper but not the calling
  // test, which goes on to the next tag.
  ASSERT_NE(ours, nullptr);
  const CFTypeID type = CFGetTypeID(ours);
  if (type == CFStringGetTypeID()) {
    EXPECT_EQ(StringValue(ours), theirs);
  } else if (type == CFNumberGetTypeID()) {
    double v = 0;
    CFNumberGetValue(static_cast<CFNumberRef>(ours), kCFNumberDoubleType, &v);
    const std::vector<double> expected = Numbers(theirs);
    ASSERT_EQ(expected.size(), 1u) << theirs;
    EXPECT_TRUE(Close(v, expected[0])) << v << " vs " << theirs;
  } else if (type == CFArrayGetTypeID()) {
    const auto* array = static_cast<CFArrayRef>(ours);
    const std::vector<double> expected = Numbers(theirs);
    // Equal counts are required before the loop, which indexes our array by the length of theirs.
    ASSERT_EQ(static_cast<size_t>(CFArrayGetCount(array)), expected.size()) << theirs;
    for (size_t i = 0; i < expected.size(); ++i) {
      double v = 0;
      CFNumberGetValue(static_cast<CFNumberRef>(CFArrayGetValueAtIndex(array, static_cast<CFIndex>(i))),
                       kCFNumberDoubleType, &v);
      EXPECT_TRUE(std::fabs(v - expected[i]) <= 1e-9 * std::max(1.0, std::fabs(expected[i])))
          << i << ": " << v << " vs " << expected[i];
    }
  }
}

class MakerAppleCorpusTest : public SourceTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(MakerAppleCorpusTest, AgreesWithExiftoolsAppleTags) {
  const std::string path = CorpusFile(GetParam());
  SourceRef source = SourceFromBytes(ReadFileBytes(path));
  ASSERT_TRUE(source);
  auto props = CFRef<CFDictionaryRef>::Adopt(CGImageSourceCopyPropertiesAtIndex(source.get(), 0, nullptr));
  ASSERT_TRUE(props);
  CFDictionaryRef apple = SubDict(props.get(), kCGImagePropertyMakerAppleDictionary);
  ASSERT_NE(apple, nullptr);
  const std::vector<AppleTag> tags = ExiftoolAppleTags(path);
  // An empty list would make the loop below pass without comparing anything.
  ASSERT_GT(tags.size(), 5u);
  for (const AppleTag& tag : tags) {
    SCOPED_TRACE(tag.name + " (" + tag.id + ")");
    // The first character decides where to look: an ID such as "8" is a key of the Apple
    // dictionary itself, one that starts with a letter is a key inside its entry "3". The cast is
    // needed because isdigit is undefined for negative char values.
    const bool numeric = std::isdigit(static_cast<unsigned char>(tag.id[0]));
    if (numeric) {
      auto key = CFRef<CFStringRef>::Adopt(CFStringCreateWithCString(nullptr, tag.id.c_str(), kCFStringEncodingASCII));
      ExpectSame(CFDictionaryGetValue(apple, key.get()), tag.value);
      continue;
    }
    // A field of the run time, which Apple stores as a property list.
    CFDictionaryRef run_time = SubDict(apple, CFSTR("3"));
    ASSERT_NE(run_time, nullptr);
    auto key = CFRef<CFStringRef>::Adopt(CFStringCreateWithCString(nullptr, tag.id.c_str(), kCFStringEncodingASCII));
    ExpectSame(CFDictionaryGetValue(run_time, key.get()), tag.value);
  }
}

INSTANTIATE_TEST_SUITE_P(AppleFiles, MakerAppleCorpusTest,
                         ::testing::Values("makers/apple.jpg", "heif/apple_iphone11pro_exif_at_eof.heic",
                                           "heif/apple_iphone11promax_gps.heic"));

}  // namespace
}  // namespace zektest
