// A conversion keeps what the target can hold. The fixture is a wide-gamut
// photo as phones make them: a JPEG with a Display P3 profile (made here
// with lcms2) embedded. Through thumb and convert, with and without
// --strip, every target that holds a profile gets it byte for byte, and the
// pixels are not shifted (they are never converted, only re-encoded).
#include <gtest/gtest.h>
#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>
#include <zek_test/icc_profile.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <set>
#include <vector>

#include "e2e_support.h"
#include "zek_test/oracle.h"

namespace {

// The ramps in Pixels() depend on these sizes: with x up to 95 and y up to 63, red ends at 40 +
// 190 = 230, green at 30 + 189 = 219, and blue goes down to 200 - 95 - 63 = 42. A larger image
// could push a channel out of 0..255, where the cast would wrap and put a hard edge into the ramp.
constexpr int kWidth = 96, kHeight = 64;

std::vector<uint8_t> DisplayP3Profile() { return zektest::DisplayP3Profile("Display P3 (test)"); }

// Smooth colour ramps, so a re-encode stays close to its source.
std::vector<uint8_t> Pixels() {
  std::vector<uint8_t> rgb(kWidth * kHeight * 3);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      uint8_t* p = &rgb[(y * kWidth + x) * 3];
      p[0] = static_cast<uint8_t>(40 + x * 2);
      p[1] = static_cast<uint8_t>(30 + y * 3);
      p[2] = static_cast<uint8_t>(200 - x - y);
    }
  }
  return rgb;
}

// An ASSERT in a helper returns from the helper alone, so the caller runs on. SetUp therefore
// reads the profile back from the written file, which also catches a file that could not be
// opened.
void WriteP3Jpeg(const std::string& path, const std::vector<uint8_t>& icc) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_TRUE(f);
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, f);
  c.image_width = kWidth;
  c.image_height = kHeight;
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 95, TRUE);
  jpeg_start_compress(&c, TRUE);
  // The profile goes into marker segments, which libjpeg accepts after jpeg_start_compress and
  // before the first scanline. Moving this call to either side of that window is a library error.
  jpeg_write_icc_profile(&c, icc.data(), static_cast<unsigned>(icc.size()));
  std::vector<uint8_t> rgb = Pixels();
  for (int y = 0; y < kHeight; ++y) {
    JSAMPROW row = &rgb[y * kWidth * 3];
    jpeg_write_scanlines(&c, &row, 1);
  }
  // Finishing flushes the last buffered bytes through the stdio destination, so it has to come
  // before the destroy and before fclose.
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::fclose(f);
}

std::string Shell(const std::string& command) { return zektest::CaptureOutput(command); }

// The embedded profile as exiftool extracts it.
std::string ProfileIn(const std::string& path) {
  const std::string exiftool = zektest::OracleTool(zektest::Oracle::kExiftool);
  // Without the tool the result is empty. That cannot pass for a match, because SetUp requires a
  // profile of more than 300 bytes and compares it with this result.
  if (exiftool.empty()) return {};
  return Shell("'" + exiftool + "' -icc_profile -b '" + path + "' 2>/dev/null");
}

// 8-bit RGB samples as ImageMagick decodes the file (no colour conversion).
std::string RgbOf(const std::string& path) {
  const std::string convert = zektest::OracleTool(zektest::Oracle::kImageMagickConvert);
  if (convert.empty()) return {};
  // The rgb: format is bare interleaved samples with no header, so the 96x64 fixture gives exactly
  // 96 * 64 * 3 = 18432 bytes, and byte i belongs to channel i % 3.
  return Shell("'" + convert + "' '" + path + "' -depth 8 rgb:- 2>/dev/null");
}

// Two views of an error. The largest absolute delta finds a single bad sample; the signed mean of
// a channel lets noise in both directions cancel, so what remains is a shift of the colour as a
// whole.
struct Difference {
  int max = 0;
  double mean_signed[3] = {0, 0, 0};
};

Difference Compare(const std::string& a, const std::string& b) {
  Difference d;
  // Images of different sizes, or two empty results from a missing tool, count as the worst case.
  // 256 is more than two 8-bit samples can differ (255), so it fails the max limits used below,
  // while the means stay 0.
  if (a.size() != b.size() || a.empty()) {
    d.max = 256;
    return d;
  }
  for (size_t i = 0; i < a.size(); ++i) {
    // Plain char may be signed, in which case a sample of 200 would read as -56. Going through
    // unsigned char first keeps the delta right.
    const int delta = static_cast<unsigned char>(b[i]) - static_cast<unsigned char>(a[i]);
    d.max = std::max(d.max, std::abs(delta));
    d.mean_signed[i % 3] += delta;
  }
  // The sums are per channel, so the divisor is the number of pixels and not of bytes: 18432 / 3 =
  // 6144 for the fixture.
  for (double& m : d.mean_signed) m /= static_cast<double>(a.size() / 3);
  return d;
}

// Gives a test its own source JPEG with the profile embedded, and the profile's bytes to compare
// with. The order in SetUp matters: the profile has to exist before WriteP3Jpeg can embed it, and
// the check that it can be read back comes last.
class Fidelity : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = e2e::TempDir("fidelity");
    profile_ = DisplayP3Profile();
    // A lower bound on the size, so that an empty or stub profile cannot make the later
    // comparisons succeed with nothing in them.
    ASSERT_GT(profile_.size(), 300u);
    source_ = dir_ + "/p3.jpg";
    WriteP3Jpeg(source_, profile_);
    ASSERT_EQ(ProfileIn(source_), Profile()) << "the fixture itself carries the profile";
  }
  // Built from a range and not from a C string, since a profile holds zero bytes that would cut it
  // short. A string is what ProfileIn returns, so the two compare directly.
  std::string Profile() const { return std::string(profile_.begin(), profile_.end()); }

  std::string dir_, source_;
  std::vector<uint8_t> profile_;
};

// The extension alone picks the output format, as the commands using this table pass no --type.
// The lossless flag chooses how far the pixels may move.
struct Target {
  const char* extension;
  bool lossless;
};
constexpr Target kTargets[] = {{"jpg", false}, {"png", true}, {"tif", true}, {"webp", false}, {"bmp", true}};

TEST_F(Fidelity, ConvertKeepsTheProfileByteForByteAndThePixels) {
  // The reference is the decoded source file and not Pixels(), so what the fixture's own JPEG
  // encoding lost is not counted against the conversion.
  const std::string source_rgb = RgbOf(source_);
  // Stops here if ImageMagick is missing or cannot read the fixture; otherwise the empty reference
  // would turn up below as a pixel difference for each target.
  ASSERT_EQ(source_rgb.size(), static_cast<size_t>(kWidth * kHeight * 3));
  for (const char* strip : {"", "--strip"}) {
    for (const Target& t : kTargets) {
      SCOPED_TRACE(std::string(t.extension) + " " + strip);
      // The names differ between the two passes, out.png and out-strip.png, so the second pass
      // cannot be judged by a file left from the first.
      const std::string out = dir_ + "/out" + (*strip ? "-strip." : ".") + t.extension;
      std::vector<std::string> args = {"convert", source_, out};
      if (*strip) args.push_back(strip);
      e2e::Run r = e2e::Zekhost(args);
      ASSERT_EQ(r.exit_code, 0) << r.err;
      // Comparing inside EXPECT_TRUE keeps a mismatch from printing two binary profiles into the
      // log.
      EXPECT_TRUE(ProfileIn(out) == Profile()) << "the profile was not carried byte for byte";
      Difference d = Compare(source_rgb, RgbOf(out));
      // One level is allowed because the two sides decode the source JPEG separately: zekhost for
      // the copy, ImageMagick for the reference.
      if (t.lossless) {
        EXPECT_LE(d.max, 1) << "a lossless copy differs from the decoded source";
      } else {
        // A lossy re-encode moves single samples a little; the colours as a
        // whole must stay where they were.
        EXPECT_LE(d.max, 24);
        // Catches what the limit of 24 lets through: a channel that is 5 too high everywhere has a
        // max of 5, which passes, but also a mean of 5, which fails here.
        for (double m : d.mean_signed) EXPECT_LE(std::abs(m), 1.0);
      }
    }
  }
}

// A thumbnail has fewer pixels than the source, so there is nothing to compare sample by sample,
// and the profile is the whole check.
TEST_F(Fidelity, ThumbnailsKeepTheProfile) {
  for (const Target& t : kTargets) {
    SCOPED_TRACE(t.extension);
    const std::string out = dir_ + "/thumb." + t.extension;
    e2e::Run r = e2e::Zekhost({"thumb", source_, out, "--size", "40"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(ProfileIn(out) == Profile()) << "the thumbnail lost the profile";
  }
}

// ImageMagick's reading of the embedded profile, a second opinion.
std::string ProfileByImageMagick(const std::string& path) {
  // Empty without the tool, which then differs from the expected profile and fails the test.
  const std::string convert = zektest::OracleTool(zektest::Oracle::kImageMagickConvert);
  if (convert.empty()) return {};
  return Shell("'" + convert + "' '" + path + "' icc:- 2>/dev/null");
}

// GIF's palette moves the pixels; its profile block must still be the source's.
TEST_F(Fidelity, GifAndBmpCarryTheProfileForBothOracles) {
  for (const char* extension : {"gif", "bmp"}) {
    // The first word is the command and the rest are options, which go in after the input and
    // output paths.
    for (const std::vector<std::string>& how : std::vector<std::vector<std::string>>{
             {"convert"}, {"convert", "--strip"}, {"thumb", "--size", "40"}}) {
      // The word count keeps the three runs apart: convert1.gif, convert2.gif and thumb3.gif.
      const std::string out = dir_ + "/" + how[0] + std::to_string(how.size()) + "." + extension;
      SCOPED_TRACE(out);
      std::vector<std::string> args = {how[0], source_, out};
      args.insert(args.end(), how.begin() + 1, how.end());
      e2e::Run r = e2e::Zekhost(args);
      ASSERT_EQ(r.exit_code, 0) << r.err;
      EXPECT_TRUE(ProfileIn(out) == Profile()) << "exiftool finds another profile";
      EXPECT_TRUE(ProfileByImageMagick(out) == Profile()) << "ImageMagick finds another profile";
    }
  }
}

// An empty answer from exiftool counts as proof here, because SetUp has just shown that the tool
// runs and finds a profile when there is one. The P3 source is not used otherwise; plain.jpg comes
// from the sample command.
TEST_F(Fidelity, AnUntaggedSourceGetsNoProfile) {
  e2e::Run r = e2e::Zekhost({"sample", dir_ + "/plain.jpg", "--size", "64x48"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  for (const Target& t : kTargets) {
    SCOPED_TRACE(t.extension);
    const std::string out = dir_ + "/plain-out." + t.extension;
    ASSERT_EQ(e2e::Zekhost({"convert", dir_ + "/plain.jpg", out}).exit_code, 0);
    EXPECT_EQ(ProfileIn(out), "");
  }
}

}  // namespace

namespace {

// A two-frame GIF that plays `loops` times (0: forever), written with giflib.
void WriteLoopingGif(const std::string& path, int loops) {
  int error = 0;
  GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
  ASSERT_TRUE(gif) << error;
  GifColorType colors[2] = {{255, 0, 0}, {0, 0, 255}};
  // giflib makes colour maps only in sizes that are a power of two; two entries suffice, as the
  // pixels below are 0 or 1.
  ColorMapObject* map = GifMakeMapObject(2, colors);
  // Extension blocks belong to GIF89a. The version is set before the screen descriptor because
  // that call writes the file signature.
  EGifSetGifVersion(gif, true);
  ASSERT_EQ(EGifPutScreenDesc(gif, 8, 8, 1, 0, map), GIF_OK);
  const unsigned char app[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
  // The sub-block is an id byte of 1 and then the count with its low byte first: 3 loops become 1,
  // 3, 0.
  const unsigned char loop[] = {1, static_cast<unsigned char>(loops & 0xFF), static_cast<unsigned char>(loops >> 8)};
  ASSERT_EQ(EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE), GIF_OK);
  ASSERT_EQ(EGifPutExtensionBlock(gif, sizeof app, app), GIF_OK);
  ASSERT_EQ(EGifPutExtensionBlock(gif, sizeof loop, loop), GIF_OK);
  ASSERT_EQ(EGifPutExtensionTrailer(gif), GIF_OK);
  for (int frame = 0; frame < 2; ++frame) {
    const unsigned char control[] = {0, 10, 0, 0};  // 0.1 s, no transparency
    // A graphics control extension applies to the image that follows it, so it is written anew
    // before each image descriptor.
    ASSERT_EQ(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, sizeof control, control), GIF_OK);
    ASSERT_EQ(EGifPutImageDesc(gif, 0, 0, 8, 8, false, nullptr), GIF_OK);
    GifPixelType row[8];
    for (int y = 0; y < 8; ++y) {
      // A checkerboard that is inverted in the second frame, so the two frames differ in every
      // pixel.
      for (int x = 0; x < 8; ++x) row[x] = static_cast<GifPixelType>((x + y + frame) % 2);
      ASSERT_EQ(EGifPutLine(gif, row, 8), GIF_OK);
    }
  }
  // giflib took its own copy of the map for the screen descriptor, so this one still belongs to
  // the function and is freed here.
  GifFreeMapObject(map);
  ASSERT_EQ(EGifCloseFile(gif, &error), GIF_OK);
}

TEST(Animation, TheLoopCountIsKeptThroughConversions) {
  const std::string dir = e2e::TempDir("loops");
  const std::string exiftool = zektest::OracleTool(zektest::Oracle::kExiftool);
  ASSERT_FALSE(exiftool.empty());
  struct Case {
    int loops;
    const char* reads;  // exiftool -AnimationIterations
  };
  // A stored 0 means no end, which exiftool prints as a word, so the expected texts are given and
  // not derived from the number.
  const Case cases[] = {{3, "3"}, {1, "1"}, {0, "Infinite"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.loops);
    const std::string in = dir + "/loop" + std::to_string(c.loops) + ".gif";
    WriteLoopingGif(in, c.loops);
    // The input is checked with the same command as the output. If this fails, the fixture is
    // wrong and not the conversion. The newline is the one exiftool prints after the value.
    ASSERT_EQ(Shell("'" + exiftool + "' -s3 -AnimationIterations '" + in + "'"), std::string(c.reads) + "\n");
    for (const char* strip : {"", "--strip"}) {
      SCOPED_TRACE(strip);
      const std::string gif = dir + "/out" + std::to_string(c.loops) + strip + ".gif";
      std::vector<std::string> args = {"convert", in, gif};
      if (*strip) args.push_back(strip);
      e2e::Run r = e2e::Zekhost(args);
      ASSERT_EQ(r.exit_code, 0) << r.err;
      EXPECT_EQ(Shell("'" + exiftool + "' -s3 -AnimationIterations '" + gif + "'"), std::string(c.reads) + "\n");
    }
  }
}

TEST(Strip, SaysThePixelsWereEncodedAgain) {
  const std::string dir = e2e::TempDir("strip-note");
  ASSERT_EQ(e2e::Zekhost({"sample", dir + "/in.jpg", "--size", "64x48"}).exit_code, 0);
  e2e::Run r = e2e::Zekhost({"convert", dir + "/in.jpg", dir + "/out.jpg", "--strip"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // The whole of stderr is compared, so a second message or a changed word fails the test as well.
  EXPECT_EQ(r.err, "zekhost: " + dir + "/in.jpg: the pixels were decoded and encoded again (--strip writes new "
                   "images without the metadata)\n");
  // The same conversion without --strip must be silent, which ties the note to the option.
  r = e2e::Zekhost({"convert", dir + "/in.jpg", dir + "/kept.jpg"});
  EXPECT_EQ(r.err, "");
}

}  // namespace

namespace {

constexpr int kDeepWidth = 128, kDeepHeight = 64;

// Grey samples with 8192 distinct 16-bit levels.
std::vector<uint16_t> DeepSamples() {
  std::vector<uint16_t> v(kDeepWidth * kDeepHeight);
  // Steps of 8 plus a remainder of 0 to 6 never meet, so all 8192 values differ: sample 10 is 80 +
  // 3 = 83. The last, i = 8191, is 65528 + 1 = 65529 and still fits 16 bits. More pixels would
  // wrap round and repeat levels.
  for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<uint16_t>(i * 8 + (i % 7));
  return v;
}

void WriteGrey16Png(const std::string& path, const std::vector<uint16_t>& samples) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_TRUE(f);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, f);
  png_set_IHDR(png, info, kDeepWidth, kDeepHeight, 16, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<uint8_t> row(kDeepWidth * 2);
  for (int y = 0; y < kDeepHeight; ++y) {
    for (int x = 0; x < kDeepWidth; ++x) {
      const uint16_t v = samples[y * kDeepWidth + x];
      // PNG stores 16-bit samples with the high byte first and libpng takes the row as it is, so
      // splitting by hand gives the same file on any host: 65529 becomes 0xFF, 0xF9.
      row[x * 2] = static_cast<uint8_t>(v >> 8);
      row[x * 2 + 1] = static_cast<uint8_t>(v);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
}

// The grey samples as ImageMagick reads them, 16-bit big-endian.
std::vector<uint16_t> Grey16Of(const std::string& path) {
  const std::string convert = zektest::OracleTool(zektest::Oracle::kImageMagickConvert);
  if (convert.empty()) return {};
  // The byte order is fixed on the command line to match the shift below, whatever the host uses.
  const std::string raw = Shell("'" + convert + "' '" + path + "' -depth 16 -endian MSB gray:- 2>/dev/null");
  std::vector<uint16_t> v(raw.size() / 2);
  for (size_t i = 0; i < v.size(); ++i) {
    // Both bytes pass through unsigned char; a negative low byte would otherwise set all the high
    // bits in the OR.
    v[i] = static_cast<uint16_t>(static_cast<unsigned char>(raw[2 * i]) << 8 | static_cast<unsigned char>(raw[2 * i + 1]));
  }
  return v;
}

TEST(Depth, SixteenBitSamplesSurvivePngAndTiffEveryOne) {
  const std::string dir = e2e::TempDir("deep");
  const std::vector<uint16_t> samples = DeepSamples();
  // A path through 8 bits leaves at most 256 levels, so a fixture with thousands of them cannot
  // survive one unnoticed.
  ASSERT_GE(std::set<uint16_t>(samples.begin(), samples.end()).size(), 4096u);
  const std::string png = dir + "/deep.png";
  WriteGrey16Png(png, samples);
  ASSERT_EQ(Grey16Of(png), samples) << "the oracle reads the fixture";
  // The TIFF source is our own writing, checked by the oracle first.
  const std::string tiff = dir + "/deep.tif";
  ASSERT_EQ(e2e::Zekhost({"convert", png, tiff}).exit_code, 0);
  // The file becomes an input below, so a loss in writing it has to stop the test here and not
  // show up later as a loss in reading.
  ASSERT_EQ(Grey16Of(tiff), samples);
  for (const std::string& in : {png, tiff}) {
    for (const char* extension : {"png", "tif"}) {
      for (const char* strip : {"", "--strip"}) {
        SCOPED_TRACE(in + " to " + extension + " " + strip);
        // The name carries the source type, the option and the target, for example
        // out-png--strip.tif, so the eight conversions write eight files.
        const std::string out = dir + "/out-" + std::string(in == png ? "png" : "tif") + strip + "." + extension;
        std::vector<std::string> args = {"convert", in, out};
        if (*strip) args.push_back(strip);
        e2e::Run r = e2e::Zekhost(args);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_TRUE(Grey16Of(out) == samples) << "16-bit samples were not kept";
      }
    }
  }
}

}  // namespace

namespace {

// Make, date and GPS as exiftool reads them, one "Tag: value" per line.
std::string CameraTags(const std::string& path) {
  const std::string exiftool = zektest::OracleTool(zektest::Oracle::kExiftool);
  if (exiftool.empty()) return {};
  // -n prints the coordinates as plain numbers, so equal text means equal positions without
  // depending on a display format.
  return Shell("'" + exiftool + "' -s -n -Make -DateTimeOriginal -GPSLatitude -GPSLongitude '" + path + "'");
}

TEST(HeifMetadata, HeicToJpegAndTiffKeepsMakeDateAndGps) {
  const std::string dir = e2e::TempDir("heif-meta");
  ASSERT_EQ(e2e::Zekhost({"sample", dir + "/camera.jpg", "--size", "320x200"}).exit_code, 0);
  // A HEIC with camera Exif, of our own writing; exiftool vouches for it.
  const std::string heic = dir + "/camera.heic";
  e2e::Run r = e2e::Zekhost({"convert", dir + "/camera.jpg", heic, "--type", "public.heic"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string expected = CameraTags(dir + "/camera.jpg");
  // Guards the comparisons that follow: with no tags in the sample, or no exiftool, both sides
  // would be empty and agree.
  ASSERT_NE(expected.find("ZEK Optics"), std::string::npos) << expected;
  ASSERT_EQ(CameraTags(heic), expected);
  for (const char* extension : {"jpg", "tif", "png", "webp"}) {
    SCOPED_TRACE(extension);
    const std::string out = dir + "/from-heic." + extension;
    r = e2e::Zekhost({"convert", heic, out});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(CameraTags(out), expected);
  }
}

}  // namespace

namespace {

// The DQT segments' contents, in order, up to the scan.
std::vector<std::string> QuantizationTables(const std::string& b) {
  std::vector<std::string> tables;
  // Starts after the two-byte start marker. A segment is 0xFF, a marker byte and a two-byte length
  // that counts itself but not the marker. With a length of 67 the contents are 65 bytes and the
  // next segment is 69 bytes on.
  for (size_t i = 2; i + 4 <= b.size();) {
    const unsigned marker = static_cast<unsigned char>(b[i + 1]);
    const size_t length = static_cast<size_t>(static_cast<unsigned char>(b[i + 2])) << 8 |
                          static_cast<unsigned char>(b[i + 3]);
    // Compressed data follows the scan header with no length to step over, so the walk cannot go
    // further.
    if (marker == 0xDA) break;
    if (marker == 0xDB) tables.push_back(b.substr(i + 4, length - 2));
    i += 2 + length;
  }
  return tables;
}

TEST(JpegQuality, AJpegReencodedWithoutAQualityKeepsItsOwn) {
  const std::string dir = e2e::TempDir("jpeg-quality");
  for (const char* quality : {"0.5", "0.82", "0.97"}) {
    SCOPED_TRACE(quality);
    const std::string in = dir + "/in.jpg", out = dir + "/out.jpg", forced = dir + "/forced.jpg";
    // --force is needed because the three rounds reuse the same file names.
    ASSERT_EQ(e2e::Zekhost({"sample", in, "--size", "160x120", "--quality", quality, "--force"}).exit_code, 0);
    ASSERT_EQ(e2e::Zekhost({"convert", in, out, "--force"}).exit_code, 0);
    const auto source_tables = QuantizationTables(e2e::ReadFile(in));
    // Also keeps two empty lists from passing as equal below.
    ASSERT_EQ(source_tables.size(), 2u);
    EXPECT_EQ(QuantizationTables(e2e::ReadFile(out)), source_tables) << "the quality was not kept";
    // Given, --quality wins.
    ASSERT_EQ(e2e::Zekhost({"convert", in, forced, "--quality", "0.3", "--force"}).exit_code, 0);
    EXPECT_NE(QuantizationTables(e2e::ReadFile(forced)), source_tables);
  }
}

}  // namespace

namespace {

TEST(DroppedMetadata, ATargetWithoutAPlaceForItIsNamedOnStderr) {
  const std::string dir = e2e::TempDir("dropped");
  const std::string in = dir + "/camera.jpg";
  ASSERT_EQ(e2e::Zekhost({"sample", in, "--size", "96x64"}).exit_code, 0);
  // The second value is the message expected after the file name; null means stderr must stay
  // empty, since that target has room for the metadata.
  const std::pair<const char*, const char*> cases[] = {
      {"bmp", "com.microsoft.bmp cannot hold {Exif}, {GPS}, {TIFF}; left out"},
      {"gif", "com.compuserve.gif cannot hold {Exif}, {GPS}, {TIFF}; left out"},
      {"png", nullptr}, {"tif", nullptr}, {"jpg", nullptr}, {"webp", nullptr},
  };
  for (const auto& [extension, line] : cases) {
    SCOPED_TRACE(extension);
    const std::string out = dir + "/out." + extension;
    e2e::Run r = e2e::Zekhost({"convert", in, out});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // Finding the text at position 0 is a prefix test; the rest of the line is left open.
    EXPECT_EQ(r.out.rfind("wrote " + out, 0), 0u) << r.out;
    EXPECT_EQ(r.err, line ? "zekhost: " + in + ": " + line + "\n" : std::string());
  }
}

}  // namespace

namespace {

// A grey baseline JPEG of `w`x`h`, flat, written row by row.
void WriteFlatGreyJpeg(const std::string& path, int w, int h, bool progressive) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_TRUE(f);
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, f);
  c.image_width = static_cast<JDIMENSION>(w);
  c.image_height = static_cast<JDIMENSION>(h);
  c.input_components = 1;
  c.in_color_space = JCS_GRAYSCALE;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 50, TRUE);
  // Comes after jpeg_set_defaults, which resets the scan script, and before compression starts.
  if (progressive) jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  // One row serves for the whole height, so the writer needs 16500 bytes of samples and not 272
  // million.
  std::vector<uint8_t> row(static_cast<size_t>(w), 128);
  JSAMPROW rows[1] = {row.data()};
  for (int y = 0; y < h; ++y) jpeg_write_scanlines(&c, rows, 1);
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::fclose(f);
}

TEST(PixelLimit, AnImageOverTheLimitShowsItsHeaderAndSaysWhyItIsNotMade) {
  const std::string dir = e2e::TempDir("pixel-limit");
  // 16500 x 16500 = 272,250,000 pixels, over the 2^28 limit.
  const std::string big = dir + "/panorama.jpg";
  WriteFlatGreyJpeg(big, 16500, 16500, false);
  e2e::Run info = e2e::Zekhost({"info", "--json", big});
  EXPECT_EQ(info.exit_code, 0) << info.err;
  auto doc = testjson::Parse(info.out);
  // The lines below dereference the document and its first item, so the test stops here if either
  // is absent.
  ASSERT_TRUE(doc && doc->items.size() == 1) << info.out;
  const testjson::Json* images = doc->items[0].Get("images");
  ASSERT_TRUE(images && !images->items.empty()) << info.out;
  EXPECT_EQ(images->items[0].Get("PixelWidth")->number, 16500);
  EXPECT_EQ(images->items[0].Get("PixelHeight")->number, 16500);
  // Full size is refused with the reason; a thumbnail decodes at 1/8.
  e2e::Run convert = e2e::Zekhost({"convert", big, dir + "/full.png"});
  EXPECT_EQ(convert.exit_code, 1);
  EXPECT_EQ(convert.err, "zekhost: " + big + ": too large (16500x16500; the limit is 268435456 pixels)\n");
  EXPECT_FALSE(std::filesystem::exists(dir + "/full.png"));
  e2e::Run thumb = e2e::Zekhost({"thumb", big, dir + "/small.png", "--size", "256"});
  EXPECT_EQ(thumb.exit_code, 0) << thumb.err;
  // At 1/8 the side is 16500 / 8, rounded up to 2063, about 4.3 million pixels and far below the
  // limit; from there it is scaled to 256.
  EXPECT_EQ(e2e::HeaderSize(e2e::ReadFile(dir + "/small.png")), std::make_pair(256, 256));
  // A progressive one would keep every coefficient of the full size: refused too.
  const std::string progressive = dir + "/progressive.jpg";
  WriteFlatGreyJpeg(progressive, 16500, 16500, true);
  thumb = e2e::Zekhost({"thumb", progressive, dir + "/p.png", "--size", "256"});
  EXPECT_EQ(thumb.exit_code, 1);
  EXPECT_EQ(thumb.err, "zekhost: " + progressive + ": too large (16500x16500; the limit is 268435456 pixels)\n");
}

}  // namespace
