// BMP on small files built here byte by byte: row order, RLE codes, bit
// fields, and headers whose sizes do not fit the data.
#include "test_support.h"

#include "keys/keys_internal.h"

#include <climits>

namespace codectest {
namespace {

using zekio::Status;

void Put16(std::vector<uint8_t>* out, uint16_t v) {
  out->push_back(v & 0xFF);
  out->push_back(v >> 8);
}
void Put32(std::vector<uint8_t>* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back((v >> (8 * i)) & 0xFF);
}

// A BITMAPINFOHEADER file; `extra` goes between the header and the pixels
// (masks, palette).
std::vector<uint8_t> MakeBmp(int32_t width, int32_t height, uint16_t bpp, uint32_t compression,
                             const std::vector<uint8_t>& extra, const std::vector<uint8_t>& pixels,
                             int32_t ppm = 0) {
  std::vector<uint8_t> out = {'B', 'M'};
  const uint32_t offset = 14 + 40 + static_cast<uint32_t>(extra.size());
  Put32(&out, offset + static_cast<uint32_t>(pixels.size()));
  Put32(&out, 0);
  Put32(&out, offset);
  Put32(&out, 40);
  Put32(&out, static_cast<uint32_t>(width));
  Put32(&out, static_cast<uint32_t>(height));
  Put16(&out, 1);
  Put16(&out, bpp);
  Put32(&out, compression);
  Put32(&out, static_cast<uint32_t>(pixels.size()));
  Put32(&out, static_cast<uint32_t>(ppm));
  Put32(&out, static_cast<uint32_t>(ppm));
  Put32(&out, 0);
  Put32(&out, 0);
  out.insert(out.end(), extra.begin(), extra.end());
  out.insert(out.end(), pixels.begin(), pixels.end());
  return out;
}

// A 24-bit BITMAPV5HEADER file whose profile (colour space 'MBED') follows
// the pixels; `profile_at` moves the offset the header gives (from the start
// of the info header) by that many bytes.
std::vector<uint8_t> MakeBmpV5(const std::vector<uint8_t>& pixels, const std::vector<uint8_t>& profile,
                               uint32_t cs_type = 0x4D424544, int64_t profile_at = 0) {
  std::vector<uint8_t> out = {'B', 'M'};
  const uint32_t offset = 14 + 124;
  Put32(&out, offset + static_cast<uint32_t>(pixels.size() + profile.size()));
  Put32(&out, 0);
  Put32(&out, offset);
  Put32(&out, 124);
  Put32(&out, 2);
  Put32(&out, 2);
  Put16(&out, 1);
  Put16(&out, 24);
  Put32(&out, 0);
  Put32(&out, static_cast<uint32_t>(pixels.size()));
  for (int i = 0; i < 4; ++i) Put32(&out, 0);  // density, colours
  for (int i = 0; i < 4; ++i) Put32(&out, 0);  // masks
  Put32(&out, cs_type);
  for (int i = 0; i < 12; ++i) Put32(&out, 0);  // endpoints, gamma
  Put32(&out, 4);                               // intent
  Put32(&out, static_cast<uint32_t>(124 + pixels.size() + profile_at));
  Put32(&out, static_cast<uint32_t>(profile.size()));
  Put32(&out, 0);
  out.insert(out.end(), pixels.begin(), pixels.end());
  out.insert(out.end(), profile.begin(), profile.end());
  return out;
}

class BmpTest : public LeakCheckedTest {
 protected:
  RGBAPixels Decode(const std::vector<uint8_t>& bytes) {
    auto decoder = Open(zekio::kBMPDecoder, bytes);
    EXPECT_NE(decoder, nullptr);
    if (!decoder) return {};
    EXPECT_EQ(decoder->ContainerStatus(), Status::Complete);
    ImageRef image = ImageRef::Adopt(decoder->CreateImage(0, {}));
    EXPECT_TRUE(image);
    return ReadRGBA(image.get());
  }
};

// 2x2, 24-bit: blue, green / red, white as the rows are stored.
const std::vector<uint8_t> kRows24 = {255, 0, 0, 0, 255, 0, 0, 0,  // first stored row, padded
                                      0, 0, 255, 255, 255, 255, 0, 0};

TEST_F(BmpTest, PositiveHeightIsBottomUpNegativeIsTopDown) {
  const RGBAPixels bottom_up = Decode(MakeBmp(2, 2, 24, 0, {}, kRows24));
  EXPECT_EQ(bottom_up.At(0, 1), (std::array<uint8_t, 4>{0, 0, 255, 255}));  // first stored row at the bottom
  EXPECT_EQ(bottom_up.At(1, 0), (std::array<uint8_t, 4>{255, 255, 255, 255}));
  const RGBAPixels top_down = Decode(MakeBmp(2, -2, 24, 0, {}, kRows24));
  EXPECT_EQ(top_down.At(0, 0), (std::array<uint8_t, 4>{0, 0, 255, 255}));
  EXPECT_EQ(top_down.At(0, 1), (std::array<uint8_t, 4>{255, 0, 0, 255}));
}

TEST_F(BmpTest, RLE8RunsAbsoluteRunsAndDeltas) {
  // Palette: 0 black, 1 red, 2 green, 3 blue. 4x2, bottom row first.
  const std::vector<uint8_t> palette = {0, 0, 0, 0, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0};
  const std::vector<uint8_t> codes = {
      2, 1,           // two red
      0, 3, 2, 3, 2, 0,  // absolute run: green blue green (padded)
      0, 0,           // end of line
      0, 2, 1, 0,     // delta: one pixel right
      1, 3,           // one blue
      0, 1};          // end of bitmap
  std::vector<uint8_t> file = MakeBmp(4, 2, 8, 1, palette, codes);
  const RGBAPixels image = Decode(file);
  const std::array<uint8_t, 4> red = {255, 0, 0, 255}, green = {0, 255, 0, 255}, blue = {0, 0, 255, 255},
                               black = {0, 0, 0, 255};
  // Bottom row (y = 1): red red green blue; the run's third pixel is cut by the width.
  EXPECT_EQ(image.At(0, 1), red);
  EXPECT_EQ(image.At(1, 1), red);
  EXPECT_EQ(image.At(2, 1), green);
  EXPECT_EQ(image.At(3, 1), blue);
  // Top row: skipped pixel keeps colour 0, then blue.
  EXPECT_EQ(image.At(0, 0), black);
  EXPECT_EQ(image.At(1, 0), blue);
  EXPECT_EQ(image.At(2, 0), black);
}

TEST_F(BmpTest, BitFieldsScaleEveryChannelToEightBits) {
  // 16-bit 565: one pixel of full red, one of mid green (32 of 63).
  const std::vector<uint8_t> masks = {0x00, 0xF8, 0, 0, 0xE0, 0x07, 0, 0, 0x1F, 0, 0, 0};
  const std::vector<uint8_t> pixels = {0x00, 0xF8, 0x00, 0x04};
  const RGBAPixels image = Decode(MakeBmp(2, 1, 16, 3, masks, pixels));
  EXPECT_EQ(image.At(0, 0), (std::array<uint8_t, 4>{255, 0, 0, 255}));
  EXPECT_EQ(image.At(1, 0), (std::array<uint8_t, 4>{0, 130, 0, 255}));  // 32 * 255 / 63, rounded
}

TEST_F(BmpTest, DensityIsRoundedToDotsPerInchAndOnlyWhenPresent) {
  namespace k = zekio::k;
  const struct {
    int32_t ppm;
    std::optional<double> dpi;
  } cases[] = {{2835, 72}, {5669, 144}, {3780, 96}, {0, std::nullopt}};
  for (const auto& c : cases) {
    auto decoder = Open(zekio::kBMPDecoder, MakeBmp(2, 2, 24, 0, {}, kRows24, c.ppm));
    ASSERT_NE(decoder, nullptr);
    DictRef props = ImageProperties(*decoder, 0);
    EXPECT_EQ(Number(props.get(), k::kCGImagePropertyDPIWidth), c.dpi) << c.ppm;
    EXPECT_EQ(Number(props.get(), k::kCGImagePropertyDPIHeight), c.dpi) << c.ppm;
  }
}

TEST_F(BmpTest, AnEmbeddedProfileIsReadWhereTheV5HeaderPointsWithinTheFile) {
  namespace k = zekio::k;
  const std::vector<uint8_t> p3 = DisplayP3Profile();
  ASSERT_FALSE(p3.empty());
  const struct {
    const char* what;
    uint32_t cs_type;
    int64_t profile_at;
    bool read;
  } cases[] = {
      {"embedded after the pixels", 0x4D424544, 0, true},
      {"a colour space that is not embedded", 0x73524742, 0, false},
      {"reaching one byte past the file", 0x4D424544, 1, false},
      {"offset far beyond the file", 0x4D424544, int64_t{1} << 31, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto decoder = Open(zekio::kBMPDecoder, MakeBmpV5(kRows24, p3, c.cs_type, c.profile_at));
    ASSERT_NE(decoder, nullptr);
    EXPECT_EQ(decoder->ContainerStatus(), Status::Complete);
    auto icc = zek::CFRef<CFDataRef>::Adopt(decoder->CopyICCProfile(0));
    ImageRef image = ImageRef::Adopt(decoder->CreateImage(0, {}));
    ASSERT_TRUE(image) << "the pixels are read either way";
    EXPECT_EQ(ReadRGBA(image.get()).At(0, 1), (std::array<uint8_t, 4>{0, 0, 255, 255}));
    DictRef props = ImageProperties(*decoder, 0);
    if (c.read) {
      EXPECT_EQ(BytesOf(icc.get()), p3);
      EXPECT_EQ(ProfileOf(image.get()), p3) << "the image is tagged with the profile";
      EXPECT_EQ(String(props.get(), k::kCGImagePropertyProfileName), kDisplayP3Description);
    } else {
      EXPECT_FALSE(icc);
      EXPECT_EQ(String(props.get(), k::kCGImagePropertyProfileName), "");
    }
  }
}

// Over the pixel limit the header is still read (the source refuses the
// decode); rows that are not there cannot back one either.
TEST_F(BmpTest, AnAreaBeyondThePixelLimitKeepsItsHeader) {
  namespace k = zekio::k;
  auto decoder = Open(zekio::kBMPDecoder, MakeBmp(60000, 60000, 24, 0, {}, kRows24));
  ASSERT_NE(decoder, nullptr);
  EXPECT_EQ(decoder->ContainerStatus(), Status::UnexpectedEOF);
  ASSERT_EQ(decoder->ImageCount(), 1u);
  DictRef props = ImageProperties(*decoder, 0);
  EXPECT_EQ(Number(props.get(), k::kCGImagePropertyPixelWidth), 60000);
  EXPECT_EQ(decoder->PixelsDecoded(0, {}), uint64_t{60000} * 60000);
  // A thumbnail of uncompressed rows is reduced as they are read: within it.
  zekio::DecodeRequest thumbnail;
  thumbnail.target_max_side = 1000;
  EXPECT_LE(decoder->PixelsDecoded(0, thumbnail), zekio::DefaultLimits().max_pixels_per_image);
  ImageRef image = ImageRef::Adopt(decoder->CreateImage(0, {}));
  EXPECT_FALSE(image);
}

TEST_F(BmpTest, HeadersThatDoNotFitTheDataAreRefused) {
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
    bool final;
    Status status;
    size_t count;
  } cases[] = {
      {"rows missing, more to come", MakeBmp(2, 8, 24, 0, {}, kRows24), false, Status::Incomplete, 1},
      {"rows missing, final", MakeBmp(2, 8, 24, 0, {}, kRows24), true, Status::UnexpectedEOF, 1},
      {"header cut", std::vector<uint8_t>(kRows24.begin(), kRows24.begin() + 0), false, Status::ReadingHeader, 0},
      {"width beyond the limit", MakeBmp(1 << 20, 1, 24, 0, {}, kRows24), true, Status::InvalidData, 0},
      {"most negative height", MakeBmp(2, INT32_MIN, 24, 0, {}, kRows24), true, Status::InvalidData, 0},
      {"zero width", MakeBmp(0, 2, 24, 0, {}, kRows24), true, Status::InvalidData, 0},
      {"unknown depth", MakeBmp(2, 2, 7, 0, {}, kRows24), true, Status::InvalidData, 0},
      {"RLE8 with 24 bits", MakeBmp(2, 2, 24, 1, {}, kRows24), true, Status::InvalidData, 0},
      {"top-down RLE", MakeBmp(2, -2, 8, 1, {0, 0, 0, 0}, {0, 1}), true, Status::InvalidData, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bytes = c.bytes;
    if (bytes.empty()) bytes = {'B', 'M', 0, 0, 0, 0, 0, 0};
    auto decoder = Open(zekio::kBMPDecoder, bytes, c.final);
    ASSERT_NE(decoder, nullptr);
    EXPECT_EQ(decoder->ContainerStatus(), c.status);
    EXPECT_EQ(decoder->ImageCount(), c.count);
    ImageRef image = ImageRef::Adopt(decoder->CreateImage(0, {}));
    EXPECT_EQ(static_cast<bool>(image), c.count > 0);  // missing rows stay empty
  }
}

}  // namespace
}  // namespace codectest
