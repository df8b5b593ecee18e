// zekhost report: the sheet's folder (index.html and thumbs/), which files
// go on it, and the rules every writing command keeps: no file replaced
// without --force, no input written onto, the output folder never read as
// input. The page itself is tested in a browser (browser/contact_sheet_test.py).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "e2e_support.h"

namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes as given, which the cut JPEG needs; the temporary stream is closed
// by the end of the statement, so the file is complete for the next zekhost run.
void WriteText(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Names of one level, not of subfolders; the set makes the comparison independent of the order in
// which the system lists them.
std::set<std::string> Listing(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// A folder with two photos (one in a subfolder), a sidecar and a hidden file.
std::string PhotoFolder(const std::string& name) {
  const fs::path dir = e2e::TempDir(name);
  fs::create_directories(dir / "sub");
  EXPECT_EQ(e2e::Zekhost({"sample", (dir / "a.jpg").string(), "--size", "120x80"}).exit_code, 0);
  EXPECT_EQ(e2e::Zekhost({"sample", (dir / "sub" / "b.png").string(), "--size", "90x60"}).exit_code, 0);
  WriteText((dir / "a.json").string(), "{}\n");
  WriteText((dir / ".hidden.jpg").string(), "not looked at");
  return dir.string();
}

TEST(Report, WritesThePageAndAThumbnailPerImage) {
  const std::string photos = PhotoFolder("report-photos");
  const fs::path sheet = fs::path(e2e::TempDir("report-out")) / "sheet";
  e2e::Run run = e2e::Zekhost({"report", photos, "-o", sheet.string(), "--size", "64"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // The two files are a.jpg and sub/b.png, and the one left out is a.json. The hidden file is in
  // neither count.
  EXPECT_NE(run.out.find("2 files, 1 other files left out on the sheet " + (sheet / "index.html").string()),
            std::string::npos)
      << run.out;
  EXPECT_EQ(Listing(sheet), (std::set<std::string>{"index.html", "thumbs"}));
  // The numbers have a gap: a.json gets no thumbnail, yet the second photo is 0003 and not 0002.
  // The page is checked for the same name below.
  EXPECT_EQ(Listing(sheet / "thumbs"), (std::set<std::string>{"0001.jpg", "0003.jpg"}));
  auto size = e2e::HeaderSize(e2e::ReadFile((sheet / "thumbs" / "0001.jpg").string()));
  ASSERT_TRUE(size);
  // The size bounds the longer side, here the 120 of 120x80; the rounding of the shorter side is
  // left open.
  EXPECT_EQ(std::max(size->first, size->second), 64);
  const std::string page = e2e::ReadFile((sheet / "index.html").string());
  // Names on the page begin with the last part of the folder given, not with its full path.
  const std::string folder = fs::path(photos).filename().string();
  for (const std::string& part : {folder + "/a.jpg", folder + "/sub/b.png", std::string("thumbs/0003.jpg"),
                                  std::string("\"Make\": \"ZEK Optics\""), std::string("\"camera\": \"ZEK Optics Sample One\"")}) {
    EXPECT_NE(page.find(part), std::string::npos) << part;
  }
  EXPECT_EQ(page.find("a.json"), std::string::npos) << "a sidecar is not an image";
  EXPECT_EQ(page.find("hidden.jpg"), std::string::npos);
}

TEST(Report, BrokenFilesAreOnTheSheetWithTheirError) {
  const fs::path dir = e2e::TempDir("report-broken");
  ASSERT_EQ(e2e::Zekhost({"sample", (dir / "whole.jpg").string(), "--size", "120x80"}).exit_code, 0);
  const std::string whole = e2e::ReadFile((dir / "whole.jpg").string());
  // The first third still starts like a JPEG, so the file is recognised and fails later, as cut
  // off, with another message than the plain text files get.
  WriteText((dir / "cut.jpg").string(), whole.substr(0, whole.size() / 3));
  WriteText((dir / "text.jpg").string(), "hello");  // an image by its name
  // The file also lies in the folder being read; the total of 4 files checked at the end shows
  // that it is counted once.
  WriteText((dir / "named.txt").string(), "hello");  // named on the command line
  const fs::path sheet = fs::path(e2e::TempDir("report-broken-out"));
  e2e::Run run = e2e::Zekhost({"report", dir.string(), (dir / "named.txt").string(), "-o", sheet.string()});
  // Failed files make the exit code 1, but the sheet is written all the same, as the checks on the
  // page show.
  EXPECT_EQ(run.exit_code, 1) << "a file failed";
  const std::string page = e2e::ReadFile((sheet / "index.html").string());
  struct Case {
    const char* file;
    const char* error;
  } cases[] = {{"cut.jpg", "cannot read image (unexpected end of file)"},
               {"text.jpg", "not a format zekhost can read"},
               {"named.txt", "not a format zekhost can read"}};
  for (const Case& c : cases) {
    EXPECT_NE(run.err.find(std::string(c.file) + ": " + c.error), std::string::npos) << run.err;
    // Matches the data in the page as text, so the order of the members and the spaces between
    // them count: a broken file has null for its thumbnail and the same error wording as stderr.
    EXPECT_NE(page.find(std::string(c.file) + "\", \"thumb\": null, \"error\": \"" + c.error + "\""), std::string::npos)
        << c.file;
  }
  EXPECT_NE(run.out.find("4 files (3 broken)"), std::string::npos) << run.out;
}

TEST(Report, ReplacesNothingWithoutForceAndNeverReadsItsOwnOutput) {
  const std::string photos = PhotoFolder("report-again");
  // The sheet inside the folder it shows: it is never taken for input.
  const fs::path sheet = fs::path(photos) / "sheet";
  ASSERT_EQ(e2e::Zekhost({"report", photos, "-o", sheet.string()}).exit_code, 0);
  // Kept to show that the refused second run left the page byte for byte as it was.
  const std::string first = e2e::ReadFile((sheet / "index.html").string());
  e2e::Run again = e2e::Zekhost({"report", photos, "-o", sheet.string()});
  EXPECT_EQ(again.exit_code, 1);
  EXPECT_NE(again.err.find((sheet / "index.html").string() + " exists (give --force to replace it)"), std::string::npos)
      << again.err;
  EXPECT_EQ(e2e::ReadFile((sheet / "index.html").string()), first);
  e2e::Run forced = e2e::Zekhost({"report", photos, "-o", sheet.string(), "--force"});
  EXPECT_EQ(forced.exit_code, 0) << forced.err;
  // By now the folder also holds the sheet's own thumbnails. Were they read as input, the count
  // would rise above 2 and more numbers would appear in thumbs.
  EXPECT_NE(forced.out.find("2 files, 1 other files left out"), std::string::npos) << forced.out;
  EXPECT_EQ(Listing(sheet / "thumbs"), (std::set<std::string>{"0001.jpg", "0003.jpg"}));
  // Looks at the top level of the sheet; inside thumbs, the exact listing above already rules out
  // leftovers.
  for (const auto& e : fs::directory_iterator(sheet)) {
    EXPECT_EQ(e.path().filename().string().find(".zek-partial"), std::string::npos) << "no temporary file is left";
  }
}

// A single input gets the thumbnail name 0001.jpg, so a photo stored under that name in the
// sheet's own thumbs folder is both input and output. --force is given to show that it does not
// lift this rule.
TEST(Report, AnInputWhereAThumbnailGoesIsNeverWrittenOnto) {
  const fs::path sheet = e2e::TempDir("report-onto");
  fs::create_directories(sheet / "thumbs");
  const std::string input = (sheet / "thumbs" / "0001.jpg").string();
  ASSERT_EQ(e2e::Zekhost({"sample", input, "--size", "120x80"}).exit_code, 0);
  const std::string before = e2e::ReadFile(input);
  e2e::Run run = e2e::Zekhost({"report", input, "-o", sheet.string(), "--force"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.err.find("the output " + input + " is the input " + input + "; nothing written"), std::string::npos)
      << run.err;
  EXPECT_EQ(e2e::ReadFile(input), before);
}

// Mistakes in the arguments end with exit code 2, apart from the 1 of a file that failed. Each
// message is matched as a fragment; for a size of 0 just the option's name is looked for.
TEST(Report, UsageMistakesPointAtItsHelp) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"report", "photos"}, "report needs -o DIR"},
      {{"report", "-o", "out"}, "report needs at least one DIR or FILE"},
      {{"report", "photos", "-o", "out", "--size", "0"}, "--size"},
  };
  for (const Case& c : cases) {
    e2e::Run run = e2e::Zekhost(c.args);
    EXPECT_EQ(run.exit_code, 2) << c.message;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("(see 'zekhost report --help')"), std::string::npos) << run.err;
  }
}

}  // namespace
