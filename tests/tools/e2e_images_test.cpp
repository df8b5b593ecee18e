// zekhost sample, thumb and convert end to end on pictures zekhost makes
// itself (its sample, with the Exif orientation set here): the outputs decode
// to the sizes expected (read from their own headers), metadata is carried
// over or stripped, batches report failures and go on.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "e2e_support.h"
#include "zek_test/oracle.h"

namespace {

namespace fs = std::filesystem;
using e2e::FirstImage;
using testjson::Json;

// zekhost's sample picture at `width` x `height`, its Exif orientation set
// to `orientation`, written as `dir`/`name`.
std::string SampleJpeg(const std::string& dir, const std::string& name, int width, int height, int orientation = 1) {
  // zekhost writes the sample first and it is then patched in place: two value bytes change and
  // the length does not, so offsets inside the Exif data stay valid. Problems are recorded with
  // EXPECT because ASSERT needs a void function; the path is returned even then and the calling
  // test goes on.
  const std::string path = dir + "/" + name;
  e2e::Run r = e2e::Zekhost({"sample", path, "--size", std::to_string(width) + "x" + std::to_string(height)});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::string bytes = e2e::ReadFile(path);
  // The Orientation entry (tag 0x0112, SHORT, count 1) in either byte order.
  const std::string big("\x01\x12\x00\x03\x00\x00\x00\x01", 8), little("\x12\x01\x03\x00\x01\x00\x00\x00", 8);
  // Both patterns contain NUL bytes, hence their explicit length of 8. Those eight bytes cover
  // tag, type and count, so the value starts at `at + 8`.
  size_t at = bytes.find(big);
  const bool is_big = at != std::string::npos;
  if (!is_big) at = bytes.find(little);
  EXPECT_NE(at, std::string::npos) << "the sample has an Orientation entry";
  if (at == std::string::npos) return path;
  // A SHORT fills the first two of the entry's four value bytes, in the file's byte order:
  // orientation 6 is 00 06 when big-endian and 06 00 when little-endian.
  bytes[at + 8] = static_cast<char>(is_big ? 0 : orientation);
  bytes[at + 9] = static_cast<char>(is_big ? orientation : 0);
  // The temporary stream dies at the end of the statement, which flushes and closes the file
  // before any later zekhost run opens it.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  return path;
}

TEST(Sample, AJpegWithCameraExifGpsAndAThumbnail) {
  std::string dir = e2e::TempDir("sample");
  std::string out = dir + "/sample.jpg";
  e2e::Run r = e2e::Zekhost({"sample", out, "--size", "800x533"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::string bytes = e2e::ReadFile(out);
  EXPECT_EQ(e2e::HeaderSize(bytes), std::make_pair(800, 533));
  // The Exif segment carries a second JPEG: the embedded thumbnail.
  size_t exif = bytes.find("Exif\0\0", 0, 6);
  ASSERT_NE(exif, std::string::npos);
  // The search starts at the Exif marker because the file's own first bytes are FF D8 FF too and
  // would match from offset 0.
  EXPECT_NE(bytes.find("\xFF\xD8\xFF", exif), std::string::npos) << "no embedded thumbnail";

  auto image = FirstImage(out);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->At({"{TIFF}", "Make"})->text, "ZEK Optics");
  EXPECT_EQ(image->At({"{TIFF}", "Model"})->text, "Sample One");
  EXPECT_EQ(image->At({"{Exif}", "DateTimeOriginal"})->text, "2024:05:18 19:42:07");
  EXPECT_DOUBLE_EQ(image->At({"{Exif}", "ExposureTime"})->number, 0.004);
  EXPECT_DOUBLE_EQ(image->At({"{Exif}", "FNumber"})->number, 5.6);
  EXPECT_EQ(image->At({"{Exif}", "ISOSpeedRatings"})->items.at(0).number, 200);
  EXPECT_DOUBLE_EQ(image->At({"{Exif}", "FocalLength"})->number, 35);
  EXPECT_NEAR(image->At({"{GPS}", "Latitude"})->number, 46.5197, 1e-6);
  EXPECT_EQ(image->At({"{GPS}", "LatitudeRef"})->text, "N");
  EXPECT_NEAR(image->At({"{GPS}", "Longitude"})->number, 6.6323, 1e-6);
  EXPECT_EQ(image->At({"{GPS}", "LongitudeRef"})->text, "E");
}

TEST(Thumb, UprightAndBoundedInEveryOutputType) {
  // Inputs and outputs get separate folders because they share names such as o1.jpg and small.png;
  // in one folder a thumbnail would land on its own source.
  const std::string in = e2e::TempDir("thumb-inputs");
  const std::string small_png = in + "/small.png";
  ASSERT_EQ(e2e::Zekhost({"convert", SampleJpeg(in, "small.jpg", 32, 32), small_png}).exit_code, 0);
  // The numbers are the size asked, then the width and height expected. 300x200 at 256 gives 200 *
  // 256 / 300 = 170.67, so 171. Orientations 6 and 8 swap the sides, so 120 gives 80x120; 3 is a
  // half turn and keeps them.
  const e2e::ThumbCase cases[] = {
      {SampleJpeg(in, "o1.jpg", 300, 200, 1), "o1.jpg", 256, 256, 171},
      {SampleJpeg(in, "o6.jpg", 300, 200, 6), "o6.png", 256, 171, 256},  // stored landscape, shown portrait
      {SampleJpeg(in, "o8.jpg", 300, 200, 8), "o8.gif", 120, 80, 120},
      {SampleJpeg(in, "o3.jpg", 300, 200, 3), "o3.bmp", 300, 300, 200},
      {small_png, "small.png", 256, 32, 32},  // never enlarged
  };
  e2e::ExpectThumbs(cases, e2e::TempDir("thumbs"));
}

TEST(Thumb, BatchReportsFailuresAndGoesOn) {
  const std::string in = e2e::TempDir("batch-inputs");
  const std::string good = SampleJpeg(in, "good.jpg", 300, 200);
  const std::string cut = in + "/cut.jpg";
  std::ofstream(cut, std::ios::binary) << e2e::ReadFile(good).substr(0, 100);  // inside the Exif segment
  const std::string grey = in + "/grey.png";
  ASSERT_EQ(e2e::Zekhost({"convert", SampleJpeg(in, "grey.jpg", 32, 32), grey}).exit_code, 0);
  const std::string dir = e2e::TempDir("batch");
  // The cut file comes before grey.png, so a batch that stopped at its first failure would leave
  // grey.jpg unwritten. Outputs in the folder take the input's stem with .jpg, whatever the input
  // type.
  e2e::Run r = e2e::Zekhost({"thumb", "--size", "64", "-o", dir, good, cut, grey, dir + "/absent.jpg"});
  EXPECT_EQ(r.exit_code, 1);
  auto lines = r.ErrLines();
  ASSERT_EQ(lines.size(), 2u) << r.err;
  // The reason given for the cut file is left open and only the start of its line is compared; the
  // missing file's line is compared whole. The lines must follow argument order.
  EXPECT_EQ(lines[0].rfind("zekhost: " + cut + ": ", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1], "zekhost: " + dir + "/absent.jpg: No such file or directory");
  // 200 * 64 / 300 = 42.67, rounded to 43. The grey picture is already smaller than 64 and keeps
  // its 32x32.
  EXPECT_EQ(e2e::HeaderSize(e2e::ReadFile(dir + "/good.jpg")), std::make_pair(64, 43));
  EXPECT_EQ(e2e::HeaderSize(e2e::ReadFile(dir + "/grey.jpg")), std::make_pair(32, 32));
  EXPECT_FALSE(fs::exists(dir + "/cut.jpg")) << "no half-written output";
  EXPECT_EQ(r.out, "2 of 4 files written to " + dir + "\n");
}

TEST(Convert, ToPngKeepsTheSizeOfEveryKind) {
  const std::string in = e2e::TempDir("png-inputs");
  // Neither side is a multiple of 8, so a size taken from the padded JPEG blocks (160x152) would
  // not pass for the real one.
  const std::string sample = SampleJpeg(in, "sample.jpg", 157, 151);
  std::vector<std::string> inputs = {sample};
  for (const char* type : {"tif", "bmp", "webp", "gif"}) {
    const std::string made = in + "/sample." + type;
    ASSERT_EQ(e2e::Zekhost({"convert", sample, made}).exit_code, 0) << type;
    inputs.push_back(made);
  }
  const std::string dir = e2e::TempDir("png");
  for (const auto& input : inputs) {
    SCOPED_TRACE(input);
    // Every input has the stem "sample", so each output is named after the extension without its
    // dot: sample.tif becomes tif.png.
    const std::string out = dir + "/" + fs::path(input).extension().string().substr(1) + ".png";
    e2e::Run r = e2e::Zekhost({"convert", input, out});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(e2e::HeaderSize(e2e::ReadFile(out)), std::make_pair(157, 151));
  }
}

TEST(Convert, CarriesMetadataUnlessStripped) {
  const std::string dir = e2e::TempDir("meta");
  const std::string input = SampleJpeg(dir, "camera.jpg", 240, 160, 6);
  const auto images = e2e::ConvertKeptAndStripped(input, dir);
  ASSERT_TRUE(images);
  const auto& [original, with, without] = *images;
  EXPECT_EQ(with.At({"{TIFF}", "Make"})->text, original.At({"{TIFF}", "Make"})->text);
  EXPECT_EQ(with.At({"{Exif}", "DateTimeOriginal"})->text, original.At({"{Exif}", "DateTimeOriginal"})->text);
  EXPECT_NEAR(with.At({"{GPS}", "Latitude"})->number, original.At({"{GPS}", "Latitude"})->number, 1e-9);
  EXPECT_EQ(with.Get("Orientation")->number, 6);
  EXPECT_EQ(without.At({"{TIFF}", "Make"}), nullptr);
  // The {Exif} dictionary may survive stripping as long as the capture time is gone from it,
  // whereas {GPS} must vanish as a whole.
  EXPECT_EQ(without.Get("{Exif}") ? without.At({"{Exif}", "DateTimeOriginal"}) : nullptr, nullptr);
  EXPECT_EQ(without.Get("{GPS}"), nullptr);
  ASSERT_NE(without.Get("Orientation"), nullptr) << "the orientation is kept so the picture stays upright";
  EXPECT_EQ(without.Get("Orientation")->number, 6);
  // Orientation 6 is carried over, so the pixels must stay as stored: if they were turned as well,
  // a viewer would turn the picture a second time.
  EXPECT_EQ(with.Get("PixelWidth")->number, original.Get("PixelWidth")->number);
}

}  // namespace

// -j N: the same report, files and exit status as one process, with a
// broken file, a missing one and two inputs of the same name among them
// (the second is refused, as in one process).
TEST(Batch, WorkersGiveTheReportOfOneProcess) {
  std::string in = e2e::TempDir("batch-in");
  fs::create_directories(in + "/other");
  std::vector<std::string> files;
  for (int i = 0; i < 6; ++i) {
    // Widths run from 80 to 120 in steps of 8, so entries that change places between files show up
    // in the compared output.
    std::string path = in + "/p" + std::to_string(i) + ".jpg";
    ASSERT_EQ(e2e::Zekhost({"sample", path, "--size", std::to_string(80 + 8 * i) + "x60"}).exit_code, 0);
    files.push_back(path);
  }
  ASSERT_EQ(e2e::Zekhost({"sample", in + "/other/p0.jpg", "--size", "40x30"}).exit_code, 0);
  {
    std::FILE* f = std::fopen((in + "/broken.jpg").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("\xFF\xD8\xFF\xE0 not a JPEG", f);
    std::fclose(f);
  }
  // The final order is p0, p1, broken, p2, absent, p3, p4, p5, other/p0. Failures thus fall
  // between good files, and the workers' results match the single process only if they are
  // reported in argument order.
  files.insert(files.begin() + 2, in + "/broken.jpg");
  files.insert(files.begin() + 4, in + "/absent.jpg");
  files.push_back(in + "/other/p0.jpg");

  for (bool json : {true, false}) {
    std::vector<std::string> one = {"info"}, many = {"info", "-j", "3"};
    if (json) one.push_back("--json"), many.push_back("--json");
    one.insert(one.end(), files.begin(), files.end());
    many.insert(many.end(), files.begin(), files.end());
    e2e::Run a = e2e::Zekhost(one), b = e2e::Zekhost(many);
    EXPECT_EQ(a.exit_code, 1);
    EXPECT_EQ(b.exit_code, a.exit_code);
    EXPECT_EQ(b.out, a.out);
    EXPECT_EQ(b.err, a.err);
  }

  std::string d1 = e2e::TempDir("batch-one"), d4 = e2e::TempDir("batch-four");
  std::vector<std::string> one = {"thumb", "--size", "32", "-o", d1}, many = {"thumb", "--size", "32", "-j", "4", "-o", d4};
  one.insert(one.end(), files.begin(), files.end());
  many.insert(many.end(), files.begin(), files.end());
  e2e::Run a = e2e::Zekhost(one), b = e2e::Zekhost(many);
  EXPECT_EQ(a.exit_code, 1);
  EXPECT_EQ(b.exit_code, 1);
  // Nine inputs less the broken one, the absent one and the second p0.jpg leave six.
  EXPECT_EQ(a.out, "6 of 9 files written to " + d1 + "\n");
  EXPECT_EQ(b.out, "6 of 9 files written to " + d4 + "\n");
  std::string one_process_err = a.err;
  // Error lines may name the output folder, which differs between the runs, so d1 is replaced by
  // d4 before comparing. Each search restarts at the beginning, so d4 must not contain d1 or the
  // loop would never end.
  for (size_t at; (at = one_process_err.find(d1)) != std::string::npos;) one_process_err.replace(at, d1.size(), d4);
  EXPECT_EQ(b.err, one_process_err);
  ASSERT_EQ(b.ErrLines().size(), 3u) << b.err;
  EXPECT_EQ(b.ErrLines()[2].rfind("zekhost: " + in + "/other/p0.jpg: ", 0), 0u) << b.err;
  for (const auto& name : {"p0.jpg", "p1.jpg", "p5.jpg"}) {
    EXPECT_EQ(e2e::ReadFile(d4 + "/" + name), e2e::ReadFile(d1 + "/" + name)) << name;
    EXPECT_TRUE(fs::exists(d4 + "/" + std::string(name))) << name;
  }
  // The first of the two inputs named p0 has the name.
  EXPECT_EQ(e2e::HeaderSize(e2e::ReadFile(d4 + "/p0.jpg")), std::make_pair(32, 24));
  EXPECT_FALSE(fs::exists(d4 + "/broken.jpg"));
}

// thumb takes the embedded thumbnail when its long side reaches the size
// asked (no decode of the image), and the image otherwise: a grey photo
// carrying a red 200x150 thumbnail tells which one a result came from.
TEST(Thumb, EmbeddedThumbnailWhenLargeEnoughElseTheImage) {
  const std::string convert = zektest::OracleTool(zektest::Oracle::kImageMagickConvert);
  const std::string exiftool = zektest::OracleTool(zektest::Oracle::kExiftool);
  ASSERT_FALSE(convert.empty() || exiftool.empty());
  std::string dir = e2e::TempDir("embedded");
  const std::string photo = dir + "/photo.jpg", small = dir + "/small.jpg";
  ASSERT_EQ(std::system(("'" + convert + "' -size 640x480 xc:'#808080' -quality 95 '" + photo + "'").c_str()), 0);
  ASSERT_EQ(std::system(("'" + convert + "' -size 200x150 xc:'#FF0000' -quality 95 '" + small + "'").c_str()), 0);
  // The single quotes keep the shell from treating `<` as a redirection; exiftool itself reads the
  // tag's value from the file named after `<=`.
  ASSERT_EQ(std::system(("'" + exiftool + "' -q -overwrite_original '-ThumbnailImage<=" + small + "' '" + photo + "'").c_str()), 0);
  struct Case {
    int size;
    int width, height;
    bool red;
  };
  // The embedded thumbnail's long side is 200. Size 100 scales it to 100x75, 200 is the boundary
  // where it still suffices, and 256 exceeds it, so the 640x480 image is used and gives 256x192 in
  // grey.
  for (Case c : {Case{100, 100, 75, true}, Case{200, 200, 150, true}, Case{256, 256, 192, false}}) {
    SCOPED_TRACE(c.size);
    const std::string out = dir + "/t" + std::to_string(c.size) + ".bmp";
    e2e::Run r = e2e::Zekhost({"thumb", photo, out, "--size", std::to_string(c.size)});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string bmp = e2e::ReadFile(out);
    ASSERT_EQ(e2e::HeaderSize(bmp), std::make_pair(c.width, c.height));
    // The first stored pixel, blue green red.
    ASSERT_GT(bmp.size(), 60u);
    // Bytes 10 to 13 of a BMP hold the little-endian offset of the pixel data. The low two are
    // enough for an offset below 65536, and the casts stop a negative char from setting high bits.
    const uint32_t at = static_cast<uint8_t>(bmp[10]) | static_cast<uint8_t>(bmp[11]) << 8;
    ASSERT_LT(at + 2, bmp.size());
    const int blue = static_cast<uint8_t>(bmp[at]), red = static_cast<uint8_t>(bmp[at + 2]);
    if (c.red) {
      // The bounds leave room for JPEG loss: red is nominally 255 with blue 0, and the grey photo
      // has 128 in both.
      EXPECT_GT(red, 200);
      EXPECT_LT(blue, 60);
    } else {
      EXPECT_NEAR(red, 128, 12);
      EXPECT_NEAR(blue, 128, 12);
    }
  }
}

// A JPEG thumbnail into a JPEG needs no optional codec library: checking that
// the output type is writable must not open them all (each costs the
// process milliseconds of loading and start-up work).
TEST(Thumb, LoadsNoOptionalCodecLibrary) {
  std::string dir = e2e::TempDir("thumb-libraries");
  const std::string photo = SampleJpeg(dir, "photo.jpg", 320, 200);
  e2e::Started started =
      e2e::StartZekhost({"thumb", photo, dir + "/t.jpg", "--size", "64"}, {"LD_DEBUG=files"});
  e2e::Run r = e2e::Finish(started);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // LD_DEBUG=files makes the dynamic loader write its report to stderr. Finding libjpeg proves the
  // report is there; without this check the searches below would also succeed on an empty one.
  ASSERT_NE(r.err.find("libjpeg"), std::string::npos) << "the loader's report names what it opens";
  for (const char* library : {"libheif", "libopenjp2", "libOpenEXR", "libjxl", "libraw"}) {
    EXPECT_EQ(r.err.find(library), std::string::npos) << library;
  }
}
