// TIFF files written here: CMYK delivered as RGB, and the status as the
// bytes arrive, with the directory before the strips and after them.
#include "test_support.h"

#include "keys/keys_internal.h"

#include <tiffio.h>

#include <unistd.h>

namespace codectest {
namespace {

using zekio::Status;

// Builds small TIFF files and checks what the TIFF decoder makes of them. The grey files are laid
// out byte by byte in GreyTiff, which puts the place of the directory and its next pointer under
// the test's control, while the CMYK file is written by libtiff to a temporary path and read back.
// Each test opens the bytes, checks the container status or the image properties, and then looks
// at the images the decoder creates.
class TiffTest : public LeakCheckedTest {};

// A 16x16 8-bit grey image in one uncompressed strip, little-endian, its
// directory before the strip or after it; the directory's next pointer may
// point back to itself.
std::vector<uint8_t> GreyTiff(bool directory_first, bool loop_to_itself = false) {
  constexpr uint32_t kSide = 16, kData = kSide * kSide;
  // Two bytes of entry count, eight entries of 12 bytes and a 4-byte next pointer: 102 bytes.
  // Adding an entry means changing the 8 here and the count that the directory lambda writes.
  constexpr uint32_t kDirectory = 2 + 8 * 12 + 4;
  const uint32_t directory_at = directory_first ? 8 : 8 + kData;
  // Both offsets are fixed before anything is appended, so they must agree with the append order
  // at the end. Directory first puts it at 8 and the strip at 110; directory last puts the strip
  // at 8 and the directory at 264. The file is 366 bytes either way.
  const uint32_t data_at = directory_first ? 8 + kDirectory : 8;
  std::vector<uint8_t> out = {'I', 'I', 42, 0};
  auto u16 = [&](uint32_t v) { out.insert(out.end(), {uint8_t(v), uint8_t(v >> 8)}); };
  auto u32 = [&](uint32_t v) { out.insert(out.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}); };
  u32(directory_at);
  std::vector<uint8_t> data(kData);
  for (uint32_t i = 0; i < kData; ++i) data[i] = static_cast<uint8_t>(i);
  auto directory = [&] {
    u16(8);
    // Each row is tag, field type and value; TIFF wants the entries in ascending tag order.
    const uint32_t entries[][3] = {{256, 3, kSide}, {257, 3, kSide}, {258, 3, 8},       {259, 3, 1},
                                   {262, 3, 1},     {273, 4, data_at}, {278, 3, kSide}, {279, 4, kData}};
    for (const auto& e : entries) {
      u16(e[0]), u16(e[1]), u32(1);
      // The value field is 4 bytes wide. A SHORT (type 3) sits in its first two bytes and needs
      // two of padding, or every later entry would shift; a LONG (type 4) fills it.
      if (e[1] == 3) {
        u16(e[2]), u16(0);
      } else {
        u32(e[2]);
      }
    }
    // Zero ends the chain of directories.
    u32(loop_to_itself ? directory_at : 0);
  };
  if (directory_first) directory();
  out.insert(out.end(), data.begin(), data.end());
  if (!directory_first) directory();
  return out;
}

TEST_F(TiffTest, StatusFollowsTheBytesThatArrived) {
  const std::vector<uint8_t> ifd_first = GreyTiff(true);
  const std::vector<uint8_t> ifd_last = GreyTiff(false);
  // Both are whole and sound.
  for (const auto* whole : {&ifd_first, &ifd_last}) {
    auto decoder = Open(zekio::kTIFFDecoder, *whole, true);
    ASSERT_NE(decoder, nullptr);
    EXPECT_EQ(decoder->ContainerStatus(), Status::Complete);
    ASSERT_EQ(decoder->ImageCount(), 1u);
    ImageRef image = ImageRef::Adopt(decoder->CreateImage(0, {}));
    ASSERT_TRUE(image);
    // The samples count up along the strip, so row 1, column 3 holds 1 * 16 + 3 = 19.
    EXPECT_EQ(ReadRGBA(image.get()).At(3, 1)[0], 19);
  }
  // Half of the file is 183 bytes. With the directory first, that covers the directory and 73
  // bytes of the strip, so the image is already counted; with the directory last, the cut falls
  // inside the strip and no image is known. Five bytes end within the header's directory offset.
  // The cases hold pointers, so both vectors must outlive them.
  const PartialFile cases[] = {
      {&ifd_first, ifd_first.size() / 2, false, Status::Incomplete, 1, "ifd first"},
      {&ifd_first, ifd_first.size() / 2, true, Status::UnexpectedEOF, 1, "ifd first"},
      {&ifd_last, ifd_last.size() / 2, false, Status::ReadingHeader, 0, "ifd last"},
      {&ifd_last, ifd_last.size() / 2, true, Status::UnexpectedEOF, 0, "ifd last"},
      {&ifd_last, 5, false, Status::ReadingHeader, 0, "ifd last"},
  };
  ExpectPartialFiles(zekio::kTIFFDecoder, cases);
}

// A directory chain that points back to itself: one page, read once; every
// prefix of the file is safe and never complete.
TEST_F(TiffTest, ADirectoryLoopIsOnePage) {
  const std::vector<uint8_t> loop = GreyTiff(true, true);
  auto decoder = Open(zekio::kTIFFDecoder, loop, true);
  ASSERT_NE(decoder, nullptr);
  EXPECT_EQ(decoder->ContainerStatus(), Status::Complete);
  ASSERT_EQ(decoder->ImageCount(), 1u);
  ImageRef image = ImageRef::Adopt(decoder->CreateImage(0, {}));
  ASSERT_TRUE(image);
  EXPECT_EQ(CGImageGetWidth(image.get()), 16u);
  // Steps of 7 run from the empty prefix to 364 bytes, so the full 366 are never reached and
  // Complete would be wrong at each step.
  for (size_t size = 0; size < loop.size(); size += 7) {
    auto prefix = Open(zekio::kTIFFDecoder, std::vector<uint8_t>(loop.begin(), loop.begin() + static_cast<long>(size)), false);
    ASSERT_NE(prefix, nullptr);
    EXPECT_NE(prefix->ContainerStatus(), Status::Complete) << size;
    for (size_t i = 0; i < prefix->ImageCount(); ++i) {
      // The result is not checked, since a cut image may or may not decode; the call only has to
      // return and leak nothing.
      ImageRef partial = ImageRef::Adopt(prefix->CreateImage(i, {}));
    }
  }
}

// Four inks in, three colours out: pure cyan, magenta, yellow and black
// quadrants come back as their RGB counterparts.
TEST_F(TiffTest, CMYKIsDeliveredAsRGB) {
  constexpr uint32_t kSide = 8;
  // The process id keeps test processes running side by side from writing the same file.
  const std::string path = ::testing::TempDir() + "zek_cmyk_" + std::to_string(getpid()) + ".tif";
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(tif, nullptr);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kSide);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kSide);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 4);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_SEPARATED);
  TIFFSetField(tif, TIFFTAG_INKSET, INKSET_CMYK);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  // One strip holds all eight rows, which is why a single write to strip 0 is enough.
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, kSide);
  std::vector<uint8_t> strip;
  for (uint32_t y = 0; y < kSide; ++y) {
    for (uint32_t x = 0; x < kSide; ++x) {
      // Gives the ink's sample index from the quadrant: x = 6, y = 1 is 0 + 1 = 1, magenta.
      const int ink = (y < kSide / 2 ? 0 : 2) + (x < kSide / 2 ? 0 : 1);  // C M / Y K
      for (int c = 0; c < 4; ++c) strip.push_back(c == ink ? 255 : 0);
    }
  }
  TIFFWriteEncodedStrip(tif, 0, strip.data(), static_cast<tmsize_t>(strip.size()));
  // Closing writes the directory out, so it has to come before the file is read back.
  TIFFClose(tif);
  std::vector<uint8_t> bytes = ReadFileBytes(path);
  unlink(path.c_str());
  auto decoder = Open(zekio::kTIFFDecoder, std::move(bytes));
  ASSERT_NE(decoder, nullptr);
  DictRef props = ImageProperties(*decoder, 0);
  // The properties name the colour model of the file, while the image below has the three
  // components it was converted to.
  EXPECT_EQ(String(props.get(), zekio::k::kCGImagePropertyColorModel), "CMYK");
  ImageRef image = ImageRef::Adopt(decoder->CreateImage(0, {}));
  ASSERT_TRUE(image);
  EXPECT_EQ(CGImageGetBitsPerPixel(image.get()), 24u);
  EXPECT_EQ(CGColorSpaceGetNumberOfComponents(CGImageGetColorSpace(image.get())), 3u);
  const RGBAPixels rgba = ReadRGBA(image.get());
  // One point inside each 4x4 quadrant, away from its edges.
  const struct {
    size_t x, y;
    std::array<uint8_t, 4> rgba;
  } expected[] = {{1, 1, {0, 255, 255, 255}}, {6, 1, {255, 0, 255, 255}}, {1, 6, {255, 255, 0, 255}}, {6, 6, {0, 0, 0, 255}}};
  for (const auto& e : expected) {
    const auto got = rgba.At(e.x, e.y);
    // Alpha is left out, and the tolerance of 8 leaves room for rounding in the colour conversion.
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], e.rgba[c], 8) << e.x << "," << e.y << " channel " << c;
  }
}

}  // namespace
}  // namespace codectest
