// Broken and hostile files, and truncations of good ones, through every
// entry point: statuses or nil, never a crash, a hang or a leak.
#include "support.h"

#include <png.h>

#include <cstdio>
#include <string>

namespace zektest {
namespace {

using BrokenTest = SourceTest;

TEST_F(BrokenTest, EveryTruncationOfSmallFilesFailsCleanly) {
  const std::vector<std::vector<uint8_t>> files = {
      EncodePng(Quadrants(9, 7, 4), 8, true), EncodeJpeg(Quadrants(24, 16), true),
      EncodeJpeg(Quadrants(24, 16), false, 80, ExifWithOrientation(6))};
  for (const auto& file : files) {
    for (size_t n = 0; n < file.size(); n += 7) {
      SCOPED_TRACE(n);
      auto source = SourceFromBytes(std::vector<uint8_t>(file.begin(), file.begin() + static_cast<long>(n)));
      ASSERT_TRUE(source);
      ExerciseEveryEntryPoint(source.get());
    }
  }
}

TEST_F(BrokenTest, HeaderSizesBeyondTheLimitsAreRefused) {
  // A PNG header declaring 100000 x 100000 pixels (over 2^28) in 33 bytes.
  std::vector<uint8_t> png = EncodePng(Quadrants(1, 1));
  const uint32_t side = 100000;
  for (int i = 0; i < 2; ++i) {
    png[16 + 4 * i] = side >> 24;
    png[17 + 4 * i] = (side >> 16) & 0xFF;
    png[18 + 4 * i] = (side >> 8) & 0xFF;
    png[19 + 4 * i] = side & 0xFF;
  }
  auto source = SourceFromBytes(png);
  EXPECT_EQ(CGImageSourceGetStatus(source.get()), kCGImageStatusInvalidData);
  EXPECT_EQ(CGImageSourceGetCount(source.get()), 0u);
  EXPECT_EQ(CGImageSourceCreateImageAtIndex(source.get(), 0, nullptr), nullptr);
}

// A 1x1 PNG whose zTXt chunk inflates to 4 MiB (over the text budget), made
// with libpng.
std::vector<uint8_t> PngWithTextBomb() {
  std::FILE* file = std::tmpfile();
  if (!file) return {};
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return {};
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, 1, 1, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  std::string zeros(size_t{4} << 20, '0');
  png_text text = {};
  text.compression = PNG_TEXT_COMPRESSION_zTXt;
  text.key = const_cast<char*>("Comment");
  text.text = zeros.data();
  text.text_length = zeros.size();
  png_set_text(png, info, &text, 1);
  png_write_info(png, info);
  png_byte row[1] = {128};
  png_write_row(png, row);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  std::vector<uint8_t> bytes(static_cast<size_t>(std::ftell(file)));
  std::rewind(file);
  bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
  std::fclose(file);
  return bytes;
}

TEST_F(BrokenTest, KnownBrokenFilesReportWhatTheyAre) {
  // A JPEG cut mid-scan: typed, one image, the end missing; the image
  // decodes as far as the data goes.
  const std::vector<uint8_t> whole = EncodeJpeg(Quadrants(320, 240), false, 95);
  auto jpeg = SourceFromBytes(std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<long>(whole.size() * 3 / 5)));
  EXPECT_EQ(StringValue(CGImageSourceGetType(jpeg.get())), "public.jpeg");
  EXPECT_EQ(CGImageSourceGetCount(jpeg.get()), 1u);
  EXPECT_EQ(CGImageSourceGetStatus(jpeg.get()), kCGImageStatusUnexpectedEOF);
  EXPECT_TRUE(ImageRef::Adopt(CGImageSourceCreateImageAtIndex(jpeg.get(), 0, nullptr)));
  // A damaged PNG signature (its CR byte changed) is not a PNG at all.
  std::vector<uint8_t> bad_signature = EncodePng(Quadrants(4, 4));
  ASSERT_EQ(bad_signature[4], 0x0D);
  bad_signature[4] = 0x0A;
  auto not_png = SourceFromBytes(bad_signature);
  EXPECT_EQ(CGImageSourceGetType(not_png.get()), nullptr);
  EXPECT_EQ(CGImageSourceGetStatus(not_png.get()), kCGImageStatusInvalidData);
  // The zTXt bomb is dropped, the 1x1 image still reads.
  const std::vector<uint8_t> bomb_bytes = PngWithTextBomb();
  ASSERT_FALSE(bomb_bytes.empty());
  ASSERT_LT(bomb_bytes.size(), size_t{1} << 16) << "a bomb: small on disk";
  auto bomb = SourceFromBytes(bomb_bytes);
  auto props = CFRef<CFDictionaryRef>::Adopt(CGImageSourceCopyPropertiesAtIndex(bomb.get(), 0, nullptr));
  EXPECT_EQ(IntValue(props.get(), kCGImagePropertyPixelWidth), 1);
  EXPECT_TRUE(ImageRef::Adopt(CGImageSourceCreateImageAtIndex(bomb.get(), 0, nullptr)));
}

}  // namespace
}  // namespace zektest
