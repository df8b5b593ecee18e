// zekhost's command line as a user meets it: usage errors, --help and
// --version, and the listings of what the plugin registered.
#include <gtest/gtest.h>
#include <zek_test/fixtures.h>

#include <fstream>
#include <sstream>

#include "e2e_support.h"

namespace {

using e2e::Zekhost;

// Runs zekhost as a child process and checks what it prints for usage mistakes, for help and
// version, and for its three listings. The listings are read as JSON and held against literals
// here, and the keys also against a table loaded by KeyTable. Counts are checked along with names,
// so registering a class, method, constant or key means updating the expected numbers too.
TEST(Usage, MistakesExitTwoWithOneLine) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"frobnicate"},
      {"info"},
      {"info", "--bogus", "a.jpg"},
      {"thumb", "a.jpg"},
      {"thumb", "a.jpg", "out.xyz"},
      {"thumb", "a.jpg", "out.jpg", "--size", "0"},
      {"thumb", "a.jpg", "out.jpg", "--quality", "1.5"},
      {"thumb", "a.jpg", "out.jpg", "--type", "pong"},
      {"thumb", "a.jpg", "--size"},
      {"convert", "a.jpg", "-o", "dir"},
      {"convert", "a.jpg", "b.jpg", "c.jpg"},
      {"sample"},
      {"sample", "out.jpg", "--size", "10x10"},
      {"--system", "other", "info", "a.jpg"},
      {"keys", "extra"},
      {"classes", "--json=yes"},
  };
  for (const auto& args : cases) {
    std::string shown;
    for (const auto& a : args) shown += a + " ";
    SCOPED_TRACE(shown);
    e2e::Run r = Zekhost(args);
    EXPECT_EQ(r.exit_code, 2);
    // Nothing of a usage mistake may reach stdout, where a script would take it for an answer.
    EXPECT_EQ(r.out, "");
    // An ASSERT, since the next line indexes the first error line.
    ASSERT_EQ(r.ErrLines().size(), 1u) << r.err;
    EXPECT_EQ(r.ErrLines()[0].rfind("zekhost: ", 0), 0u) << r.err;
  }
}

TEST(Usage, HelpForEveryCommandAndVersion) {
  for (const char* command : {"info", "thumb", "convert", "keys", "types", "classes", "sample"}) {
    SCOPED_TRACE(command);
    e2e::Run r = Zekhost({command, "--help"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out.rfind(std::string("usage: zekhost ") + command, 0), 0u) << r.out;
    EXPECT_EQ(r.err, "");
  }
  e2e::Run overview = Zekhost({"--help"});
  EXPECT_EQ(overview.exit_code, 0);
  // The overview gives each command a line of its own, indented by two spaces.
  EXPECT_NE(overview.out.find("  convert\n"), std::string::npos) << overview.out;
  e2e::Run version = Zekhost({"--version"});
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.out.rfind("zekhost ", 0), 0u);
}

TEST(Listings, ClassesAsRegistered) {
  e2e::Run r = Zekhost({"classes", "--json"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::string error;
  auto doc = testjson::Parse(r.out, &error);
  ASSERT_TRUE(doc) << error;
  ASSERT_EQ(doc->items.size(), 2u);
  struct Expected {
    const char* name;
    size_t methods, constants, shared;
    const char* first_method;
    const char* last_shared;
  };
  // The order matters: the loop pairs the expected classes with the listed ones by position.
  const Expected expected[] = {
      {"CGImageSourceZEK", 14, 6, 297, "Constructor(file as folderitem, options as dictionary = nil)",
       "TypeIdentifiers as string()"},
      {"CGImageDestinationZEK", 12, 0, 11, "Constructor(url as string, type as string, count as integer = 1)",
       "TypeIdentifiers as string()"},
  };
  for (size_t i = 0; i < 2; ++i) {
    const testjson::Json& c = doc->items[i];
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(c.Get("name")->text, expected[i].name);
    ASSERT_EQ(c.Get("properties")->items.size(), 1u);
    EXPECT_EQ(c.Get("properties")->items[0].Get("name")->text, "Handle");
    EXPECT_EQ(c.Get("properties")->items[0].Get("type")->text, "Integer");
    ASSERT_EQ(c.Get("methods")->items.size(), expected[i].methods);
    EXPECT_EQ(c.Get("methods")->items[0].text, expected[i].first_method);
    EXPECT_EQ(c.Get("constants")->items.size(), expected[i].constants);
    // The size is asserted before back(), which must not be called on an empty list.
    ASSERT_EQ(c.Get("shared_methods")->items.size(), expected[i].shared);
    EXPECT_EQ(c.Get("shared_methods")->items.back().text, expected[i].last_shared);
  }
}

// The key table of the project's shared material, where present.
std::vector<std::vector<std::string>> KeyTable() {
  // A file that cannot be opened yields no rows, and the caller's count of 299 then fails.
  std::ifstream in(zektest::FixturePath("imageio-keys.tsv"));
  std::vector<std::vector<std::string>> rows;
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    std::vector<std::string> cells;
    std::stringstream s(line);
    std::string cell;
    while (std::getline(s, cell, '\t')) cells.push_back(cell);
    // Callers read cells up to index 4, so shorter rows are dropped. A line that ends in a tab
    // gives no cell for the empty text after it.
    if (cells.size() >= 5) rows.push_back(cells);
  }
  return rows;
}

TEST(Listings, KeysInRegistrationOrderWithTheirTexts) {
  e2e::Run r = Zekhost({"keys", "--json"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::string error;
  auto doc = testjson::Parse(r.out, &error);
  ASSERT_TRUE(doc) << error;
  const testjson::Json* source = doc->Get("CGImageSourceZEK");
  const testjson::Json* destination = doc->Get("CGImageDestinationZEK");
  ASSERT_TRUE(source && destination);
  EXPECT_EQ(source->members.size(), 292u);
  EXPECT_EQ(destination->members.size(), 7u);
  EXPECT_EQ(source->Get("kCGImagePropertyExifDictionary")->text, "{Exif}");
  // The key's name and its text are spelled differently, and both are compared exactly as
  // registered.
  EXPECT_EQ(source->Get("kCGImagePropertyExifSubsecTimeOrginal")->text, "SubsecTimeOriginal");

  auto table = KeyTable();
  // 292 source keys and 7 destination keys make 299 rows. With those counts and the bounds check
  // in the loop, no registered key goes uncompared.
  ASSERT_EQ(table.size(), 299u);
  // getenv returns null for an unset variable, and a std::string must not be built from null,
  // hence the test first.
  bool legacy = std::getenv("ZEK_SYSTEM") && std::string(std::getenv("ZEK_SYSTEM")) == "legacy";
  // Each class has its own position, so rows of the two may be mixed in the table as long as each
  // class keeps its order.
  size_t source_at = 0, destination_at = 0;
  for (const auto& row : table) {
    const testjson::Json* keys = row[1] == "source" ? source : destination;
    // A reference, so that the increment below moves the position of the class this row belongs
    // to.
    size_t& at = row[1] == "source" ? source_at : destination_at;
    SCOPED_TRACE(row[2]);
    ASSERT_LT(at, keys->members.size());
    const auto& [name, text] = keys->members[at++];
    EXPECT_EQ(name, row[2]) << "registration order";
    // The legacy system lacks the guarded keys: nil there.
    if (legacy && row[3] == "yes") {
      // The key is still listed under its name in its place; only its text is null.
      EXPECT_EQ(text.kind, testjson::Json::Kind::kNull);
    } else {
      EXPECT_EQ(text.text, row[4]);
    }
  }
}

TEST(Listings, TypesReadableAndWritable) {
  e2e::Run r = Zekhost({"types", "--json"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  auto doc = testjson::Parse(r.out);
  ASSERT_TRUE(doc);
  // Searches one of the two lists for an exact type identifier; the lists' order plays no part
  // except in the last check.
  auto has = [&](const char* list, const char* uti) {
    for (const auto& item : doc->Get(list)->items) {
      if (item.text == uti) return true;
    }
    return false;
  };
  for (const char* uti : {"public.jpeg", "public.png", "com.compuserve.gif", "public.tiff", "org.webmproject.webp"}) {
    EXPECT_TRUE(has("readable", uti)) << uti;
  }
  for (const char* uti : {"public.jpeg", "public.png", "com.compuserve.gif", "public.tiff"}) {
    EXPECT_TRUE(has("writable", uti)) << uti;
  }
  EXPECT_EQ(doc->Get("readable")->items[0].text, "public.jpeg") << "ImageIO's order";
}

}  // namespace
