// zekhost info on files that are missing, not images, or folders: one line
// for each, and the batch goes on.
#include <gtest/gtest.h>

#include <cstdio>

#include "e2e_support.h"

namespace {

TEST(Info, MissingFilesAreReportedAndTheBatchGoesOn) {
  std::string dir = e2e::TempDir("missing");
  std::string text_file = dir + "/notes.txt";
  FILE* f = std::fopen(text_file.c_str(), "w");
  std::fputs("not an image\n", f);
  std::fclose(f);
  e2e::Run r = e2e::Zekhost({"info", "--json", dir + "/absent.jpg", text_file, dir});
  EXPECT_EQ(r.exit_code, 1);
  auto lines = r.ErrLines();
  ASSERT_EQ(lines.size(), 3u) << r.err;
  EXPECT_EQ(lines[0], "zekhost: " + dir + "/absent.jpg: No such file or directory");
  EXPECT_EQ(lines[1], "zekhost: " + text_file + ": not a format zekhost can read");
  EXPECT_EQ(lines[2], "zekhost: " + dir + ": Is a directory");
  auto doc = testjson::Parse(r.out);
  ASSERT_TRUE(doc) << r.out;
  EXPECT_EQ(doc->items.size(), 3u);
}

}  // namespace
