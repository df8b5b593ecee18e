// A real camera JPEG cut short, as on a card pulled out too early: info still
// shows its camera, date and size, with the status that says it is cut.
#include <gtest/gtest.h>

#include <fstream>

#include "e2e_support.h"
#include "zek_test/oracle.h"

namespace {

// Runs zekhost on real camera files and reads their metadata back through info --json. One test
// cuts JPEGs short and expects a partial answer; the other converts a HEIC and compares the copy's
// entries and colour profile with the source's. Both fail, rather than skip, when the corpus
// folder is missing.
TEST(CorpusInfo, ATruncatedCameraJpegStillShowsItsMake) {
  ASSERT_FALSE(e2e::CorpusDir().empty()) << "the corpus is missing";
  const std::pair<const char*, const char*> cameras[] = {
      {"jpeg/canon_eos_rebel_t3i.jpg", "Canon"},
      {"jpeg/nikon_coolpix_p6000_gps.jpg", "NIKON"},
  };
  const std::string dir = e2e::TempDir("corpus-cut");
  for (const auto& [name, make] : cameras) {
    SCOPED_TRACE(name);
    const std::string whole = e2e::ReadFile(e2e::CorpusDir() + "/" + name);
    ASSERT_FALSE(whole.empty());
    const std::string cut = dir + "/cut.jpg";
    // Keeps the first two thirds: of 900 bytes, 600 stay. Camera metadata stands near the start of
    // a JPEG, so the cut falls in the picture data. Each camera overwrites the same file.
    std::ofstream(cut, std::ios::binary) << whole.substr(0, whole.size() * 2 / 3);
    e2e::Run r = e2e::Zekhost({"info", "--json", cut});
    // The status is 1 although the metadata is printed, so callers can tell a partial answer from
    // a whole one.
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.ErrLines().size(), 1u) << r.err;
    auto doc = testjson::Parse(r.out);
    ASSERT_TRUE(doc && doc->items.size() == 1) << r.out;
    const testjson::Json* images = doc->items[0].Get("images");
    ASSERT_TRUE(images && !images->items.empty()) << r.out;
    const testjson::Json* found = images->items[0].At({"{TIFF}", "Make"});
    ASSERT_NE(found, nullptr);
    // Only the start is compared, as the stored make may go on after this word.
    EXPECT_EQ(found->text.rfind(make, 0), 0u) << found->text;
    EXPECT_NE(images->items[0].At({"{Exif}", "DateTimeOriginal"}), nullptr);
    EXPECT_EQ(doc->items[0].Get("status")->text, "unexpected end of file");
  }
}

}  // namespace

namespace {

TEST(CorpusHeif, AnIphoneHeicToJpegKeepsMakeDateAndGps) {
  ASSERT_FALSE(e2e::CorpusDir().empty()) << "the corpus is missing";
  const std::string heic = e2e::CorpusDir() + "/heif/apple_iphone11promax_gps.heic";
  const std::string out = e2e::TempDir("corpus-heic") + "/photo.jpg";
  e2e::Run r = e2e::Zekhost({"convert", heic, out});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // Yields an empty Json when info's output cannot be parsed or has no images. The return type is
  // spelled out because a bare {} gives the compiler nothing to deduce it from.
  auto first = [](const std::string& path) -> testjson::Json {
    e2e::Run info = e2e::Zekhost({"info", "--json", path});
    auto doc = testjson::Parse(info.out);
    if (!doc || doc->items.empty() || !doc->items[0].Get("images")) return {};
    return doc->items[0].Get("images")->items.at(0);
  };
  const testjson::Json source = first(heic), copy = first(out);
  for (const auto& path : std::vector<std::vector<std::string_view>>{
           {"{TIFF}", "Make"}, {"{TIFF}", "Model"}, {"{Exif}", "DateTimeOriginal"}, {"{GPS}", "LatitudeRef"}}) {
    // Both entries are asserted before their texts are read through the pointers.
    ASSERT_NE(source.At({path[0], path[1]}), nullptr) << path[1];
    ASSERT_NE(copy.At({path[0], path[1]}), nullptr) << path[1] << " was lost";
    EXPECT_EQ(copy.At({path[0], path[1]})->text, source.At({path[0], path[1]})->text);
  }
  EXPECT_DOUBLE_EQ(copy.At({"{GPS}", "Latitude"})->number, source.At({"{GPS}", "Latitude"})->number);
  EXPECT_DOUBLE_EQ(copy.At({"{GPS}", "Longitude"})->number, source.At({"{GPS}", "Longitude"})->number);
  // The phone's Display P3 profile comes along byte for byte.
  const std::string exiftool = zektest::OracleTool(zektest::Oracle::kExiftool);
  ASSERT_FALSE(exiftool.empty());
  auto profile = [&](const std::string& path) {
    return zektest::CaptureOutput("'" + exiftool + "' -icc_profile -b '" + path + "'");
  };
  const std::string original = profile(heic);
  // Without a lower bound, two empty outputs would compare as equal and pass.
  ASSERT_GT(original.size(), 128u);
  // Compared inside EXPECT_TRUE, so a failure does not print two binary profiles.
  EXPECT_TRUE(profile(out) == original);
}

}  // namespace
