// Radiance on files built here: flat, old run-length and per-component
// run-length scanlines give the same floats; row orders; 8-bit images
// against ImageMagick; XYZE; cut data and a header claiming more than the
// data holds.
#include "test_support.h"

#include "codecs/radiance/radiance_format.h"
#include "keys/keys_internal.h"

#include <zek_test/oracle.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>

#include <unistd.h>

namespace codectest {
namespace {

using zekio::Status;

using Pixel = std::array<uint8_t, 4>;

// The range constructor copies exactly the string's length, with no terminating zero. A plain char
// pointer converts to std::string first, so a zero byte in such a literal would end the data
// there.
std::vector<uint8_t> Text(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// `order` is a printf format that receives the height first and the width second, so it has to
// name Y before X and hold exactly two %u.
std::vector<uint8_t> HeaderFor(uint32_t w, uint32_t h, const char* order = "-Y %u +X %u",
                               const char* format = "32-bit_rle_rgbe") {
  char res[64];
  std::snprintf(res, sizeof res, order, h, w);
  return Text(std::string("#?RADIANCE\n# made by a test\nFORMAT=") + format + "\nEXPOSURE=1.0\n\n" + res + "\n");
}

// Four bytes per pixel in stored order, with no row headers or padding, so the result is 4 *
// pixels.size() bytes long.
std::vector<uint8_t> Flat(const std::vector<Pixel>& pixels) {
  std::vector<uint8_t> out;
  for (const Pixel& p : pixels) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Per-component run-length scanlines: one literal packet per component.
std::vector<uint8_t> NewRLE(const std::vector<Pixel>& pixels, uint32_t w, uint32_t h) {
  std::vector<uint8_t> out;
  for (uint32_t y = 0; y < h; ++y) {
    // Each row opens with 2, 2 and the width, high byte first: a width of 9 gives 2, 2, 0, 9.
    out.insert(out.end(), {2, 2, uint8_t(w >> 8), uint8_t(w)});
    for (int c = 0; c < 4; ++c) {
      // The first component as one run where the row allows it.
      const bool flat = std::all_of(pixels.begin() + y * w, pixels.begin() + (y + 1) * w,
                                    [&](const Pixel& p) { return p[c] == pixels[y * w][c]; });
      // The check runs for all four components. In Sample's rows the second and third are constant
      // and become runs, while the first and fourth vary and become literals.
      if (flat) {
        // A count byte above 128 means a run of count - 128 copies: for w = 9 it is 137, then the
        // value. The sum must fit in a byte, so w may not exceed 127.
        out.insert(out.end(), {uint8_t(128 + w), pixels[y * w][c]});
        continue;
      }
      // A count of up to 128 announces that many literal bytes, so w itself serves as the count
      // for the narrow rows used here.
      out.push_back(static_cast<uint8_t>(w));
      for (uint32_t x = 0; x < w; ++x) out.push_back(pixels[y * w + x][c]);
    }
  }
  return out;
}

// `a` is taken by value, so a caller's named vector stays unchanged and can be reused, as `body`
// is in the cut data test.
std::vector<uint8_t> Cat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The byte arithmetic does not wrap while w <= 16 and h <= 7. The constant 128 keeps a pixel from
// looking like the old coding's 1, 1, 1 marker, and the exponents cycle through 127, 128 and 129.
std::vector<Pixel> Sample(uint32_t w, uint32_t h) {
  std::vector<Pixel> px;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) px.push_back({uint8_t(16 * x + 10), uint8_t(40 * y + 5), 128, uint8_t(127 + (x % 3))});
  return px;
}

// Reads the provider's bytes as packed 32-bit floats. Missing data gives an empty vector, and row
// padding would show up as a wrong element count.
std::vector<float> Floats(CGImageRef image) {
  auto data = zek::CFRef<CFDataRef>::Adopt(CGDataProviderCopyData(CGImageGetDataProvider(image)));
  std::vector<float> out(data ? CFDataGetLength(data.get()) / 4 : 0);
  if (data) std::memcpy(out.data(), CFDataGetBytePtr(data.get()), out.size() * 4);
  return out;
}

// The mantissa is a fraction of 256 and the exponent is biased by 128, hence 136 = 128 + 8. For
// example, m = 128 and e = 129 give 128 * 2^-7 = 1.0. An exponent of 0 means black whatever the
// mantissa.
float Expected(uint8_t m, uint8_t e) { return e == 0 ? 0.0f : std::ldexp(float(m), int(e) - 136); }

class RadianceTest : public LeakCheckedTest {};

TEST_F(RadianceTest, EveryScanlineCodingGivesTheStoredFloats) {
  const uint32_t w = 9, h = 3;  // 9 wide: the per-component coding needs 8 or more
  const std::vector<Pixel> px = Sample(w, h);
  // Old run-length: the second pixel of each row repeated by (1, 1, 1, n).
  std::vector<uint8_t> old_rle;
  std::vector<Pixel> old_px = px;
  for (uint32_t y = 0; y < h; ++y) {
    const Pixel first = px[y * w];
    old_rle.insert(old_rle.end(), first.begin(), first.end());
    // The marker's fourth byte is the repeat count: 2 more copies of the pixel before it, filling
    // x = 1 and 2. With the six pixels from x = 3 on, the row comes to 1 + 2 + 6 = 9.
    old_rle.insert(old_rle.end(), {1, 1, 1, 2});
    // The repeated pixels replace Sample's own values, so this case needs its own expected pixels.
    for (uint32_t x = 1; x < 3; ++x) old_px[y * w + x] = first;
    for (uint32_t x = 3; x < w; ++x) old_rle.insert(old_rle.end(), px[y * w + x].begin(), px[y * w + x].end());
  }
  struct Case {
    const char* name;
    std::vector<uint8_t> body;
    const std::vector<Pixel>* pixels;
  };
  for (const Case& c : {Case{"flat", Flat(px), &px}, Case{"per component", NewRLE(px, w, h), &px},
                        Case{"old run-length", old_rle, &old_px}}) {
    SCOPED_TRACE(c.name);
    auto decoder = Open(zekio::kRadianceDecoder, Cat(HeaderFor(w, h), c.body));
    ASSERT_NE(decoder, nullptr);
    EXPECT_EQ(decoder->ContainerStatus(), Status::Complete);
    DictRef props = ImageProperties(*decoder, 0);
    EXPECT_EQ(Number(props.get(), zekio::k::kCGImagePropertyPixelWidth), w);
    EXPECT_EQ(Boolean(props.get(), zekio::k::kCGImagePropertyIsFloat), true);
    ImageRef image = ImageRef::Adopt(decoder->CreateImage(0, {.allow_float = true}));
    ASSERT_TRUE(image);
    const std::vector<float> f = Floats(image.get());
    // Three floats per pixel and no alpha; this also keeps the indexing below in bounds.
    ASSERT_EQ(f.size(), size_t{w} * h * 3);
    for (size_t i = 0; i < size_t{w} * h; ++i)
      for (int k = 0; k < 3; ++k)
        ASSERT_EQ(f[i * 3 + k], Expected((*c.pixels)[i][k], (*c.pixels)[i][3])) << i << " " << k;
  }
}

TEST_F(RadianceTest, RowOrdersPlaceTheFirstStoredPixel) {
  // Only the first stored pixel is lit, so the place where red appears reveals the row and column
  // direction.
  const std::vector<Pixel> px = {{255, 0, 0, 128}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}};
  struct Order {
    const char* text;
    size_t x, y;
  };
  // +Y stores the bottom row first and -X the rightmost column first, so in a 2 x 2 image "+Y -X"
  // puts the first pixel at (1, 1).
  for (const Order& o : {Order{"-Y %u +X %u", 0, 0}, Order{"+Y %u +X %u", 0, 1}, Order{"-Y %u -X %u", 1, 0},
                         Order{"+Y %u -X %u", 1, 1}}) {
    SCOPED_TRACE(o.text);
    auto decoder = Open(zekio::kRadianceDecoder, Cat(HeaderFor(2, 2, o.text), Flat(px)));
    ASSERT_NE(decoder, nullptr);
    ImageRef image = ImageRef::Adopt(decoder->CreateImage(0, {}));
    ASSERT_TRUE(image);
    EXPECT_EQ(ReadRGBA(image.get()).At(o.x, o.y)[0], 255);  // 255/256 of 1.0, sRGB-encoded
  }
}

TEST_F(RadianceTest, EightBitImagesMatchImageMagick) {
  const uint32_t w = 12, h = 4;
  std::vector<Pixel> px;
  // i stops at 47, so the products peak at 235 and 141 without wrapping. Exponent 128 keeps every
  // value below 1.0, so clamping never hides a difference.
  for (uint32_t i = 0; i < w * h; ++i) px.push_back({uint8_t(i * 5), uint8_t(255 - i * 5), uint8_t(i * 3), 128});
  const auto bytes = Cat(HeaderFor(w, h), NewRLE(px, w, h));
  auto decoder = Open(zekio::kRadianceDecoder, bytes);
  ASSERT_NE(decoder, nullptr);
  ImageRef image = ImageRef::Adopt(decoder->CreateImage(0, {}));
  ASSERT_TRUE(image);
  const std::string path = testing::TempDir() + "zek-" + std::to_string(::getpid()) + "-case.hdr";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the converter opens it.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // ImageMagick's floating-point output is sRGB-encoded; its own 8-bit
  // rounding of dark values differs, so its floats are the reference.
  const std::string convert = zektest::OracleTool(zektest::Oracle::kImageMagickConvert);
  ASSERT_FALSE(convert.empty());
  const std::string out = zektest::CaptureOutput(
      convert + " '" + path + "' -depth 32 -define quantum:format=floating-point -endian lsb rgb:- 2>/dev/null");
  ::unlink(path.c_str());
  // A failed conversion prints its errors to /dev/null, so it shows here as a size other than 12 *
  // 4 * 3 * 4 = 576 bytes.
  ASSERT_EQ(out.size(), size_t{w} * h * 3 * 4) << "ImageMagick cannot read it";
  const RGBAPixels ours = ReadRGBA(image.get());
  for (size_t i = 0; i < size_t{w} * h * 3; ++i) {
    float f;
    std::memcpy(&f, out.data() + i * 4, 4);
    const int reference = static_cast<int>(std::lround(std::clamp(f, 0.0f, 1.0f) * 255));
    // The reference has three channels per pixel and ours has four, so the flat index is split to
    // step over alpha.
    const size_t pixel = i / 3, c = i % 3;
    EXPECT_LE(std::abs(int{ours.rgba[pixel * 4 + c]} - reference), 1) << pixel << " " << c;
  }
}

TEST_F(RadianceTest, XyzPixelsBecomeLinearSRGB) {
  // D65 white in XYZ (0.9505, 1, 1.089) is sRGB (1, 1, 1).
  const std::vector<Pixel> px = {{uint8_t(std::lround(0.9505 * 128)), 128, uint8_t(std::lround(1.089 * 128)), 129}};
  auto decoder = Open(zekio::kRadianceDecoder, Cat(HeaderFor(1, 1, "-Y %u +X %u", "32-bit_rle_xyze"), Flat(px)));
  ASSERT_NE(decoder, nullptr);
  ImageRef image = ImageRef::Adopt(decoder->CreateImage(0, {.allow_float = true}));
  ASSERT_TRUE(image);
  // The mantissas round to 122, 128 and 139, that is 0.953, 1.0 and 1.086, which puts red near
  // 1.01; the tolerance covers that rounding.
  for (float v : Floats(image.get())) EXPECT_NEAR(v, 1.0f, 0.02f);
}

TEST_F(RadianceTest, CutDataUnknownFormatsAndOverclaimingHeaders) {
  const std::vector<Pixel> px = Sample(9, 3);
  auto body = NewRLE(px, 9, 3);
  // Each row takes 4 + 10 + 2 + 2 + 10 = 28 bytes, so the cut falls inside the last row's exponent
  // literal.
  body.resize(body.size() - 5);
  auto cut = Open(zekio::kRadianceDecoder, Cat(HeaderFor(9, 3), body), true);
  ASSERT_NE(cut, nullptr);
  EXPECT_EQ(cut->ContainerStatus(), Status::UnexpectedEOF);
  EXPECT_EQ(cut->ImageCount(), 1u);
  // The same bytes, but with more data still expected: the shortfall is then Incomplete rather
  // than UnexpectedEOF.
  auto more = Open(zekio::kRadianceDecoder, Cat(HeaderFor(9, 3), body), false);
  ASSERT_NE(more, nullptr);
  EXPECT_EQ(more->ContainerStatus(), Status::Incomplete);

  // Neither the blank line nor the size line has arrived, so there are no dimensions and no image
  // to count yet.
  auto header_cut = Open(zekio::kRadianceDecoder, Text("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n"), false);
  ASSERT_NE(header_cut, nullptr);
  EXPECT_EQ(header_cut->ContainerStatus(), Status::ReadingHeader);
  EXPECT_EQ(header_cut->ImageCount(), 0u);

  // In turn: an unknown FORMAT, a size line with X before Y, and a height of zero. Each is
  // rejected outright, with no image counted.
  for (const char* bad : {"#?RADIANCE\nFORMAT=48-bit\n\n-Y 1 +X 1\n\1\1\1\1", "#?RADIANCE\n\n+X 1 -Y 1\n\1\1\1\1",
                          "#?RADIANCE\n\n-Y 0 +X 1\n"}) {
    SCOPED_TRACE(bad);
    auto d = Open(zekio::kRadianceDecoder, Text(bad));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->ContainerStatus(), Status::InvalidData);
    EXPECT_EQ(d->ImageCount(), 0u);
  }

  // 16000 x 16000 from a few bytes: the header is reported, no pixels made.
  auto bomb = Open(zekio::kRadianceDecoder, Cat(HeaderFor(16000, 16000), {2, 2, 0x3E, 0x80, 0xFF, 1}));
  // The body is one row header, where 0x3E80 is 16000, and a single run of 0xFF - 128 = 127
  // copies, far short of even one row.
  ASSERT_NE(bomb, nullptr);
  EXPECT_EQ(bomb->ImageCount(), 1u);
  ImageRef none = ImageRef::Adopt(bomb->CreateImage(0, {}));
  EXPECT_FALSE(none);
}

}  // namespace
}  // namespace codectest
