// The answers photographers ask for, worked out by zekhost: the composite
// group (signed GPS decimals, the capture date in ISO 8601, the upright
// size) and --human values, over samples whose Exif exiv2 edits.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "exif_edit.h"

namespace {

namespace fs = std::filesystem;

// A time zone far from any the files name: a date must never take it on.
const std::vector<std::string> kFarZone = {"TZ=Pacific/Kiritimati"};

// The zone is 14 hours ahead of UTC, so a capture time of 19:42:07 wrongly shifted by it would
// read 09:42:07 on the next day and fail the exact comparisons below.
e2e::Run ZekhostInFarZone(const std::vector<std::string>& args) {
  return e2e::Finish(e2e::StartZekhost(args, kFarZone));
}

// Sydney, below sea level, its date with sub-seconds and an offset, shot
// with the camera turned (orientation 6).
const e2e::ExifEdits kSouthWestTurned = {
    {"Exif.GPSInfo.GPSLatitudeRef", "S"},        {"Exif.GPSInfo.GPSLatitude", "33/1 51/1 2448/100"},
    {"Exif.GPSInfo.GPSLongitudeRef", "W"},       {"Exif.GPSInfo.GPSLongitude", "151/1 12/1 54/1"},
    {"Exif.GPSInfo.GPSAltitudeRef", "1"},        {"Exif.GPSInfo.GPSAltitude", "10/1"},
    {"Exif.Photo.SubSecTimeOriginal", "12"},     {"Exif.Photo.OffsetTimeOriginal", "+02:00"},
    {"Exif.Image.Orientation", "6"},
};

// Paths alone; the order of the members matters, as MakeFixtures fills them by position.
struct Fixtures {
  std::string plain, turned, bare;
};

// Makes the three files in a folder named after the test, so that tests do not share fixtures. The
// checks are EXPECT because ASSERT returns without a value, which a function returning Fixtures
// cannot do. The plain photo has to come first, since the BMP is converted from it.
Fixtures MakeFixtures(const std::string& name) {
  const std::string dir = e2e::TempDir(name);
  Fixtures f{dir + "/plain.jpg", dir + "/turned.jpg", dir + "/bare.bmp"};
  EXPECT_EQ(e2e::Zekhost({"sample", f.plain, "--size", "64x48"}).exit_code, 0);
  EXPECT_EQ(e2e::Zekhost({"sample", f.turned, "--size", "64x48"}).exit_code, 0);
  // The edits set no date: the day and time stay those the sample was written with, and just the
  // sub-seconds and the offset are added.
  EXPECT_TRUE(e2e::EditExif(f.turned, kSouthWestTurned));
  // A BMP holds no metadata: only the size is there to answer from.
  EXPECT_EQ(e2e::Zekhost({"convert", f.plain, f.bare}).exit_code, 0);
  return f;
}

// The turned photo shows the sums: 33 + 51/60 + 24.48/3600 = 33.8568, negative for S; 151 + 12/60
// + 54/3600 = 151.215, negative for W; altitude reference 1 makes 10 into -10. Orientation 6 is a
// quarter turn, so 64x48 stands upright as 48x64.
TEST(CompositeGroup, SignedDecimalsIsoDatesAndUprightSizes) {
  const Fixtures f = MakeFixtures("composite");
  const struct {
    const char* name;
    std::string file;
    // Six cells in the order of keys; a value the file cannot give is an empty cell, so the BMP's
    // row opens with four commas.
    const char* row;  // GPSLatitude..UprightHeight
  } cases[] = {
      {"north and east, no offset stored", f.plain, "46.5197,6.6323,372,2024-05-18T19:42:07,64,48"},
      {"south, west, below sea level, turned", f.turned, "-33.8568,-151.215,-10,2024-05-18T19:42:07.12+02:00,48,64"},
      {"no metadata: the size alone", f.bare, ",,,,64,48"},
  };
  // This order, that of the rows above and that of the key list in the JSON loop below have to
  // change together.
  const std::string keys = "GPSLatitude,GPSLongitude,GPSAltitude,CaptureDate,UprightWidth,UprightHeight";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    e2e::Run csv = ZekhostInFarZone({"info", "-t", keys, "--csv", c.file});
    EXPECT_EQ(csv.exit_code, 0) << csv.err;
    EXPECT_EQ(csv.out, "file," + keys + "\r\n" + c.file + "," + c.row + "\r\n");

    // The JSON's group: the same values, beside the file's own dictionaries.
    e2e::Run json = ZekhostInFarZone({"info", "--json", c.file});
    ASSERT_EQ(json.exit_code, 0) << json.err;
    auto doc = testjson::Parse(json.out);
    ASSERT_TRUE(doc && doc->kind == testjson::Json::Kind::kArray && doc->items.size() == 1) << json.out;
    const testjson::Json* group = doc->items[0].Get("composite");
    ASSERT_TRUE(group && group->items.size() == 1) << json.out;
    std::string row;
    for (const char* key : {"GPSLatitude", "GPSLongitude", "GPSAltitude", "CaptureDate", "UprightWidth", "UprightHeight"}) {
      // The comma goes in before the test for a missing key, so an absent value leaves an empty
      // cell and the JSON can be held against the same row as the CSV.
      if (std::string(key) != "GPSLatitude") row += ",";
      const testjson::Json* v = group->items[0].Get(key);
      if (v == nullptr) continue;
      char number[64];
      // Ten significant digits hide binary rounding, and %g drops trailing zeros: 64 prints as
      // "64", -151.215 as itself. For a string value this text is made but not used.
      std::snprintf(number, sizeof number, "%.10g", v->number);
      row += v->kind == testjson::Json::Kind::kString ? v->text : number;
    }
    EXPECT_EQ(row, c.row);
    const testjson::Json* image = doc->items[0].At({"images"});
    ASSERT_TRUE(image && image->items.size() == 1);
    EXPECT_EQ(image->items[0].Get("composite"), nullptr) << "kept out of the file's own properties";

    e2e::Run tree = ZekhostInFarZone({"info", c.file});
    EXPECT_NE(tree.out.find("\n  composite 0:\n"), std::string::npos) << tree.out;
  }
}

// Bare names reach the composite group only when no dictionary holds them;
// composite.NAME asks for it by name.
TEST(CompositeGroup, SelectedByTagsAfterTheFilesOwn) {
  const Fixtures f = MakeFixtures("composite-tags");
  // The header cell repeats the tag as it was typed. {GPS}.Latitude is the stored value, 33.8568
  // without a sign, where the composite one would be negative; PixelWidth stays 64 beside an
  // upright width of 48.
  const struct {
    const char* tags;
    const char* header;
    const char* row;
  } cases[] = {
      {"DateTimeOriginal", "DateTimeOriginal", "2024:05:18 19:42:07"},
      {"composite.CaptureDate,{GPS}.Latitude", "composite.CaptureDate,{GPS}.Latitude",
       "2024-05-18T19:42:07.12+02:00,33.8568"},
      {"UprightWidth,PixelWidth", "UprightWidth,PixelWidth", "48,64"},
      {"composite.Nothing", "composite.Nothing", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tags);
    e2e::Run r = ZekhostInFarZone({"info", "-t", c.tags, "--csv", f.turned});
    // A name found nowhere, such as composite.Nothing, is no error: the exit code stays 0 and the
    // cell is empty.
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, std::string("file,") + c.header + "\r\n" + f.turned + "," + c.row + "\r\n");
  }
}

// --human over samples whose camera values exiv2 sets, case by case.
TEST(HumanValues, UnitsAndWordsInTablesAndTrees) {
  const std::string dir = e2e::TempDir("human");
  // Flash is a set of bits. 25 = 16+8+1 is auto mode and fired; 16 alone is suppressed and not
  // fired; 71 = 64+4+2+1 is red-eye reduction, return light detected, fired; 32 says there is no
  // flash function. Exposure times print as 1/n where they are such a fraction, so 1/3 stays "1/3
  // s" but 3/10 becomes "0.3 s".
  const struct {
    const char* name;
    e2e::ExifEdits edits;
    // Seven cells; words that contain a comma are quoted, as CSV requires, and a tag the photo
    // lacks is left empty.
    const char* row;  // ExposureTime..WhiteBalance
  } cases[] = {
      {"the sample as written", {}, "1/250 s,f/5.6,35 mm,,,,"},
      {"whole seconds, auto flash",
       {{"Exif.Photo.ExposureTime", "2/1"}, {"Exif.Photo.FNumber", "8/1"}, {"Exif.Photo.FocalLength", "505/10"},
        {"Exif.Photo.Flash", "25"}, {"Exif.Photo.MeteringMode", "5"}, {"Exif.Photo.ExposureProgram", "3"},
        {"Exif.Photo.WhiteBalance", "1"}},
       "2 s,f/8,50.5 mm,\"Fired, auto\",Pattern,Aperture priority,Manual"},
      {"a time that is no fraction of one, a code without a word",
       {{"Exif.Photo.ExposureTime", "3/10"}, {"Exif.Photo.FNumber", "14/10"}, {"Exif.Photo.Flash", "16"},
        {"Exif.Photo.MeteringMode", "99"}, {"Exif.Photo.ExposureProgram", "2"}, {"Exif.Photo.WhiteBalance", "0"}},
       "0.3 s,f/1.4,35 mm,\"Did not fire, suppressed\",99,Normal program,Auto"},
      {"red-eye reduction and the strobe's return",
       {{"Exif.Photo.ExposureTime", "1/3"}, {"Exif.Photo.Flash", "71"}, {"Exif.Photo.MeteringMode", "2"}},
       "1/3 s,f/5.6,35 mm,\"Fired, red-eye reduction, return detected\",Center-weighted average,,"},
      {"no flash function", {{"Exif.Photo.Flash", "32"}}, "1/250 s,f/5.6,35 mm,No flash function,,,"},
  };
  const std::string keys = "ExposureTime,FNumber,FocalLength,Flash,MeteringMode,ExposureProgram,WhiteBalance";
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Numbering starts at 1, and the checks after the loop read p1.jpg as the unedited sample: the
    // row without edits must stay first.
    const std::string photo = dir + "/p" + std::to_string(++n) + ".jpg";
    ASSERT_EQ(e2e::Zekhost({"sample", photo, "--size", "32x24"}).exit_code, 0);
    if (!c.edits.empty()) {
      ASSERT_TRUE(e2e::EditExif(photo, c.edits));
    }
    e2e::Run r = e2e::Zekhost({"info", "-t", keys, "--csv", "--human", photo});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "file," + keys + "\r\n" + photo + "," + c.row + "\r\n");
  }
  // The tree reads the same; the stored values stay without --human, and
  // JSON keeps them always.
  const std::string photo = dir + "/p1.jpg";
  // An empty found means that the output is not looked at. The stored 1/250 shows as 0.004 without
  // --human, and asking for --human with --json is a usage mistake, exit code 2.
  const struct {
    std::vector<std::string> args;
    int exit_code;
    const char* found;
  } forms[] = {
      {{"info", "--human", photo}, 0, "      ExposureTime: \"1/250 s\"\n      FNumber: \"f/5.6\"\n"},
      {{"info", photo}, 0, "      ExposureTime: 0.004\n      FNumber: 5.6\n"},
      {{"info", "--human", "--json", photo}, 2, ""},
  };
  for (const auto& f : forms) {
    e2e::Run r = e2e::Zekhost(f.args);
    EXPECT_EQ(r.exit_code, f.exit_code) << r.err;
    if (*f.found) {
      EXPECT_NE(r.out.find(f.found), std::string::npos) << r.out;
    }
    if (f.exit_code == 2) {
      EXPECT_NE(r.err.find("--human does not go with --json"), std::string::npos) << r.err;
    }
  }
}

// The README's table of common questions: each zekhost command there runs
// as written on a camera-like sample and answers every key it asks for.
TEST(ReadmeAnswers, EachCommandAnswersItsQuestion) {
  const std::string dir = e2e::TempDir("readme");
  fs::create_directories(dir + "/photos");
  const std::string photo = dir + "/photos/photo.jpg";
  ASSERT_EQ(e2e::Zekhost({"sample", photo, "--size", "64x48"}).exit_code, 0);
  // These tags are put on top of the sample's own, so that the README's questions about lens,
  // flash and time offset have something to answer from.
  ASSERT_TRUE(e2e::EditExif(photo, {{"Exif.Photo.LensMake", "ZEK Optics"},
                                    {"Exif.Photo.LensModel", "ZEK 35mm F1.4"},
                                    {"Exif.Photo.Flash", "16"},
                                    {"Exif.Photo.OffsetTimeOriginal", "+02:00"}}));
  // Should the file not open, getline fails at once, no command runs, and the count at the end
  // fails the test.
  std::ifstream readme(ZEK_SOURCE_DIR "/README.md");
  std::string line;
  int commands = 0;
  while (std::getline(readme, line)) {
    const size_t start = line.find("| `zekhost info ");
    // rfind with position 0 tests the start of the line: a row counts when it is indented by two
    // spaces and holds a cell that opens with the command.
    if (line.rfind("  | ", 0) != 0 || start == std::string::npos) continue;
    // Three characters, the bar, the space and the backtick, come before the command; the next
    // backtick closes it.
    const size_t end = line.find('`', start + 3);
    const std::string command = line.substr(start + 3, end - start - 3);
    SCOPED_TRACE(command);
    ++commands;
    std::vector<std::string> args;
    std::string keys;
    // Words are split at white space with no shell quoting, so a README command with a quoted
    // argument would not come through whole.
    std::istringstream words(command.substr(std::string("zekhost ").size()));
    for (std::string w; words >> w;) {
      if (w == "photo.jpg") w = photo;
      if (w == "photos") w = dir + "/photos";
      // Looks at the word pushed before this one: what follows -t is the key list, kept to check
      // the answers.
      if (!args.empty() && args.back() == "-t") keys = w;
      args.push_back(w);
    }
    ASSERT_FALSE(keys.empty());
    e2e::Run r = e2e::Zekhost(args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::istringstream asked(keys);
    for (std::string key; std::getline(asked, key, ',');) {
      if (command.find("--csv") != std::string::npos) {
        // An empty cell shows as two commas in a row, or as a comma before the line end when it is
        // the last one.
        EXPECT_EQ(r.out.find(",,"), std::string::npos) << "an empty cell: " << r.out;
        EXPECT_EQ(r.out.find(",\r\n"), std::string::npos) << "an empty cell: " << r.out;
        EXPECT_NE(r.out.find(key), std::string::npos) << r.out;
      } else {
        // The line break and indent in front tie the key to the start of a line, so a longer name
        // that ends in it does not match.
        EXPECT_NE(r.out.find("\n  " + key + ": "), std::string::npos) << r.out;
      }
    }
  }
  // Without a lower bound, a table reformatted so that no row matches would pass with nothing run.
  EXPECT_GE(commands, 6);
}

}  // namespace
