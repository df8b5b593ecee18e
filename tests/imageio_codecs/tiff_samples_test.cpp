// TIFF samples read straight from strips and tiles: small files written here
// with libtiff in every arrangement the direct reader takes (grey, grey+alpha,
// RGB, RGBA; 8, 16, float and double samples; interleaved and planar; strips and
// tiles; both byte orders), each compared value for value with what was
// written. Semi-transparent pixels are the point: premultiplying into 8 bits
// and back loses levels there.
#include "test_support.h"

#include "common/pixels.h"
#include "keys/keys_internal.h"

#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace codectest {
namespace {

// With 7 rows in strips of 3, the strips hold 3, 3 and 1 rows. With tiles of 16, two tiles lie
// side by side, the second with 5 used columns, and both use 7 of their 16 rows.
constexpr uint32_t kWidth = 21;  // odd sizes: partial last strip and tiles
constexpr uint32_t kHeight = 7;

// One file layout together with the output depth to ask for. The name goes into the temporary
// file's name and the gtest parameter name, so it must be unique and made of letters, digits and
// underscores.
struct SampleCase {
  const char* name;
  uint16_t photometric;
  uint16_t extras[2];  // ExtraSamples values, 0xFFFF for none
  uint16_t bits;       // 8, 16, or 32 and 64 for float
  bool planar;
  bool tiled;
  bool big_endian;
  uint16_t compression;
  bool wide;           // ask for 16-bit output
};

// ADamagedStripLeavesTheOthersIntact takes the entry at index 5 and checks its name, so a new case
// is best added at the end.
const SampleCase kCases[] = {
    {"grey8", PHOTOMETRIC_MINISBLACK, {0xFFFF, 0xFFFF}, 8, false, false, false, COMPRESSION_NONE, false},
    {"grey8_min_is_white", PHOTOMETRIC_MINISWHITE, {0xFFFF, 0xFFFF}, 8, false, false, false, COMPRESSION_LZW, false},
    {"grey_alpha8", PHOTOMETRIC_MINISBLACK, {EXTRASAMPLE_UNASSALPHA, 0xFFFF}, 8, false, false, false, COMPRESSION_NONE, false},
    {"grey_alpha8_planar_tiled", PHOTOMETRIC_MINISBLACK, {EXTRASAMPLE_UNASSALPHA, 0xFFFF}, 8, true, true, false, COMPRESSION_ADOBE_DEFLATE, false},
    {"rgb8_tiled", PHOTOMETRIC_RGB, {0xFFFF, 0xFFFF}, 8, false, true, false, COMPRESSION_LZW, false},
    {"rgba8", PHOTOMETRIC_RGB, {EXTRASAMPLE_UNASSALPHA, 0xFFFF}, 8, false, false, false, COMPRESSION_NONE, false},
    {"rgba8_big_endian_lzw", PHOTOMETRIC_RGB, {EXTRASAMPLE_UNASSALPHA, 0xFFFF}, 8, false, false, true, COMPRESSION_LZW, false},
    {"rgba8_planar", PHOTOMETRIC_RGB, {EXTRASAMPLE_UNASSALPHA, 0xFFFF}, 8, true, false, false, COMPRESSION_NONE, false},
    {"rgba8_associated", PHOTOMETRIC_RGB, {EXTRASAMPLE_ASSOCALPHA, 0xFFFF}, 8, false, false, false, COMPRESSION_NONE, false},
    {"rgba8_associated_planar_tiled", PHOTOMETRIC_RGB, {EXTRASAMPLE_ASSOCALPHA, 0xFFFF}, 8, true, true, false, COMPRESSION_NONE, false},
    {"rgb8_unspecified_extra", PHOTOMETRIC_RGB, {EXTRASAMPLE_UNSPECIFIED, 0xFFFF}, 8, false, false, false, COMPRESSION_NONE, false},
    {"rgba8_then_unspecified_extra", PHOTOMETRIC_RGB, {EXTRASAMPLE_UNASSALPHA, EXTRASAMPLE_UNSPECIFIED}, 8, true, false, false, COMPRESSION_NONE, false},
    {"rgba16_wide", PHOTOMETRIC_RGB, {EXTRASAMPLE_UNASSALPHA, 0xFFFF}, 16, false, false, false, COMPRESSION_NONE, true},
    {"rgba16_wide_big_endian_tiled", PHOTOMETRIC_RGB, {EXTRASAMPLE_UNASSALPHA, 0xFFFF}, 16, false, true, true, COMPRESSION_ADOBE_DEFLATE, true},
    {"rgba16_narrowed", PHOTOMETRIC_RGB, {EXTRASAMPLE_UNASSALPHA, 0xFFFF}, 16, false, false, true, COMPRESSION_NONE, false},
    {"rgba16_associated_wide", PHOTOMETRIC_RGB, {EXTRASAMPLE_ASSOCALPHA, 0xFFFF}, 16, true, false, false, COMPRESSION_LZW, true},
    {"grey16_min_is_white_wide", PHOTOMETRIC_MINISWHITE, {0xFFFF, 0xFFFF}, 16, false, false, true, COMPRESSION_NONE, true},
    {"grey_alpha_float_planar", PHOTOMETRIC_MINISBLACK, {EXTRASAMPLE_UNASSALPHA, 0xFFFF}, 32, true, false, false, COMPRESSION_NONE, true},
    {"rgba_double_wide", PHOTOMETRIC_RGB, {EXTRASAMPLE_UNASSALPHA, 0xFFFF}, 64, false, false, false, COMPRESSION_NONE, true},
    {"rgb_double_tiled_big_endian_deflate", PHOTOMETRIC_RGB, {0xFFFF, 0xFFFF}, 64, false, true, true, COMPRESSION_ADOBE_DEFLATE, true},
    {"grey_double_planar_narrowed", PHOTOMETRIC_MINISBLACK, {EXTRASAMPLE_UNASSALPHA, 0xFFFF}, 64, true, false, false, COMPRESSION_LZW, false},
};

// gtest finds this overload by argument lookup and prints the case's name instead of the raw bytes
// of the struct.
void PrintTo(const SampleCase& c, std::ostream* os) { *os << c.name; }

// A used value must come before an 0xFFFF, because libtiff is given this count and the start of
// the array.
int ExtraCount(const SampleCase& c) { return (c.extras[0] != 0xFFFF) + (c.extras[1] != 0xFFFF); }
int ColourCount(const SampleCase& c) { return c.photometric == PHOTOMETRIC_RGB ? 3 : 1; }
// Looks at the first extra sample alone. An unspecified first extra is not alpha, so that file is
// expected to come out as plain RGB.
bool HasAlpha(const SampleCase& c) {
  return c.extras[0] == EXTRASAMPLE_UNASSALPHA || c.extras[0] == EXTRASAMPLE_ASSOCALPHA;
}
bool Associated(const SampleCase& c) { return c.extras[0] == EXTRASAMPLE_ASSOCALPHA; }

// The straight (not premultiplied) value of channel `c` of a pixel on a
// 0..max scale; alpha (the channel after the colours) walks through 0, 1,
// small, half, and full values so that rounding faults show.
uint32_t StraightValue(uint32_t x, uint32_t y, int c, int colours, uint32_t max) {
  // On the 0..255 scale the seven alphas are 0, 1, 3, 51, 128, 196 and 255; a half such as 127.5
  // rounds up. They repeat along the diagonals, so each row of 21 pixels has every level three
  // times.
  if (c == colours) {
    static constexpr double kAlphas[] = {0.0, 1.0 / 255, 3.0 / 255, 0.2, 0.5, 0.77, 1.0};
    return static_cast<uint32_t>(std::lround(kAlphas[(x + y) % 7] * max));
  }
  // max / 255 is 1 for 8 bits and 257 for 16, which spreads the same pattern over the wider range
  // before it wraps. For x = 1, y = 0, c = 1 the sum is 184: stored as 184 in 8 bits and as 184 *
  // 257 = 47288 in 16.
  return static_cast<uint32_t>((uint64_t{x} * 53 + y * 97 + c * 131) * (max / 255) % (max + 1));
}

// What the file stores for channel `c` (premultiplied when associated).
uint32_t StoredValue(const SampleCase& sc, uint32_t x, uint32_t y, int c, uint32_t max) {
  const int colours = ColourCount(sc);
  // Reached for the second extra. The first one, at index `colours`, gets the alpha pattern
  // whatever its ExtraSamples value is.
  if (c > colours) return (x * 7 + y) % (max + 1);  // an unspecified extra
  const uint32_t v = StraightValue(x, y, c, colours, max);
  if (!Associated(sc) || c == colours) return v;
  const uint32_t a = StraightValue(x, y, colours, colours, max);
  // Premultiplies with rounding: a colour of 200 with alpha 128 is stored as 200 * 128 / 255 =
  // 100.39, so 100.
  return static_cast<uint32_t>(std::lround(double(v) * a / max));
}

// The value the reader should deliver for channel `c`, at `out_max`.
uint32_t ExpectedValue(const SampleCase& sc, uint32_t x, uint32_t y, int c, uint32_t out_max) {
  const uint32_t max = sc.bits == 8 ? 255 : 65535;  // float samples are read as 16-bit
  const int colours = ColourCount(sc);
  // Starts from the stored value, not the straight one, because rounding in the file has already
  // lost detail. A colour of 200 stored as 100 with alpha 128 comes back as 100 * 255 / 128 =
  // 199.2, so 199 is the right answer.
  double v = StoredValue(sc, x, y, c, max);
  if (Associated(sc) && c < colours) {
    const double a = StoredValue(sc, x, y, colours, max);
    // With alpha 0 there is nothing to divide by, and the stored 0 stays; the sample test skips
    // the colour of such pixels.
    if (a > 0) v = std::min<double>(max, std::lround(v * max / a));
  }
  // This inverts whatever channel is asked for, so a min-is-white case must not have alpha. The
  // two in the table have no extra samples.
  if (sc.photometric == PHOTOMETRIC_MINISWHITE) v = max - v;
  if (out_max == max) return static_cast<uint32_t>(v);
  // Narrows 16 bits to 8 with rounding, in effect a division by 257: 47288 gives 184, and 32768
  // gives 127.502, so 128.
  return static_cast<uint32_t>(std::lround(v * out_max / max));
}

// Writes the case's file with libtiff and returns its bytes.
std::vector<uint8_t> WriteTiff(const SampleCase& sc, const std::string& path) {
  // In libtiff's mode string 'b' and 'l' choose big-endian and little-endian files; 'b' does not
  // mean binary. libtiff swaps the samples when needed, so the code below stores them in the
  // machine's own order.
  TIFF* tif = TIFFOpen(path.c_str(), sc.big_endian ? "wb" : "wl");
  if (!tif) return {};
  const int samples = ColourCount(sc) + ExtraCount(sc);
  // Float and double files are built on the 16-bit scale, the scale on which ExpectedValue
  // computes their results.
  const uint32_t max = sc.bits == 8 ? 255 : 65535;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kWidth);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kHeight);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, sc.bits);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
  TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, sc.bits >= 32 ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, sc.photometric);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, sc.planar ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, sc.compression);
  if (ExtraCount(sc) > 0) TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, ExtraCount(sc), sc.extras);
  uint32_t chunk_w = kWidth, chunk_h = 3;  // strips of 3 rows, the last one short
  if (sc.tiled) {
    // TIFF requires tile sides to be multiples of 16, so this is the smallest tile.
    chunk_w = chunk_h = 16;
    TIFFSetField(tif, TIFFTAG_TILEWIDTH, chunk_w);
    TIFFSetField(tif, TIFFTAG_TILELENGTH, chunk_h);
  } else {
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, chunk_h);
  }
  const size_t sample_bytes = sc.bits / 8;
  // A planar file takes one pass per channel with one sample per pixel; an interleaved file takes
  // one pass with all samples together. For 8-bit RGBA that is 4 passes of 1-byte pixels or 1 pass
  // of 4-byte pixels.
  const int planes = sc.planar ? samples : 1;
  const int per_pixel = sc.planar ? 1 : samples;
  std::vector<uint8_t> chunk(size_t{chunk_w} * chunk_h * per_pixel * sample_bytes);
  for (int plane = 0; plane < planes; ++plane) {
    for (uint32_t y0 = 0; y0 < kHeight; y0 += chunk_h) {
      for (uint32_t x0 = 0; x0 < kWidth; x0 += chunk_w) {
        // The buffer is reused, so it is cleared first; otherwise the unused part of an edge tile
        // would hold samples of the tile before it.
        std::fill(chunk.begin(), chunk.end(), 0);
        for (uint32_t y = 0; y < chunk_h && y0 + y < kHeight; ++y) {
          for (uint32_t x = 0; x < chunk_w && x0 + x < kWidth; ++x) {
            for (int s = 0; s < per_pixel; ++s) {
              const int c = sc.planar ? plane : s;
              const uint32_t v = StoredValue(sc, x0 + x, y0 + y, c, max);
              // Rows are spaced by the full chunk width, even in an edge tile where fewer columns
              // are filled.
              uint8_t* at = chunk.data() + ((size_t{y} * chunk_w + x) * per_pixel + s) * sample_bytes;
              if (sc.bits == 8) {
                *at = static_cast<uint8_t>(v);
              } else if (sc.bits == 16) {
                const uint16_t v16 = static_cast<uint16_t>(v);
                std::memcpy(at, &v16, 2);
              } else if (sc.bits == 32) {
                // Maps the 16-bit scale to 0..1, so 65535 becomes 1.0 and a reader that scales
                // back by 65535 and rounds gets the integer again.
                const float f = static_cast<float>(v) / 65535.0f;
                std::memcpy(at, &f, 4);
              } else {
                const double d = static_cast<double>(v) / 65535.0;
                std::memcpy(at, &d, 8);
              }
            }
          }
        }
        // The plane number selects the tile or strip of that channel in a planar file; in an
        // interleaved file it stays 0.
        const auto sample = static_cast<uint16_t>(plane);
        if (sc.tiled) {
          // Tiles are written at full size even at the image's edge, with the padding included.
          TIFFWriteEncodedTile(tif, TIFFComputeTile(tif, x0, y0, 0, sample), chunk.data(),
                               static_cast<tmsize_t>(chunk.size()));
        } else {
          // The last strip is short: from row 6 there is 7 - 6 = 1 row, and the byte count must
          // cover no more than that.
          const uint32_t rows = std::min(chunk_h, kHeight - y0);
          TIFFWriteEncodedStrip(tif, TIFFComputeStrip(tif, y0, sample), chunk.data(),
                                static_cast<tmsize_t>(size_t{chunk_w} * rows * per_pixel * sample_bytes));
        }
      }
    }
  }
  // Closing writes the directory, so the file can be read back only after this.
  TIFFClose(tif);
  std::vector<uint8_t> bytes = ReadFileBytes(path);
  unlink(path.c_str());
  return bytes;
}

std::string TempPath(const char* name) {
  // The process id keeps test processes that run at the same time from writing to each other's
  // files.
  return ::testing::TempDir() + "zek_tiff_" + name + "_" + std::to_string(getpid()) + ".tif";
}

class TiffSampleTest : public LeakCheckedTest, public ::testing::WithParamInterface<SampleCase> {};

TEST_P(TiffSampleTest, EverySampleComesBackAsStored) {
  const SampleCase& sc = GetParam();
  std::vector<uint8_t> bytes = WriteTiff(sc, TempPath(sc.name));
  ASSERT_FALSE(bytes.empty());
  auto decoder = Open(zekio::kTIFFDecoder, std::move(bytes));
  ASSERT_NE(decoder, nullptr);
  ASSERT_EQ(decoder->ImageCount(), 1u);
  zekio::DecodeRequest request;
  // The 16-bit and float cases that ask for wide output must come back with 16 bits per channel;
  // all others must come back with 8.
  request.allow_float = sc.wide;
  ImageRef image = ImageRef::Adopt(decoder->CreateImage(0, request));
  ASSERT_TRUE(image);

  zekio::PixelBuffer pixels;
  ASSERT_TRUE(zekio::ReadImagePixels(image.get(), &pixels));
  const zekio::LayoutInfo info = zekio::InfoOf(pixels.layout);
  // Unspecified extras are not counted, so the five-sample case is expected to give four channels.
  const int channels = ColourCount(sc) + (HasAlpha(sc) ? 1 : 0);
  ASSERT_EQ(info.channels, channels);
  ASSERT_EQ(info.alpha, HasAlpha(sc));
  ASSERT_EQ(info.bits, sc.wide ? 16 : 8);
  const uint32_t out_max = info.bits == 16 ? 65535 : 255;
  int wrong = 0;
  for (uint32_t y = 0; y < kHeight; ++y) {
    for (uint32_t x = 0; x < kWidth; ++x) {
      for (int c = 0; c < channels; ++c) {
        uint32_t got = 0;
        // The output is interleaved whatever the file's layout was, so one address formula serves
        // planar and tiled cases as well.
        const uint8_t* at = pixels.row(y) + (size_t{x} * channels + c) * (info.bits / 8);
        if (info.bits == 8) {
          got = *at;
        } else {
          uint16_t v = 0;
          std::memcpy(&v, at, 2);
          got = v;
        }
        // A fully transparent pixel's colour carries no information.
        const bool transparent = HasAlpha(sc) && ExpectedValue(sc, x, y, ColourCount(sc), out_max) == 0;
        // Just the colours are skipped; the alpha of a transparent pixel must still be exactly 0.
        if (transparent && c < ColourCount(sc)) continue;
        const uint32_t want = ExpectedValue(sc, x, y, c, out_max);
        // The counter goes up on a mismatch alone, and the first five are printed in detail. The
        // check after the loops reports the total, so one broken layout does not flood the log.
        if (got != want && ++wrong <= 5) {
          ADD_FAILURE() << "pixel " << x << "," << y << " channel " << c << ": " << got << " != " << want;
        }
      }
    }
  }
  EXPECT_EQ(wrong, 0);
}

// A thumbnail request reduces each row of strips or tiles as it arrives:
// the decoder gives the box average of the full image at the reduced size.
TEST_P(TiffSampleTest, AThumbnailIsTheBoxAverageOfTheFullImage) {
  const SampleCase& sc = GetParam();
  std::vector<uint8_t> bytes = WriteTiff(sc, TempPath(sc.name));
  ASSERT_FALSE(bytes.empty());
  auto decoder = Open(zekio::kTIFFDecoder, std::move(bytes));
  ASSERT_NE(decoder, nullptr);
  zekio::DecodeRequest request;
  request.allow_float = sc.wide;
  ImageRef full = ImageRef::Adopt(decoder->CreateImage(0, request));
  // The two requests differ in nothing else, so both images have the same depth. A factor of 3
  // leaves 7 columns, still at least the 6 asked for, while 4 would leave too few.
  request.target_max_side = 6;  // 21 x 7 reduced by 3
  ImageRef reduced = ImageRef::Adopt(decoder->CreateImage(0, request));
  ASSERT_TRUE(full);
  ASSERT_TRUE(reduced);
  ExpectBoxReduction(ReadRGBA(full.get()), ReadRGBA(reduced.get()), 3, 2);
}

// The case name becomes the suffix of each test's name, which makes a single layout easy to select
// with a gtest filter.
INSTANTIATE_TEST_SUITE_P(Layouts, TiffSampleTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<SampleCase>& info) { return std::string(info.param.name); });

class TiffDirectTest : public LeakCheckedTest {};

// A strip whose compressed data is damaged stays empty; the strips around
// it still decode and the image is delivered.
TEST_F(TiffDirectTest, ADamagedStripLeavesTheOthersIntact) {
  // A copy, because the compression is changed below and the table is constant.
  SampleCase sc = kCases[5];  // rgba8 in strips of 3 rows
  ASSERT_STREQ(sc.name, "rgba8");
  // The damage needs compressed data to break: in an uncompressed strip, bytes of 0xFF would
  // simply be valid white pixels.
  sc.compression = COMPRESSION_LZW;
  const std::string path = TempPath("damaged");
  std::vector<uint8_t> bytes = WriteTiff(sc, path);
  ASSERT_FALSE(bytes.empty());
  {
    // Where the middle strip lies, from the file's own directory.
    std::FILE* out = std::fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    // WriteTiff has removed its file, so the bytes go back to disk for libtiff to look up the
    // strip's place.
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(tif, nullptr);
    // Strip 1 holds rows 3 to 5; strips 0 and 2 on either side must not suffer.
    const uint64_t offset = TIFFGetStrileOffset(tif, 1);
    const uint64_t count = TIFFGetStrileByteCount(tif, 1);
    TIFFClose(tif);
    unlink(path.c_str());
    // Keeps the overwrite below inside the buffer.
    ASSERT_LE(offset + count, bytes.size());
    // The length stays the same, so the directory and the offsets of the other strips remain
    // valid.
    std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), count, 0xFF);
  }
  auto decoder = Open(zekio::kTIFFDecoder, std::move(bytes));
  ASSERT_NE(decoder, nullptr);
  ImageRef image = ImageRef::Adopt(decoder->CreateImage(0, {}));
  ASSERT_TRUE(image);
  RGBAPixels pixels = ReadRGBA(image.get());
  ASSERT_EQ(pixels.width, kWidth);
  for (uint32_t y : {0u, 2u, 6u}) {  // strips one and three
    for (uint32_t x = 0; x < kWidth; ++x) {
      // Six of the seven alpha levels are above 0, so a strip that was left empty by mistake would
      // fail here.
      EXPECT_EQ(pixels.At(x, y)[3], ExpectedValue(sc, x, y, 3, 255)) << x << "," << y;
    }
  }
}

// A tile far larger than its image is refused instead of allocated.
TEST_F(TiffDirectTest, HugeTilesOverATinyImageAreRefused) {
  const std::string path = TempPath("huge_tile");
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(tif, nullptr);
  // Variadic arguments are not converted to the field's type, so the 32-bit sizes are passed as
  // unsigned.
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 1u);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 1u);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
  TIFFSetField(tif, TIFFTAG_TILEWIDTH, 4096u);
  TIFFSetField(tif, TIFFTAG_TILELENGTH, 4096u);
  // One tile takes 16 MiB once decoded, for an image of one pixel. Deflate shrinks the zeros to a
  // small file, so the file's length gives no hint of the cost.
  std::vector<uint8_t> tile(4096 * 4096, 0);
  TIFFWriteEncodedTile(tif, 0, tile.data(), static_cast<tmsize_t>(tile.size()));
  TIFFClose(tif);
  std::vector<uint8_t> bytes = ReadFileBytes(path);
  unlink(path.c_str());
  ASSERT_FALSE(bytes.empty());
  auto decoder = Open(zekio::kTIFFDecoder, std::move(bytes));
  ASSERT_NE(decoder, nullptr);
  // The page is still counted; the refusal shows when an image is asked for.
  ASSERT_EQ(decoder->ImageCount(), 1u);
  ImageRef image = ImageRef::Adopt(decoder->CreateImage(0, {}));
  EXPECT_FALSE(image);
}

// One-strip RGB page of 64-bit samples; `values` cycles through the pixels.
std::vector<uint8_t> WriteDoubleRGB(const std::string& path, uint16_t sample_format, const std::vector<double>& values) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  if (!tif) return {};
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kWidth);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kHeight);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 64);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, sample_format);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, kHeight);
  std::vector<double> strip(size_t{kWidth} * kHeight * 3);
  // Fills 21 * 7 * 3 = 441 samples. Eleven values do not divide evenly into groups of three, so
  // each value falls on every channel in turn.
  for (size_t i = 0; i < strip.size(); ++i) strip[i] = values[i % values.size()];
  TIFFWriteEncodedStrip(tif, 0, strip.data(), static_cast<tmsize_t>(strip.size() * sizeof(double)));
  TIFFClose(tif);
  return ReadFileBytes(path);
}

// Double samples out of 0..1 clamp like float ones; ImageMagick reads the
// same file as the independent answer, and the page is complete, not short.
TEST_F(TiffDirectTest, DoubleSamplesClampAndMatchImageMagick) {
  const std::string path = TempPath("double_clamp");
  const std::vector<double> values = {-0.5, 0.0, 0.1, 0.25, 0.5, 0.7, 0.999, 1.0, 1.5, 3.0, 0.33};
  std::vector<uint8_t> bytes = WriteDoubleRGB(path, SAMPLEFORMAT_IEEEFP, values);
  ASSERT_FALSE(bytes.empty());
  // ImageMagick reads from the path, so the file is removed after this call, and before the
  // assertion so that a failure leaves nothing behind.
  std::optional<RGBAPixels> oracle = ImageMagickRGBA(path, 0, false);
  unlink(path.c_str());
  ASSERT_TRUE(oracle);
  auto decoder = Open(zekio::kTIFFDecoder, std::move(bytes));
  ASSERT_NE(decoder, nullptr);
  EXPECT_EQ(decoder->ContainerStatus(), zekio::Status::Complete);
  EXPECT_EQ(decoder->ImageStatus(0), zekio::Status::Complete);
  DictRef props = ImageProperties(*decoder, 0);
  // The properties describe the file, 64-bit float, although the image made below is compared on
  // an 8-bit scale.
  EXPECT_EQ(Number(props.get(), zekio::k::kCGImagePropertyDepth), 64);
  EXPECT_EQ(Boolean(props.get(), zekio::k::kCGImagePropertyIsFloat), true);
  ImageRef image = ImageRef::Adopt(decoder->CreateImage(0, {}));
  ASSERT_TRUE(image);
  RGBAPixels ours = ReadRGBA(image.get());
  ASSERT_EQ(ours.width, kWidth);
  // Allows one level, as two readers may round a half differently.
  EXPECT_LE(MaxDifference(ours, *oracle), 1);
  // 11 is the number of values, and they fill pixels 0 to 3 of the first row. For i = 8 the value
  // 1.5 clamps to 1.0, so pixel 2, channel 2 must be 255.
  for (size_t i = 0; i < 11; ++i) {  // the first pixels, by hand
    const double v = std::clamp(values[i], 0.0, 1.0);
    EXPECT_EQ(ours.At(static_cast<uint32_t>(i / 3), 0)[i % 3], std::lround(v * 255)) << values[i];
  }
}

// A page the reader refuses (64-bit integers) is invalid data, while the
// file around it is complete: refused is not truncated.
TEST_F(TiffDirectTest, ARefusedPageIsInvalidNotTruncated) {
  const std::string path = TempPath("refused");
  // Zero bits mean 0 both as a double and as an integer, so the sample format is what makes this
  // page unreadable here, not its values.
  std::vector<uint8_t> bytes = WriteDoubleRGB(path, SAMPLEFORMAT_UINT, {0.0});
  unlink(path.c_str());
  ASSERT_FALSE(bytes.empty());
  {
    auto decoder = Open(zekio::kTIFFDecoder, bytes);
    ASSERT_NE(decoder, nullptr);
    ASSERT_EQ(decoder->ImageCount(), 1u);
    EXPECT_EQ(decoder->ContainerStatus(), zekio::Status::Complete);
    // The two statuses must differ: the container is whole, and the page alone is reported as bad.
    // The decoder still opens and counts the page, but gives no image for it.
    EXPECT_EQ(decoder->ImageStatus(0), zekio::Status::InvalidData);
    EXPECT_FALSE(ImageRef::Adopt(decoder->CreateImage(0, {})));
  }
}

}  // namespace
}  // namespace codectest
