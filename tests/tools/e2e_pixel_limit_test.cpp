// The pixel limit is one rule for every format: an image with more pixels
// than a decode may make still shows its header (size, status complete),
// and zekhost says why it is not made. The fixtures are whole, valid files
// whose pixels compress to little (runs, flat rows), made here at the size
// asked; the same makers at a small size give images that convert.
#include <gtest/gtest.h>
#include <gif_lib.h>
#include <png.h>
#include <tiffio.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "e2e_support.h"

namespace {

void Put(std::string* out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// 8-bit grey, every row flat.
void WritePng(const std::string& path, uint32_t w, uint32_t h) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_TRUE(f);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, f);
  png_set_compression_level(png, 1);
  png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<png_byte> row(w, 90);
  for (uint32_t y = 0; y < h; ++y) png_write_row(png, row.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
}

// 8-bit grey, PackBits.
void WriteTiff(const std::string& path, uint32_t w, uint32_t h) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  ASSERT_TRUE(tif);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_PACKBITS);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 256);
  std::vector<uint8_t> row(w, 90);
  for (uint32_t y = 0; y < h; ++y) ASSERT_EQ(TIFFWriteScanline(tif, row.data(), y, 0), 1);
  TIFFClose(tif);
}

// 8-bit RLE with a two-entry palette: runs of 255 pixels, an end of line
// per row, an end of bitmap.
void WriteBmp(const std::string& path, uint32_t w, uint32_t h) {
  std::string rle;
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; x += 255) {
      rle.push_back(static_cast<char>(std::min<uint32_t>(255, w - x)));
      rle.push_back(1);
    }
    rle.append({0, 0});
  }
  rle.append({0, 1});
  std::string out = "BM";
  const uint32_t offset = 14 + 40 + 8;
  Put(&out, offset + static_cast<uint32_t>(rle.size()), 4);
  Put(&out, 0, 4);
  Put(&out, offset, 4);
  Put(&out, 40, 4);
  Put(&out, w, 4);
  Put(&out, h, 4);
  Put(&out, 1, 2);
  Put(&out, 8, 2);
  Put(&out, 1, 4);  // BI_RLE8
  Put(&out, static_cast<uint32_t>(rle.size()), 4);
  Put(&out, 0, 4);
  Put(&out, 0, 4);
  Put(&out, 2, 4);
  Put(&out, 0, 4);
  out.append({0, 0, 0, 0, char(200), char(200), char(200), 0});
  WriteBytes(path, out + rle);
}

// Run-length grey (type 11): packets of up to 128 equal pixels.
void WriteTga(const std::string& path, uint32_t w, uint32_t h) {
  std::string out;
  out.append({0, 0, 11});
  out.append(5, 0);  // no colour map
  Put(&out, 0, 2);
  Put(&out, 0, 2);
  Put(&out, w, 2);
  Put(&out, h, 2);
  out.push_back(8);
  out.push_back(0x20);  // top to bottom
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; x += 128) {
      out.push_back(static_cast<char>(0x80 | (std::min<uint32_t>(128, w - x) - 1)));
      out.push_back(90);
    }
  }
  WriteBytes(path, out);
}

// A logical screen of w x h with one 16x16 frame in its corner: the
// screen is what a decode composes.
void WriteGif(const std::string& path, uint32_t w, uint32_t h) {
  int error = 0;
  GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
  ASSERT_TRUE(gif) << error;
  GifColorType colours[2] = {{90, 90, 90}, {200, 200, 200}};
  ColorMapObject* map = GifMakeMapObject(2, colours);
  ASSERT_EQ(EGifPutScreenDesc(gif, static_cast<int>(w), static_cast<int>(h), 1, 0, map), GIF_OK);
  ASSERT_EQ(EGifPutImageDesc(gif, 0, 0, 16, 16, false, nullptr), GIF_OK);
  GifPixelType row[16] = {};
  for (int y = 0; y < 16; ++y) ASSERT_EQ(EGifPutLine(gif, row, 16), GIF_OK);
  GifFreeMapObject(map);
  ASSERT_EQ(EGifCloseFile(gif, &error), GIF_OK);
}

struct Maker {
  const char* extension;
  std::function<void(const std::string&, uint32_t, uint32_t)> write;
};

// 16500 x 16500 = 272,250,000 pixels, over the 2^28 limit. (WebP cannot
// be over it: 16383 pixels a side at most.)
TEST(PixelLimit, EveryFormatOverTheLimitShowsItsHeaderAndSaysWhyItIsNotMade) {
  const std::string dir = e2e::TempDir("pixel-limit-formats");
  const Maker makers[] = {{"png", WritePng}, {"tif", WriteTiff}, {"bmp", WriteBmp}, {"tga", WriteTga},
                          {"gif", WriteGif}};
  for (const Maker& m : makers) {
    SCOPED_TRACE(m.extension);
    // The same maker at a small size: a picture that converts.
    const std::string small = dir + "/small." + m.extension;
    m.write(small, 64, 48);
    e2e::Run made = e2e::Zekhost({"convert", small, dir + "/small-" + m.extension + ".png"});
    ASSERT_EQ(made.exit_code, 0) << made.err;

    const std::string big = dir + "/big." + m.extension;
    m.write(big, 16500, 16500);
    e2e::Run info = e2e::Zekhost({"info", "--json", big});
    EXPECT_EQ(info.exit_code, 0) << info.err;
    auto doc = testjson::Parse(info.out);
    ASSERT_TRUE(doc && doc->items.size() == 1) << info.out;
    const testjson::Json* status = doc->items[0].Get("status");
    ASSERT_TRUE(status);
    EXPECT_EQ(status->text, "complete");
    const testjson::Json* images = doc->items[0].Get("images");
    ASSERT_TRUE(images && images->items.size() == 1) << info.out;
    EXPECT_EQ(images->items[0].Get("PixelWidth")->number, 16500);
    EXPECT_EQ(images->items[0].Get("PixelHeight")->number, 16500);

    const std::string out = dir + "/big-" + m.extension + ".png";
    e2e::Run convert = e2e::Zekhost({"convert", big, out});
    EXPECT_EQ(convert.exit_code, 1);
    EXPECT_EQ(convert.err, "zekhost: " + big + ": too large (16500x16500; the limit is 268435456 pixels)\n");
    EXPECT_FALSE(std::filesystem::exists(out));
    std::filesystem::remove(big);
  }
}

}  // namespace
