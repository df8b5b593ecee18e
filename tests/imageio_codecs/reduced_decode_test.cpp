// Thumbnails made while decoding: asked for a small size, the PNG, BMP and
// TIFF decoders reduce rows (or interlace passes, or RLE rows bottom first)
// as they arrive and give the box average of the full image at the reduced
// size, never the full image.
#include "test_support.h"

#include <png.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstring>
#include <functional>

namespace codectest {
namespace {

// Builds small PNG, RLE BMP and TIFF files in memory and checks the reduced decode of each against
// its full-size decode. The writers draw synthetic pixels and return an empty vector when the
// library they use reports an error. The one test walks a table of cases, decodes each file twice
// through the same decoder, and hands both results to ExpectBoxReduction. Since the expected
// averages come from the decoder's own full image, a lossy format such as JPEG needs no reference
// pixels.
constexpr uint32_t kWidth = 203, kHeight = 150;  // odd: the last blocks are short
constexpr uint32_t kTarget = 40;                  // reduced by 203 / 40 = 5
// Must stay equal to kWidth / kTarget in whole numbers. The expected size rounds up, so 203 x 150
// becomes 41 x 30, one pixel over the target width, and the last column averages only source
// columns 200 to 202.
constexpr uint32_t kFactor = 5;

// Channel c of pixel (x, y) on a 0..65535 scale: a pattern whose blocks all
// differ, with alpha from clear to opaque where there is one.
uint16_t Value(uint32_t x, uint32_t y, uint32_t c, uint32_t channels) {
  const bool alpha = channels == 2 || channels == 4;
  // Five alpha levels, 0 to 4 times 16383. The highest is 65532, whose top byte is 255, so 8-bit
  // files get fully opaque pixels as well as fully clear ones.
  if (alpha && c == channels - 1) return static_cast<uint16_t>(((x / 3 + y / 2) % 5) * 16383);
  // Multiplying by 257 repeats the byte in both halves of the sample; the added (x + y) % 251
  // makes the low byte differ, so 16-bit files carry detail that 8-bit ones do not. The cast wraps
  // sums above 65535.
  return static_cast<uint16_t>(((x * 53 + y * 97 + c * 131 + x * y) % 256) * 257 + (x + y) % 251);
}

std::vector<uint8_t> WritePng(uint32_t channels, int bits, bool interlaced) {
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports errors by jumping back here, so any failed call below ends in an empty vector,
  // which the test rejects.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, size_t n) {
        auto* bytes = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
        bytes->insert(bytes->end(), data, data + n);
      },
      nullptr);
  // Indexed by channel count, 1 to 4; slot 0 only fills the place.
  static constexpr int kTypes[] = {0, PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB,
                                   PNG_COLOR_TYPE_RGB_ALPHA};
  png_set_IHDR(png, info, kWidth, kHeight, bits, kTypes[channels],
               interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  const size_t sample_bytes = bits / 8;
  std::vector<uint8_t> image(size_t{kWidth} * kHeight * channels * sample_bytes);
  // png_write_image takes the whole image as row pointers, because Adam7 goes over the rows
  // several times. The pointers refer into image, which must not be resized after this.
  std::vector<png_bytep> rows(kHeight);
  for (uint32_t y = 0; y < kHeight; ++y) {
    rows[y] = image.data() + size_t{y} * kWidth * channels * sample_bytes;
    for (uint32_t x = 0; x < kWidth; ++x) {
      for (uint32_t c = 0; c < channels; ++c) {
        const uint16_t v = Value(x, y, c, channels);
        uint8_t* at = rows[y] + (size_t{x} * channels + c) * sample_bytes;
        if (bits == 8) {
          *at = static_cast<uint8_t>(v >> 8);
        } else {
          at[0] = static_cast<uint8_t>(v >> 8);  // PNG samples are big-endian
          at[1] = static_cast<uint8_t>(v);
        }
      }
    }
  }
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// BMP fields are little-endian: 0x0102 is stored as 02 01.
void Put16(std::vector<uint8_t>* out, uint32_t v) { out->insert(out->end(), {uint8_t(v), uint8_t(v >> 8)}); }
void Put32(std::vector<uint8_t>* out, uint32_t v) {
  out->insert(out->end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
}

// An RLE8 or RLE4 BMP of 16 palette colours, bottom row first: runs of
// varying length, an absolute run on every row, a delta that skips pixels
// and a row (they keep colour 0), and the end code.
std::vector<uint8_t> WriteRleBmp(bool four) {
  std::vector<uint8_t> codes;
  for (uint32_t row = 0; row < kHeight; ++row) {
    // Row 69 ended with an end-of-line code, so the delta starts from x 0 of row 70. Nothing is
    // written for rows 70 and 71 or for the first 9 pixels of row 72.
    if (row == 70) {  // over 9 pixels and down 2 rows, to x 9 of row 72
      codes.insert(codes.end(), {0, 2, 9, 2});
      row = 72;
    }
    uint32_t x = row == 72 ? 9 : 0;
    for (uint32_t i = 0; x < kWidth; ++i) {
      // Runs are 1 to 23 pixels long, cut so that a row never passes kWidth. Row 0 starts with
      // runs of 1, 6, 11 and 16, and the fourth, at i = 3, is the absolute one.
      const uint32_t run = std::min<uint32_t>(kWidth - x, 1 + (row * 7 + i * 5) % 23);
      const uint8_t a = static_cast<uint8_t>((row / 9 + i) % 16), b = static_cast<uint8_t>((row + i * 3) % 16);
      // After a zero byte, the values 0, 1 and 2 mean end of line, end of bitmap and delta, so an
      // absolute run needs at least 3 pixels.
      if (i % 4 == 3 && run >= 3) {  // absolute run, padded to 16 bits
        codes.insert(codes.end(), {0, static_cast<uint8_t>(run)});
        const size_t start = codes.size();
        // RLE4 packs two pixels into a byte, so a run of 5 takes 3 bytes and one of padding, while
        // RLE8 takes 5 and one.
        for (uint32_t k = 0; k < run; k += four ? 2 : 1) {
          codes.push_back(four ? static_cast<uint8_t>(((a + k) % 16) << 4 | ((a + k + 1) % 16)) : static_cast<uint8_t>((a + k) % 16));
        }
        if ((codes.size() - start) % 2) codes.push_back(0);
      } else {
        // An RLE4 run alternates between the two colours a and b; an RLE8 run repeats a.
        codes.insert(codes.end(), {static_cast<uint8_t>(run), four ? static_cast<uint8_t>(a << 4 | b) : a});
      }
      x += run;
    }
    codes.insert(codes.end(), {0, 0});
  }
  codes.insert(codes.end(), {0, 1});
  std::vector<uint8_t> palette;
  // Entries are stored blue, green, red, zero. Colour 0, which the skipped pixels keep, is blue 0,
  // green 255, red 0, and the cast wraps the red values from i = 7 on.
  for (uint32_t i = 0; i < 16; ++i) palette.insert(palette.end(), {uint8_t(i * 16), uint8_t(255 - i * 13), uint8_t(i * 41), 0});
  std::vector<uint8_t> out = {'B', 'M'};
  // Pixel data starts after the 14-byte file header, the 40-byte info header and 16 palette
  // entries of 4 bytes, at 118.
  const uint32_t offset = 14 + 40 + static_cast<uint32_t>(palette.size());
  Put32(&out, offset + static_cast<uint32_t>(codes.size()));
  Put32(&out, 0);
  Put32(&out, offset);
  Put32(&out, 40);
  Put32(&out, kWidth);
  // A positive height means bottom row first, the order in which the codes were written.
  Put32(&out, kHeight);
  Put16(&out, 1);
  Put16(&out, four ? 4 : 8);
  Put32(&out, four ? 2 : 1);
  Put32(&out, static_cast<uint32_t>(codes.size()));
  for (int i = 0; i < 2; ++i) Put32(&out, 2835);
  Put32(&out, 16);
  Put32(&out, 0);
  out.insert(out.end(), palette.begin(), palette.end());
  out.insert(out.end(), codes.begin(), codes.end());
  return out;
}

// TIFFs that libtiff's RGBA reader decodes (palette; YCbCr JPEG), in strips
// of 16 rows or 32 x 32 tiles.
std::vector<uint8_t> WriteRGBAReaderTiff(bool palette, bool tiled) {
  // The process id and the two suffix letters keep parallel runs and the variants from writing
  // over each other's file.
  const std::string path =
      ::testing::TempDir() + "zek_reduced_" + std::to_string(getpid()) + (palette ? "_p" : "_j") + (tiled ? "t" : "s") + ".tif";
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  if (!tif) return {};
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kWidth);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kHeight);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, palette ? 1 : 3);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  std::vector<uint16_t> map[3];
  if (palette) {
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_PALETTE);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    for (int c = 0; c < 3; ++c) {
      map[c].resize(256);
      for (uint32_t i = 0; i < 256; ++i) map[c][i] = Value(i, c, c, 3);
    }
    // libtiff takes the length of the three arrays from BITSPERSAMPLE, so that tag has to be set
    // first: 8 bits means 256 entries each.
    TIFFSetField(tif, TIFFTAG_COLORMAP, map[0].data(), map[1].data(), map[2].data());
  } else {
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_JPEG);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
    // Lets the writer pass RGB samples and leaves the conversion to YCbCr to libtiff. The tag
    // belongs to the JPEG codec, so COMPRESSION must be set before it.
    TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
  }
  const uint32_t chunk = tiled ? 32 : 16;
  if (tiled) {
    TIFFSetField(tif, TIFFTAG_TILEWIDTH, chunk);
    TIFFSetField(tif, TIFFTAG_TILELENGTH, chunk);
  } else {
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, chunk);
  }
  const uint32_t spp = palette ? 1 : 3;
  // Gives 0 outside the image, since tiles are written whole: the last tile column spans x 192 to
  // 223, of which 203 to 223 is padding.
  auto sample = [&](uint32_t x, uint32_t y, uint32_t c) -> uint8_t {
    if (x >= kWidth || y >= kHeight) return 0;
    return palette ? static_cast<uint8_t>((x / 4 + y / 3 * 7) % 256) : static_cast<uint8_t>(Value(x, y, c, 3) >> 8);
  };
  bool ok = true;
  if (tiled) {
    std::vector<uint8_t> buffer(size_t{chunk} * chunk * spp);
    for (uint32_t y0 = 0; y0 < kHeight; y0 += chunk) {
      for (uint32_t x0 = 0; x0 < kWidth; x0 += chunk) {
        for (uint32_t y = 0; y < chunk; ++y)
          for (uint32_t x = 0; x < chunk; ++x)
            for (uint32_t c = 0; c < spp; ++c) buffer[(size_t{y} * chunk + x) * spp + c] = sample(x0 + x, y0 + y, c);
        ok = ok && TIFFWriteTile(tif, buffer.data(), x0, y0, 0, 0) > 0;
      }
    }
  } else {
    std::vector<uint8_t> row(size_t{kWidth} * spp);
    for (uint32_t y = 0; y < kHeight; ++y) {
      for (uint32_t x = 0; x < kWidth; ++x)
        for (uint32_t c = 0; c < spp; ++c) row[size_t{x} * spp + c] = sample(x, y, c);
      ok = ok && TIFFWriteScanline(tif, row.data(), y, 0) >= 0;
    }
  }
  // Closing writes out the remaining data and the directory, so the file can be read back only
  // after this. It is closed and deleted even when a write failed.
  TIFFClose(tif);
  std::vector<uint8_t> bytes = ok ? ReadFileBytes(path) : std::vector<uint8_t>{};
  unlink(path.c_str());
  return bytes;
}

// One file to decode. The file is built by make only when the test reaches the case, so a failure
// while building shows under that case's trace.
struct Case {
  const char* name;
  const zekio::DecoderDescriptor* decoder;
  std::function<std::vector<uint8_t>()> make;
  bool allow_float;  // 16-bit samples stay 16-bit
};

const Case kCases[] = {
    {"png interlaced rgb", &zekio::kPNGDecoder, [] { return WritePng(3, 8, true); }, false},
    {"png interlaced grey+alpha 16-bit", &zekio::kPNGDecoder, [] { return WritePng(2, 16, true); }, true},
    {"png rgba 16-bit", &zekio::kPNGDecoder, [] { return WritePng(4, 16, false); }, true},
    {"png interlaced grey", &zekio::kPNGDecoder, [] { return WritePng(1, 8, true); }, false},
    {"bmp rle8", &zekio::kBMPDecoder, [] { return WriteRleBmp(false); }, false},
    {"bmp rle4", &zekio::kBMPDecoder, [] { return WriteRleBmp(true); }, false},
    {"tiff palette strips", &zekio::kTIFFDecoder, [] { return WriteRGBAReaderTiff(true, false); }, false},
    {"tiff ycbcr jpeg tiles", &zekio::kTIFFDecoder, [] { return WriteRGBAReaderTiff(false, true); }, false},
};

using ReducedDecodeTest = LeakCheckedTest;

// Both decodes use one request that differs only in target_max_side, so a mismatch points at the
// reduction and not at the format. A failed ASSERT leaves the whole test, and later cases do not
// run.
TEST_F(ReducedDecodeTest, AThumbnailRequestGivesTheBoxAverageAtTheReducedSize) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = c.make();
    ASSERT_FALSE(bytes.empty());
    auto decoder = Open(*c.decoder, std::move(bytes));
    ASSERT_NE(decoder, nullptr);
    zekio::DecodeRequest request;
    request.allow_float = c.allow_float;
    ImageRef full = ImageRef::Adopt(decoder->CreateImage(0, request));
    ASSERT_TRUE(full);
    // Guards the reference: if this image were already reduced, the averages below would be taken
    // from the wrong pixels.
    ASSERT_EQ(CGImageGetWidth(full.get()), kWidth);
    request.target_max_side = kTarget;
    ImageRef reduced = ImageRef::Adopt(decoder->CreateImage(0, request));
    ASSERT_TRUE(reduced);
    if (c.allow_float) {
      EXPECT_EQ(CGImageGetBitsPerComponent(reduced.get()), 16u);
    }
    // ReadRGBA brings 16-bit samples down to 8 bits before the averages are taken, so rounding
    // alone can shift a value; a difference of 2 is allowed.
    ExpectBoxReduction(ReadRGBA(full.get()), ReadRGBA(reduced.get()), kFactor, 2);
  }
}

}  // namespace
}  // namespace codectest
