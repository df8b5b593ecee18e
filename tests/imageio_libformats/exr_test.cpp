// OpenEXR: reading scan-line and tiled, half and float, RGB(A) and Y files
// against vips, the 8-bit rule, header attributes, hostile headers; and
// writing, read back by us, by vips and by exrheader.
#include "exr_fixture.h"
#include "libformats_support.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zektest {
namespace {

constexpr const char* kExrType = "com.ilm.openexr-image";

class ExrTest : public LeakCheckedTest {};

// A smooth pattern with values past 1 and a varying alpha (channel 3 of
// RGBA, or 1 of YA); colour stored premultiplied, as the format wants.
float Stored(const ExrSpec& spec, uint32_t x, uint32_t y, size_t c) {
  const bool has_alpha = spec.channels.back() == "A";
  // Gives 0.25, 0.5, 0.75 or 1 and never 0, so the straight colour can be recovered by division.
  const float alpha = has_alpha ? 0.25f + 0.75f * float((x + y) % 4) / 3.0f : 1.0f;
  if (has_alpha && c == spec.channels.size() - 1) return alpha;
  // The channel term is (c * 7) % 11, that is 0, 7 and 3 for the first three channels, so swapped
  // channels show up as different values.
  const float straight = float(x * 3 + y * 5 + c * 7 % 11) / 16.0f;  // 0 .. about 4
  return straight * alpha;
}

struct ReadCase {
  const char* name;
  ExrSpec spec;
  int depth;
  // What the reader should report; together they also give the decoded channel count, 1 or 3 for
  // the colour plus 1 for alpha.
  bool grey, alpha;
};

TEST_F(ExrTest, ReadsLikeVips) {
  // The sizes leave partial chunks: 37 x 23 in 16-pixel tiles makes 3 x 2 tiles, the last one 5
  // wide and 7 high, and 40 ZIP-compressed lines end in a block of 8.
  const ReadCase cases[] = {
      {"scanline half RGBA", {.width = 9, .height = 7}, 16, false, true},
      {"scanline float RGB", {.width = 5, .height = 40, .channels = {"R", "G", "B"}, .float_samples = true}, 32, false, false},
      {"tiled half RGBA, partial tiles", {.width = 37, .height = 23, .tile = 16}, 16, false, true},
      {"tiled float Y", {.width = 20, .height = 20, .channels = {"Y"}, .float_samples = true, .tile = 8}, 32, true, false},
      {"uncompressed half YA", {.width = 6, .height = 3, .channels = {"Y", "A"}, .zip = false}, 16, true, true},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> bytes =
        MakeExr(c.spec, [&](uint32_t x, uint32_t y, size_t ch) { return Stored(c.spec, x, y, ch); });
    ASSERT_FALSE(bytes.empty());
    auto source = SourceOf(bytes);
    ASSERT_TRUE(source);
    EXPECT_EQ(CFStringCompare(CGImageSourceGetType(source.get()), Str(kExrType).get(), 0), kCFCompareEqualTo);
    EXPECT_EQ(CGImageSourceGetStatus(source.get()), kCGImageStatusComplete);
    auto props = PropertiesOf(bytes);
    EXPECT_EQ(NumberAt(props.get(), "PixelWidth"), c.spec.width);
    EXPECT_EQ(NumberAt(props.get(), "PixelHeight"), c.spec.height);
    EXPECT_EQ(NumberAt(props.get(), "Depth"), c.depth);
    EXPECT_EQ(CFDictionaryGetValue(props.get(), CFSTR("IsFloat")), kCFBooleanTrue);
    // An opaque file is expected to have no HasAlpha key at all, not a false value.
    EXPECT_EQ(CFDictionaryGetValue(props.get(), CFSTR("HasAlpha")), c.alpha ? kCFBooleanTrue : nullptr);
    EXPECT_EQ(StringAt(props.get(), nullptr, "ColorModel"), c.grey ? "Gray" : "RGB");

    auto image = DecodeAt(bytes, 0, true);
    ASSERT_TRUE(image);
    const FloatPixels ours = ReadFloatPixels(image.get());
    const std::string path = TempFile("read.exr");
    WriteFile(path, bytes);
    // vips gives premultiplied RGBA (alpha on its 0..255 scale) for every file.
    const FloatPixels vips = VipsFloat(path);
    ASSERT_EQ(ours.width, vips.width);
    ASSERT_EQ(ours.height, vips.height);
    ASSERT_EQ(ours.channels, (c.grey ? 1u : 3u) + (c.alpha ? 1u : 0u));
    float worst = 0;
    for (size_t i = 0; i < ours.width * ours.height; ++i) {
      // Samples are interleaved without row padding, and each side steps by its own channel count,
      // because ours may have 1 to 4 channels where vips has 4.
      const float* o = &ours.values[i * ours.channels];
      const float* v = &vips.values[i * vips.channels];
      const float alpha = c.alpha ? o[ours.channels - 1] : 1.0f;
      for (size_t ch = 0; ch < 3; ++ch) {
        // A grey image has its one sample compared with all three vips colours. A straight 2.0 at
        // alpha 0.25 is compared as 0.5.
        const float mine = o[c.grey ? 0 : ch] * alpha;  // ours is straight
        worst = std::max(worst, std::fabs(mine - v[ch]));
      }
      if (c.alpha) worst = std::max(worst, std::fabs(alpha - v[3] / 255.0f));
    }
    EXPECT_LT(worst, 1e-5f);
  }
}

// Without ShouldAllowFloat: clamped to [0, 1], then the sRGB curve; alpha
// is clamped only.
TEST_F(ExrTest, EightBitsAreClampedAndSRGBEncoded) {
  const float samples[] = {-1.0f, 0.0f, 0.002f, 0.18f, 0.5f, 1.0f, 4.0f};
  const ExrSpec spec{.width = 7, .height = 1, .channels = {"Y", "A"}};
  // Colour and alpha get the same value. At 0.18 the straight colour is 0.18 / 0.18 = 1, so the
  // pixel is expected white with alpha round(0.18 * 255) = 46.
  const auto bytes = MakeExr(spec, [&](uint32_t x, uint32_t, size_t c) { return c == 0 ? samples[x] : samples[x]; });
  auto image = DecodeAt(bytes, 0, false);
  ASSERT_TRUE(image);
  EXPECT_EQ(CGImageGetBitsPerComponent(image.get()), 8u);
  const auto pixels = ReadPixels(image.get());
  ASSERT_EQ(pixels.size(), 7u);
  for (size_t x = 0; x < 7; ++x) {
    SCOPED_TRACE(x);
    // The stored colour is premultiplied by the same value: straight 1 where alpha > 0.
    const double alpha = std::clamp<double>(samples[x], 0, 1);
    const double grey = alpha > 0 ? 1.0 : 0.0;
    const double encoded = grey <= 0.0031308 ? grey * 12.92 : 1.055 * std::pow(grey, 1 / 2.4) - 0.055;
    // Division by 257 brings the 16-bit scale to 8 bits, as 65535 / 257 = 255.
    EXPECT_NEAR(pixels[x].r / 257.0, std::round(encoded * 255), 1.0);
    EXPECT_NEAR(pixels[x].a / 257.0, std::round(alpha * 255), 1.0);
  }
  // The curve itself, on an image without alpha.
  const ExrSpec grey_spec{.width = 7, .height = 1, .channels = {"Y"}};
  auto grey = DecodeAt(MakeExr(grey_spec, [&](uint32_t x, uint32_t, size_t) { return samples[x]; }), 0, false);
  ASSERT_TRUE(grey);
  const auto grey_pixels = ReadPixels(grey.get());
  // The samples -1 and 4 clamp to 0 and 255. 0.002 lies on the linear part: 0.002 * 12.92 * 255 is
  // about 6.6, so 7. 0.18 goes through the power part to about 0.461, so 118.
  const int expected[] = {0, 0, 7, 118, 188, 255, 255};
  for (size_t x = 0; x < 7; ++x) EXPECT_NEAR(grey_pixels[x].r / 257.0, expected[x], 1.0) << x;
}

TEST_F(ExrTest, HeaderAttributesAreInTheEXRDictionary) {
  const ExrSpec spec{.width = 4, .height = 2, .comment = "made by the test"};
  const auto bytes = MakeExr(spec, [&](uint32_t x, uint32_t y, size_t c) { return Stored(spec, x, y, c); });
  const std::string path = TempFile("attributes.exr");
  WriteFile(path, bytes);
  // exrheader confirms that the fixture really holds the comment and ZIP before our own reading of
  // them is tested.
  const std::string header = RunTool("exrheader '" + path + "'");
  EXPECT_NE(header.find("\"made by the test\""), std::string::npos) << header;
  EXPECT_NE(header.find("zip, multi-scanline"), std::string::npos) << header;

  auto props = PropertiesOf(bytes);
  CFDictionaryRef exr = DictAt(props.get(), "{EXR}");
  ASSERT_NE(exr, nullptr);
  EXPECT_EQ(StringAt(props.get(), "{EXR}", "comments"), "made by the test");
  EXPECT_EQ(NumberAt(props.get(), "{EXR}", "compression"), 3);  // ZIP
  EXPECT_EQ(NumberAt(props.get(), "{EXR}", "pixelAspectRatio"), 1.0);
  auto window = static_cast<CFArrayRef>(CFDictionaryGetValue(exr, CFSTR("dataWindow")));
  ASSERT_NE(window, nullptr);
  ASSERT_EQ(CFArrayGetCount(window), 4);
  int max_x = 0;
  // The window is min x, min y, max x, max y with inclusive corners, so index 2 of a 4-pixel-wide
  // image is 3.
  CFNumberGetValue(static_cast<CFNumberRef>(CFArrayGetValueAtIndex(window, 2)), kCFNumberIntType, &max_x);
  EXPECT_EQ(max_x, 3);
}

// Replaces the data window's maximum corner in a file's header.
void SetDataWindowMax(std::vector<uint8_t>* bytes, int32_t max_x, int32_t max_y) {
  static const char kName[] = "dataWindow\0box2i";
  // sizeof counts both the embedded and the closing zero byte, so the search covers name and type
  // as the header stores them, 17 bytes.
  auto at = std::search(bytes->begin(), bytes->end(), kName, kName + sizeof kName);
  ASSERT_NE(at, bytes->end());
  // The value starts after 17 bytes of name and type and 4 of size; skipping min x and min y adds
  // 8, so max x is 29 bytes from the match.
  const size_t value = size_t(at - bytes->begin()) + sizeof kName + 4 + 8;  // size, then min x, min y
  // The file's integers are little-endian and these are copied in host order, so the helper relies
  // on a little-endian host. The length stays the same, which keeps the offsets behind the header
  // valid.
  std::memcpy(bytes->data() + value, &max_x, 4);
  std::memcpy(bytes->data() + value + 4, &max_y, 4);
}

TEST_F(ExrTest, HostileOrCutFilesFailCleanly) {
  // Without compression the pixel data makes up most of the file, so a cut at two thirds falls
  // inside it.
  const ExrSpec spec{.width = 16, .height = 16, .zip = false};
  const auto good = MakeExr(spec, [&](uint32_t x, uint32_t y, size_t c) { return Stored(spec, x, y, c); });

  // 16000 x 16000 is within the pixel limit, but the file cannot index
  // that many chunks: refused before any pixel is allocated.
  std::vector<uint8_t> huge = good;
  // The corners are inclusive: a maximum of 15999 from a minimum of 0 means 16000 pixels.
  SetDataWindowMax(&huge, 15999, 15999);
  auto huge_props = PropertiesOf(huge);
  EXPECT_EQ(NumberAt(huge_props.get(), "PixelWidth"), 16000);
  auto huge_source = SourceOf(huge);
  EXPECT_EQ(CGImageSourceGetStatusAtIndex(huge_source.get(), 0), kCGImageStatusInvalidData);
  EXPECT_FALSE(DecodeAt(huge, 0, false));

  // Cut in the pixel data: no image, and the source says the file ended.
  const std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<long>(good.size() * 2 / 3));
  auto source = SourceOf(cut);
  ASSERT_TRUE(source);
  EXPECT_EQ(CGImageSourceGetStatus(source.get()), kCGImageStatusUnexpectedEOF);
  EXPECT_FALSE(DecodeAt(cut, 0, false));

  // Only the magic number.
  const std::vector<uint8_t> magic(good.begin(), good.begin() + 8);
  // Eight bytes hold the magic number and the version field but no attributes. A source is still
  // made, with no images and invalid data as its status, unlike the unexpected end reported for
  // the cut file.
  auto tiny = SourceOf(magic);
  ASSERT_TRUE(tiny);
  EXPECT_EQ(CGImageSourceGetCount(tiny.get()), 0u);
  EXPECT_EQ(CGImageSourceGetStatus(tiny.get()), kCGImageStatusInvalidData);
}

TEST_F(ExrTest, WritesHalfFloatThatReadsBackEverywhere) {
  auto image = MakeImage(33, 19, {"rgba8", 8, false, kCGImageAlphaLast}, Pattern);
  auto props = Dict();
  auto exr = Dict();
  // The value's CF type selects the attribute type: the header checks below expect string, float
  // and int for these three.
  CFDictionarySetValue(exr.get(), CFSTR("owner"), CFSTR("ZEK test"));
  CFDictionarySetValue(exr.get(), CFSTR("exposure"), Num(1.5).get());
  CFDictionarySetValue(exr.get(), CFSTR("frames"), Int(12).get());
  CFDictionarySetValue(exr.get(), CFSTR("compression"), Int(0).get());  // the writer's own: ignored
  CFDictionarySetValue(props.get(), CFSTR("{EXR}"), exr.get());
  const std::vector<uint8_t> bytes = Encode(kExrType, {image.get()}, {props.get()});
  ASSERT_FALSE(bytes.empty());
  const std::string path = TempFile("written.exr");
  WriteFile(path, bytes);

  const std::string header = RunTool("exrheader '" + path + "'");
  EXPECT_NE(header.find("R, 16-bit floating-point"), std::string::npos) << header;
  EXPECT_NE(header.find("A, 16-bit floating-point"), std::string::npos) << header;
  EXPECT_NE(header.find("owner (type string): \"ZEK test\""), std::string::npos) << header;
  EXPECT_NE(header.find("exposure (type float): 1.5"), std::string::npos) << header;
  EXPECT_NE(header.find("frames (type int): 12"), std::string::npos) << header;
  // The 0 passed in would mean no compression, so finding zip shows that it was ignored.
  EXPECT_NE(header.find("compression (type compression): zip"), std::string::npos) << header;

  // Ours, at 8 bits: the sRGB values come back (half precision is finer).
  const std::vector<RGBA16> original = ReadPixels(image.get());
  const std::vector<RGBA16> back = ReadPixels(DecodeAt(bytes, 0, false).get());
  ASSERT_EQ(back.size(), original.size());
  int worst = 0;
  for (size_t i = 0; i < back.size(); ++i) {
    // Alpha is compared before the skip below, so fully transparent pixels are still checked for
    // it.
    worst = std::max(worst, std::abs(back[i].a / 257 - original[i].a / 257));
    if (original[i].a == 0) continue;  // no colour survives premultiplication
    worst = std::max({worst, std::abs(back[i].r / 257 - original[i].r / 257),
                      std::abs(back[i].g / 257 - original[i].g / 257), std::abs(back[i].b / 257 - original[i].b / 257)});
  }
  EXPECT_LE(worst, 1);
  auto back_props = PropertiesOf(bytes);
  EXPECT_EQ(StringAt(back_props.get(), "{EXR}", "owner"), "ZEK test");
  EXPECT_EQ(NumberAt(back_props.get(), "{EXR}", "frames"), 12);

  // vips: linear, premultiplied.
  const FloatPixels vips = VipsFloat(path);
  ASSERT_EQ(vips.width * vips.height, original.size());
  float worst_linear = 0;
  for (size_t i = 0; i < original.size(); ++i) {
    const float alpha = (original[i].a / 257) / 255.0f;
    const uint16_t encoded[3] = {original[i].r, original[i].g, original[i].b};
    for (int c = 0; c < 3; ++c) {
      const float e = (encoded[c] / 257) / 255.0f;
      // Undoes the sRGB curve: 188 is 0.737 encoded and about 0.503 linear. Pixels with alpha 0
      // need no skip here, as the product is 0 and the premultiplied file should hold 0 too.
      const float linear = e <= 0.04045f ? e / 12.92f : std::pow((e + 0.055f) / 1.055f, 2.4f);
      worst_linear = std::max(worst_linear, std::fabs(linear * alpha - vips.values[i * 4 + c]));
    }
    worst_linear = std::max(worst_linear, std::fabs(alpha - vips.values[i * 4 + 3] / 255.0f));
  }
  EXPECT_LT(worst_linear, 2e-3f);  // half precision
}

TEST_F(ExrTest, FloatImagesAreWrittenAsTheyAre) {
  const ExrSpec spec{.width = 6, .height = 4, .channels = {"R", "G", "B"}, .float_samples = true};
  const auto bytes = MakeExr(spec, [&](uint32_t x, uint32_t y, size_t c) { return Stored(spec, x, y, c); });
  auto decoded = DecodeAt(bytes, 0, true);
  ASSERT_TRUE(decoded);
  const auto written = Encode(kExrType, {decoded.get()});
  ASSERT_FALSE(written.empty());
  const FloatPixels a = ReadFloatPixels(decoded.get());
  const FloatPixels b = ReadFloatPixels(DecodeAt(written, 0, true).get());
  ASSERT_EQ(a.values.size(), b.values.size());
  for (size_t i = 0; i < a.values.size(); ++i) {
    // A half has 10 fraction bits, so its error grows with the value: 2.0 may be off by about
    // 0.002, while values below about 1 get the fixed 0.001.
    EXPECT_NEAR(a.values[i], b.values[i], std::max(1e-3f, a.values[i] / 1024)) << i;  // values past 1 survive
  }
  // The 32-bit source image is written as half, so the depth is 16.
  EXPECT_EQ(NumberAt(PropertiesOf(written).get(), "Depth"), 16);
}

}  // namespace
}  // namespace zektest
