// The answers photographers ask for, worked out by zekhost: the composite
// group (signed GPS decimals, the capture date in ISO 8601, the upright
// size) and --human values, over samples whose Exif exiv2 edits.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "exif_edit.h"

namespace {

// A time zone far from any the files name: a date must never take it on.
const std::vector<std::string> kFarZone = {"TZ=Pacific/Kiritimati"};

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

struct Fixtures {
  std::string plain, turned, bare;
};

Fixtures MakeFixtures(const std::string& name) {
  const std::string dir = e2e::TempDir(name);
  Fixtures f{dir + "/plain.jpg", dir + "/turned.jpg", dir + "/bare.bmp"};
  EXPECT_EQ(e2e::Zekhost({"sample", f.plain, "--size", "64x48"}).exit_code, 0);
  EXPECT_EQ(e2e::Zekhost({"sample", f.turned, "--size", "64x48"}).exit_code, 0);
  EXPECT_TRUE(e2e::EditExif(f.turned, kSouthWestTurned));
  // A BMP holds no metadata: only the size is there to answer from.
  EXPECT_EQ(e2e::Zekhost({"convert", f.plain, f.bare}).exit_code, 0);
  return f;
}

TEST(CompositeGroup, SignedDecimalsIsoDatesAndUprightSizes) {
  const Fixtures f = MakeFixtures("composite");
  const struct {
    const char* name;
    std::string file;
    const char* row;  // GPSLatitude..UprightHeight
  } cases[] = {
      {"north and east, no offset stored", f.plain, "46.5197,6.6323,372,2024-05-18T19:42:07,64,48"},
      {"south, west, below sea level, turned", f.turned, "-33.8568,-151.215,-10,2024-05-18T19:42:07.12+02:00,48,64"},
      {"no metadata: the size alone", f.bare, ",,,,64,48"},
  };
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
      if (std::string(key) != "GPSLatitude") row += ",";
      const testjson::Json* v = group->items[0].Get(key);
      if (v == nullptr) continue;
      char number[64];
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
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, std::string("file,") + c.header + "\r\n" + f.turned + "," + c.row + "\r\n");
  }
}

}  // namespace
