// zekhost info --json against the corpus's reference metadata, as corrected
// by the expectations table: dimensions, image count and type for every
// file; the camera fields for the camera JPEGs; broken files fail with one
// line each.
#include <gtest/gtest.h>

#include <zek_test/expectations.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "e2e_support.h"

namespace {

using testjson::Json;

// The folder decides the type, so makers/ counts as JPEG. A path in no listed folder gives
// nullptr, and the caller then skips the type comparison.
const char* ExpectedType(const std::string& path) {
  const std::pair<const char*, const char*> by_folder[] = {
      {"jpeg/", "public.jpeg"}, {"png/", "public.png"},   {"gif/", "com.compuserve.gif"},
      {"tiff/", "public.tiff"}, {"bmp/", "com.microsoft.bmp"}, {"webp/", "org.webmproject.webp"},
      {"makers/", "public.jpeg"},
  };
  for (const auto& [folder, uti] : by_folder) {
    if (path.rfind(folder, 0) == 0) return uti;
  }
  return nullptr;
}

// NAN equals nothing, itself included, so a missing or non-numeric field makes a comparison fail
// instead of dereferencing null.
double Num(const Json* j) { return j && j->kind == Json::Kind::kNumber ? j->number : NAN; }

std::string Trim(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

// info --json over many files in one process, split into one entry per file.
std::map<std::string, Json> InfoOf(const std::vector<std::string>& relative_paths, e2e::Run& run) {
  std::vector<std::string> args = {"info", "--json"};
  for (const auto& p : relative_paths) args.push_back(e2e::CorpusDir() + "/" + p);
  run = e2e::Zekhost(args);
  std::map<std::string, Json> by_path;
  std::string error;
  auto doc = testjson::Parse(run.out, &error);
  EXPECT_TRUE(doc) << error << "\n" << run.out.substr(0, 400);
  if (!doc) return by_path;
  // Entries are matched to paths by position, so the output must keep argument order; the "file"
  // check in the loop confirms it for each entry. EXPECT does not stop here, hence the loop is
  // bounded by both sizes.
  EXPECT_EQ(doc->items.size(), relative_paths.size());
  for (size_t i = 0; i < doc->items.size() && i < relative_paths.size(); ++i) {
    EXPECT_EQ(doc->items[i].Get("file")->text, e2e::CorpusDir() + "/" + relative_paths[i]);
    by_path[relative_paths[i]] = doc->items[i];
  }
  return by_path;
}

TEST(InfoOnCorpus, DimensionsCountAndTypeAgreeWithTheIndex) {
  ASSERT_FALSE(e2e::CorpusDir().empty()) << "no corpus";
  std::vector<e2e::IndexRow> rows;
  std::vector<std::string> paths;
  for (auto& row : e2e::CorpusIndex()) {
    if (row["path"].rfind("broken/", 0) == 0) continue;
    paths.push_back(row["path"]);
    rows.push_back(row);
  }
  e2e::Run run;
  auto info = InfoOf(paths, run);
  // Exit status 1 is accepted, since some files in the list may be expected to fail. Status 3 is
  // the one that stands for leaks.
  EXPECT_NE(run.exit_code, 3) << "leaks:\n" << run.err;
  EXPECT_TRUE(run.signal == 0) << "signal " << run.signal;
  std::vector<std::string> no_reader;
  for (auto& row : rows) {
    const std::string& path = row["path"];
    SCOPED_TRACE(path);
    // Checked before `info[path]`, because operator[] on a map would quietly insert an empty entry
    // for a path that was not reported.
    ASSERT_TRUE(info.count(path));
    const Json& entry = info[path];
    const Json* images = entry.Get("images");
    const bool has_image = !entry.Get("error") && images && !images->items.empty();
    if (zektest::NoReaderYet(path)) {
      // Read cleanly (the run above), but not yet as the reference says.
      const bool agrees = has_image && entry.Get("type")->kind == Json::Kind::kString &&
                          Num(entry.Get("count")) == std::atof(row["frames"].c_str()) &&
                          Num(images->items[0].Get("PixelWidth")) == std::atof(row["width"].c_str()) &&
                          Num(images->items[0].Get("PixelHeight")) == std::atof(row["height"].c_str());
      // This works in reverse: the file fails the test once type, count, width and height all
      // agree, so a row cannot outlive its purpose. `has_image` comes first in the chain and
      // guards the access to `items[0]`.
      EXPECT_FALSE(agrees) << "now read as the reference says: remove its \"no reader yet\" row from tests/data/expectations.tsv";
      no_reader.push_back(path);
      continue;
    }
    // "ok" is the default when the table has no such row. Any other value is text that the
    // reported error must contain, and such a file is not compared further.
    const std::string read = zektest::ExpectedValue(path, "read", "ok");
    if (read != "ok") {
      ASSERT_NE(entry.Get("error"), nullptr) << "expected to fail: " << read;
      EXPECT_NE(entry.Get("error")->text.find(read), std::string::npos) << entry.Get("error")->text;
      continue;
    }
    // ADD_FAILURE with continue records the problem and moves on to the next file, whereas an
    // ASSERT would end the whole test here.
    if (entry.Get("error")) {
      ADD_FAILURE() << entry.Get("error")->text;
      continue;
    }
    ASSERT_EQ(entry.Get("type")->kind, Json::Kind::kString) << "no reader took it";
    if (const char* uti = ExpectedType(path)) {
      // The folder's type is only the default; a "type" row in the table takes its place. Count,
      // width and height below fall back to the index row in the same way.
      EXPECT_EQ(entry.Get("type")->text, zektest::ExpectedValue(path, "type", uti));
    }
    EXPECT_EQ(Num(entry.Get("count")), std::stod(zektest::ExpectedValue(path, "count", row["frames"])));
    if (!has_image) {
      ADD_FAILURE() << "no images";
      continue;
    }
    // "-": no size is known for the file, so none is reported.
    for (const char* dimension : {"width", "height"}) {
      const std::string expected = zektest::ExpectedValue(path, dimension, row[dimension]);
      const Json* ours = images->items[0].Get(std::string(dimension) == "width" ? "PixelWidth" : "PixelHeight");
      if (expected == "-") {
        EXPECT_EQ(ours, nullptr) << dimension;
      } else {
        EXPECT_EQ(Num(ours), std::stod(expected)) << dimension;
      }
    }
  }
  std::string listed;
  for (const auto& p : no_reader) listed += " " + p;
  std::printf("not compared, no reader yet (%zu):%s\n", no_reader.size(), listed.c_str());
}

// Our Exif field, the exiftool tag (-G1 -n) it must agree with.
struct CameraField {
  const char* name;
  // Keys are followed from the outside in: {"{GPS}", "Latitude"} is a field inside a dictionary,
  // while {"Orientation"} sits at the top level. The views point at string literals, which live as
  // long as the program.
  std::vector<std::string_view> ours;  // path in the image's properties
  const char* reference;
};
const CameraField kCameraFields[] = {
    {"Make", {"{TIFF}", "Make"}, "IFD0:Make"},
    {"Model", {"{TIFF}", "Model"}, "IFD0:Model"},
    {"DateTimeOriginal", {"{Exif}", "DateTimeOriginal"}, "ExifIFD:DateTimeOriginal"},
    {"ExposureTime", {"{Exif}", "ExposureTime"}, "ExifIFD:ExposureTime"},
    {"FNumber", {"{Exif}", "FNumber"}, "ExifIFD:FNumber"},
    {"ISOSpeedRatings", {"{Exif}", "ISOSpeedRatings"}, "ExifIFD:ISO"},
    {"FocalLength", {"{Exif}", "FocalLength"}, "ExifIFD:FocalLength"},
    {"Orientation", {"Orientation"}, "IFD0:Orientation"},
    {"GPSLatitude", {"{GPS}", "Latitude"}, "GPS:GPSLatitude"},
    {"GPSLatitudeRef", {"{GPS}", "LatitudeRef"}, "GPS:GPSLatitudeRef"},
    {"GPSLongitude", {"{GPS}", "Longitude"}, "GPS:GPSLongitude"},
    {"GPSLongitudeRef", {"{GPS}", "LongitudeRef"}, "GPS:GPSLongitudeRef"},
};

const Json* Path(const Json& root, const std::vector<std::string_view>& path) {
  const Json* j = &root;
  for (auto key : path) {
    // Stops at the first missing key, so a missing dictionary and a missing field both come back
    // as null. An empty path would return the root.
    if (!(j = j->Get(key))) return nullptr;
  }
  return j;
}

// The reference's kind picks the comparison: trimmed text, or a number within a relative 1e-8 plus
// 1e-9. For 5.6 that allows about 5.7e-8, and the fixed part keeps a reference of 0 from demanding
// exact equality. An ASSERT leaves only this function, so the caller goes on to the next field.
void ExpectAgrees(const CameraField& field, const Json* ours, const Json& ref) {
  SCOPED_TRACE(field.name);
  ASSERT_NE(ours, nullptr) << "missing; reference has it";
  if (ref.kind == Json::Kind::kString) {
    EXPECT_EQ(Trim(ours->text), Trim(ref.text));
    return;
  }
  // ISOSpeedRatings is an array even for one value.
  const Json* number = ours->kind == Json::Kind::kArray && !ours->items.empty() ? &ours->items[0] : ours;
  ASSERT_EQ(number->kind, Json::Kind::kNumber);
  // exiftool prints rationals to 10 significant digits.
  EXPECT_NEAR(number->number, ref.number, std::abs(ref.number) * 1e-8 + 1e-9);
}

TEST(InfoOnCorpus, CameraJpegsAgreeWithExiftool) {
  ASSERT_FALSE(e2e::CorpusDir().empty()) << "no corpus";
  std::vector<std::string> paths;
  for (auto& row : e2e::CorpusIndex()) {
    if (row["path"].rfind("jpeg/", 0) == 0 && row["maker"] != "-") paths.push_back(row["path"]);
  }
  // Without a minimum, an index that yielded no camera files would let the test pass with nothing
  // compared.
  ASSERT_GE(paths.size(), 10u);
  e2e::Run run;
  auto info = InfoOf(paths, run);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  size_t compared = 0;
  for (const auto& path : paths) {
    SCOPED_TRACE(path);
    auto ref = e2e::Sidecar(path);
    ASSERT_TRUE(ref);
    const Json* images = info[path].Get("images");
    ASSERT_TRUE(images && !images->items.empty());
    for (const auto& field : kCameraFields) {
      const Json* reference = ref->Get(field.reference);
      // Comparison runs one way only: a field the reference lacks is skipped, even if zekhost
      // reports it.
      if (!reference) continue;
      if (const zektest::Expectation* row = zektest::FindExpectation(path, field.name)) {
        const Json* ours = Path(images->items[0], field.ours);
        ASSERT_NE(ours, nullptr) << field.name;
        // The table's value replaces exiftool's here. Numbers are compared as std::to_string
        // prints them, with six decimals, so a row for 5.6 has to read 5.600000. These fields are
        // not added to `compared`.
        EXPECT_EQ(ours->kind == Json::Kind::kString ? Trim(ours->text) : std::to_string(ours->number), row->ours) << field.name;
        continue;
      }
      ExpectAgrees(field, Path(images->items[0], field.ours), *reference);
      ++compared;
    }
  }
  EXPECT_GT(compared, 60u);
}

// Broken files a reader can still get something sound from; every other
// file of broken/ must fail both commands.
struct Recoverable {
  const char* path;
  int info_exit, thumb_exit;
  const char* reason;
};
const Recoverable kRecoverable[] = {
    {"broken/avif_17000x17000_dimension_bomb.avif", 0, 1, "the header is sound; decoding 289 Mpixel is refused"},
    {"broken/png_truncated.png", 0, 1, "header and metadata come before the cut; the pixels do not"},
    {"broken/jpeg_canon30d_broken_segments.jpg", 0, 0, "only metadata segments are damaged; the scan is whole"},
    {"broken/png_ztxt_decompression_bomb.png", 0, 0, "the text's inflation is capped; the 1x1 image is sound"},
    {"broken/tiff_ifd_loop_to_self.tif", 0, 0, "the loop is cut after the first directory, which is sound"},
};

TEST(InfoOnCorpus, BrokenFilesFailWithOneLineEach) {
  ASSERT_FALSE(e2e::CorpusDir().empty()) << "no corpus";
  size_t files = 0;
  for (auto& row : e2e::CorpusIndex()) {
    const std::string& path = row["path"];
    if (path.rfind("broken/", 0) != 0) continue;
    SCOPED_TRACE(path);
    ++files;
    // Index 0 is the exit status expected from info and index 1 the one from thumb. Both default
    // to failure unless kRecoverable lists the file.
    int expected[2] = {1, 1};
    for (const auto& r : kRecoverable) {
      if (path == r.path) expected[0] = r.info_exit, expected[1] = r.thumb_exit;
    }
    std::string full = e2e::CorpusDir() + "/" + path;
    for (int i = 0; i < 2; ++i) {
      const char* command = i == 0 ? "info" : "thumb";
      SCOPED_TRACE(command);
      std::vector<std::string> args = {command, full};
      if (i == 1) args.push_back(e2e::TempDir("broken") + "/t.png");
      e2e::Run r = e2e::Zekhost(args);
      EXPECT_EQ(r.signal, 0) << "crashed";
      EXPECT_EQ(r.exit_code, expected[i]) << r.out << r.err;
      if (expected[i] == 0) {
        // A recovered file must succeed silently, without a warning on stderr.
        EXPECT_EQ(r.err, "");
        continue;
      }
      ASSERT_EQ(r.ErrLines().size(), 1u) << r.err;
      // A recognised format with bad data says why it cannot; bytes no
      // reader recognises are not a format.
      const std::string line = r.ErrLines()[0];
      // An image over the pixel limit says so, with its size.
      if (path == "broken/avif_17000x17000_dimension_bomb.avif" && i == 1) {
        // 17000 * 17000 is 289000000, above the limit of 268435456. Only thumb gets here with this
        // file, as info is expected to succeed on it.
        EXPECT_EQ(line, "zekhost: " + full + ": too large (17000x17000; the limit is 268435456 pixels)");
        continue;
      }
      EXPECT_TRUE(line.rfind("zekhost: " + full + ": cannot ", 0) == 0 ||
                  line == "zekhost: " + full + ": not a format zekhost can read")
          << line;
    }
  }
  EXPECT_GE(files, 10u);
}

}  // namespace
