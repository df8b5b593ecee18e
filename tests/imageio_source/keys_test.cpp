// The key constants: one list (keys/keys.def) against the public headers,
// the platform's key table, and the strings the library exports; guarded
// keys are absent from the legacy system build.
#include <CoreFoundation/CoreFoundation.h>
#include <CoreFoundation/ZEKCFTestSupport.h>
#include <ImageIO/ImageIO.h>
#include <gtest/gtest.h>
#include <zek_test/fixtures.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Builds one table of key constants from a macro list and checks it from three sides: the values
// the running library exports, the names the public headers declare, and a tab-separated fixture
// that also fixes the order of the first entries. The tests share kKeys and the environment
// decides whether guarded keys must be there or must be missing.
struct Key {
  const char* name;
  const char* text;
  const CFStringRef* symbol;  // null when the running system lacks it
  bool guarded;
  const char* group;
};

#define Plain false
#define Guarded true
// The name is used twice, as a string and as the address of the global constant, so an entry with
// no declaration does not compile.
#define IIO_KEY(name, text, guard, group) {#name, text, &::name, guard, #group},
const Key kKeys[] = {
#include "keys/keys.def"
};
#undef Plain
#undef Guarded

// An unset variable, or a value other than "legacy", counts as the current system.
bool LegacySystem() {
  const char* system = std::getenv("ZEK_SYSTEM");
  return system != nullptr && std::strcmp(system, "legacy") == 0;
}

std::string Text(CFStringRef s) {
  char buffer[256];
  if (!CFStringGetCString(s, buffer, sizeof buffer, kCFStringEncodingUTF8)) return "?";
  return buffer;
}

TEST(KeysTest, ExportedConstantsHoldTheirTexts) {
  // Read before the loop, so that the comparison at the end shows a retain or release that was
  // counted but not paired.
  const CFIndex immortal = ZEKCFGetImmortalRetainBalance();
  const bool legacy = LegacySystem();
  for (const Key& key : kKeys) {
    SCOPED_TRACE(key.name);
    if (key.guarded && legacy) {
      EXPECT_EQ(key.symbol, nullptr) << "a guarded key exists in the legacy system";
      continue;
    }
    ASSERT_NE(key.symbol, nullptr);
    EXPECT_EQ(Text(*key.symbol), key.text);
    // Immortal: retain and release change nothing alive.
    CFRelease(CFRetain(*key.symbol));
  }
  EXPECT_EQ(ZEKCFGetImmortalRetainBalance(), immortal);
}

TEST(KeysTest, ListMatchesThePublicHeaders) {
  std::set<std::string> listed;
  // insert reports false in second when the name is already in the set, which catches duplicates.
  for (const Key& key : kKeys) EXPECT_TRUE(listed.insert(key.name).second) << "twice: " << key.name;
  std::set<std::string> declared;
  // Matches declarations on one line with single spaces; one laid out differently would be missing
  // from declared and fail the comparison.
  const std::regex declaration(R"(IMAGEIO_EXTERN const CFStringRef (\w+);)");
  for (const char* header : {"CGImageProperties.h", "CGImageSource.h", "CGImageDestination.h",
                             "CGImageMetadata.h", "CGImageAnimation.h"}) {
    std::ifstream in(std::string(ZEK_SOURCE_DIR) + "/frameworks/include/ImageIO/" + header);
    ASSERT_TRUE(in) << header;
    std::stringstream text;
    text << in.rdbuf();
    const std::string s = text.str();
    for (std::sregex_iterator it(s.begin(), s.end(), declaration), end; it != end; ++it) {
      declared.insert((*it)[1]);
    }
  }
  EXPECT_EQ(declared, listed);
}

TEST(KeysTest, FirstEntriesAreThePluginKeysInRegistrationOrder) {
  std::ifstream in(zektest::FixturePath("imageio-keys.tsv"));
  ASSERT_TRUE(in);
  std::string line;
  // Drops the fixture's first line, which is not compared as a key.
  std::getline(in, line);
  size_t i = 0;
  while (std::getline(in, line)) {
    std::vector<std::string> cols;
    std::stringstream ss(line);
    std::string col;
    while (std::getline(ss, col, '\t')) cols.push_back(col);
    ASSERT_EQ(cols.size(), 5u);
    ASSERT_LT(i, std::size(kKeys));
    // Row and table advance together, so a key out of place fails even if it exists elsewhere in
    // the list.
    const Key& key = kKeys[i++];
    SCOPED_TRACE(cols[2]);
    EXPECT_EQ(key.name, cols[2]);
    EXPECT_EQ(key.text, cols[4]);
    EXPECT_EQ(key.guarded, cols[3] == "yes");
    EXPECT_STREQ(key.group, cols[1] == "source" ? "Source" : "Destination");
  }
  // Guards against a shortened fixture, which would otherwise pass with fewer rows compared.
  EXPECT_EQ(i, 299u);
  for (; i < std::size(kKeys); ++i) EXPECT_STREQ(kKeys[i].group, "Extra") << kKeys[i].name;
}

}  // namespace
