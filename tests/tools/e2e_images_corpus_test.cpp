// zekhost thumb and convert end to end on real files: the outputs decode to
// the sizes expected (read from their own headers), metadata is carried over
// or stripped, batches report failures and go on.
#include <gtest/gtest.h>
#include <zek_test/corpus.h>

#include <cmath>
#include <filesystem>

#include "e2e_support.h"

namespace {

namespace fs = std::filesystem;
using e2e::FirstImage;
using testjson::Json;

std::string Corpus(const std::string& relative) { return zektest::CorpusFile(relative); }

TEST(ThumbOnCorpus, UprightAndBoundedInEveryOutputType) {
  // The numbers are the size limit and then the expected width and height. The limit bounds the
  // longer side after turning upright: a 3:2 picture at 256 gives 256 / 1.5 = 170.67, rounded to
  // 171, and an upright portrait at 200 gives 150x200. A 32x32 source stays as it is under a limit
  // of 256.
  const e2e::ThumbCase cases[] = {
      {Corpus("jpeg/orientation_1_landscape.jpg"), "o1.jpg", 256, 256, 171},
      {Corpus("jpeg/orientation_6_landscape.jpg"), "o6.png", 256, 256, 171},  // stored portrait, shown landscape
      {Corpus("jpeg/orientation_8_landscape.jpg"), "o8.gif", 120, 120, 80},
      {Corpus("jpeg/orientation_3_landscape.jpg"), "o3.bmp", 300, 300, 200},
      {Corpus("jpeg/samsung_sm-j327t1_orient6.jpg"), "s6.jpg", 200, 150, 200},
      {Corpus("png/basn6a16_rgba_16bit.png"), "small.png", 256, 32, 32},  // never enlarged
      {Corpus("gif/animated_5f_dispose_background.gif"), "anim.png", 50, 50, 50},
  };
  e2e::ExpectThumbs(cases, e2e::TempDir("thumbs"));
}

TEST(ThumbOnCorpus, BatchReportsFailuresAndGoesOn) {
  std::string dir = e2e::TempDir("batch");
  // Good and bad inputs alternate, so the second good one shows that work goes on after a failure.
  e2e::Run r = e2e::Zekhost({"thumb", "--size", "64", "-o", dir, Corpus("jpeg/orientation_1_landscape.jpg"),
                             Corpus("broken/jpeg_truncated.jpg"), Corpus("png/basn0g16_grey_16bit.png"),
                             dir + "/absent.jpg"});
  EXPECT_EQ(r.exit_code, 1);
  auto lines = r.ErrLines();
  ASSERT_EQ(lines.size(), 2u) << r.err;
  // Only the start is compared, which leaves the reason after "cannot" open; the missing file
  // below has its full message checked.
  EXPECT_EQ(lines[0].rfind("zekhost: " + Corpus("broken/jpeg_truncated.jpg") + ": cannot ", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1], "zekhost: " + dir + "/absent.jpg: No such file or directory");
  // 64 / 1.5 = 42.67 rounds to 43. The 32x32 input on the next line is smaller than the limit and
  // keeps its size.
  EXPECT_EQ(e2e::HeaderSize(e2e::ReadFile(dir + "/orientation_1_landscape.jpg")), std::make_pair(64, 43));
  EXPECT_EQ(e2e::HeaderSize(e2e::ReadFile(dir + "/basn0g16_grey_16bit.jpg")), std::make_pair(32, 32));
  EXPECT_FALSE(fs::exists(dir + "/jpeg_truncated.jpg")) << "no half-written output";
  EXPECT_EQ(r.out, "2 of 4 files written to " + dir + "\n");
}

TEST(ConvertOnCorpus, ToPngKeepsTheSizeOfEveryKind) {
  const std::pair<const char*, std::pair<int, int>> cases[] = {
      {"jpeg/nikon_coolpix_p6000_gps.jpg", {640, 480}},
      {"tiff/rgb_16bit.tiff", {157, 151}},
      {"bmp/pal4rle.bmp", {127, 64}},
      {"webp/lossy_alpha_vp8x.webp", {200, 150}},
  };
  std::string dir = e2e::TempDir("png");
  for (const auto& [input, size] : cases) {
    SCOPED_TRACE(input);
    // The stem drops the folder and the extension, so tiff/rgb_16bit.tiff is written as
    // rgb_16bit.png.
    std::string out = dir + "/" + fs::path(input).stem().string() + ".png";
    e2e::Run r = e2e::Zekhost({"convert", Corpus(input), out});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(e2e::HeaderSize(e2e::ReadFile(out)), size);
  }
}

TEST(ConvertOnCorpus, CarriesMetadataUnlessStripped) {
  std::string dir = e2e::TempDir("meta");
  std::string input = Corpus("jpeg/samsung_sm-j327t1_orient6.jpg");
  const auto images = e2e::ConvertKeptAndStripped(input, dir);
  ASSERT_TRUE(images);
  // The order is the source, the copy that kept its metadata, and the stripped copy.
  const auto& [original, with, without] = *images;
  EXPECT_EQ(with.At({"{TIFF}", "Make"})->text, original.At({"{TIFF}", "Make"})->text);
  EXPECT_EQ(with.At({"{Exif}", "DateTimeOriginal"})->text, original.At({"{Exif}", "DateTimeOriginal"})->text);
  // Orientation 6 together with the unchanged PixelWidth checked at the end means the pixels were
  // not turned; the tag still does that work. Turning them while keeping the tag would rotate the
  // picture twice.
  EXPECT_EQ(with.Get("Orientation")->number, 6);
  EXPECT_EQ(without.At({"{TIFF}", "Make"}), nullptr);
  // Stripping may remove the {Exif} block altogether or leave one without the date. Both count,
  // and the condition avoids looking inside a block that is not there.
  EXPECT_EQ(without.Get("{Exif}") ? without.At({"{Exif}", "DateTimeOriginal"}) : nullptr, nullptr);
  ASSERT_NE(without.Get("Orientation"), nullptr) << "the orientation is kept so the picture stays upright";
  EXPECT_EQ(without.Get("Orientation")->number, 6);
  EXPECT_EQ(with.Get("PixelWidth")->number, original.Get("PixelWidth")->number);
}

TEST(ConvertOnCorpus, EveryImageOfAMultiImageFileAndInTheBackground) {
  std::string dir = e2e::TempDir("multi");
  const std::pair<const char*, const char*> cases[] = {
      {"tiff/multipage_3_palette.tiff", "pages.tif"},
      {"gif/animated_5f_dispose_background.gif", "frames.gif"},
  };
  for (const auto& [input, name] : cases) {
    SCOPED_TRACE(input);
    std::string plain = dir + "/" + name, worker = dir + "/bg-" + name;
    e2e::Run a = e2e::Zekhost({"convert", Corpus(input), plain});
    ASSERT_EQ(a.exit_code, 0) << a.err;
    e2e::Run b = e2e::Zekhost({"convert", Corpus(input), worker, "--background"});
    ASSERT_EQ(b.exit_code, 0) << b.err;
    Json source, copy;
    ASSERT_TRUE(FirstImage(Corpus(input), &source));
    ASSERT_TRUE(FirstImage(plain, &copy));
    EXPECT_EQ(copy.Get("count")->number, source.Get("count")->number);
    // Without this, a source read as one image would make the equal counts above say nothing about
    // multi-image files.
    EXPECT_GT(copy.Get("count")->number, 1);
    // The worker runs the same encoder on the same images.
    EXPECT_EQ(e2e::ReadFile(worker), e2e::ReadFile(plain));
  }
  // A single-image type takes the first image and says what it left out.
  e2e::Run one = e2e::Zekhost({"convert", Corpus("tiff/multipage_3_palette.tiff"), dir + "/first.bmp"});
  ASSERT_EQ(one.exit_code, 0) << one.err;
  // The source has three pages and the BMP takes one, which leaves 2.
  EXPECT_NE(one.out.find("2 left out"), std::string::npos) << one.out;
}

}  // namespace
