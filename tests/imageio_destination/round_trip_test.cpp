// Encode, decode with our image source, compare: pixel layouts, every
// writable type, real photos, animations and pages.
#include "test_support.h"

#include <algorithm>
#include <cmath>

namespace zektest {
namespace {

// Alpha only 0 or full, so premultiplied layouts carry exact colour.
RGBA16 HardAlphaPattern(uint32_t x, uint32_t y) {
  // Pattern's middle alpha 0x8080 becomes 0xFFFF and only 0 stays 0. Premultiplying then either
  // keeps a colour as it is or clears it under alpha 0, where ExpectSamePixels does not compare
  // colour.
  RGBA16 p = Pattern(x, y);
  p.a = p.a == 0 ? 0 : 0xFFFF;
  return p;
}

// What a lossless type must give back for `in` at `bits` per component:
// 16-bit samples reduced to 8 bits round to nearest.
std::vector<RGBA16> Expected(const std::vector<RGBA16>& in, int bits) {
  std::vector<RGBA16> out = in;
  // Nearest 8-bit level, widened again by 257 so that 255 gives 65535. For v = 200: (51000 +
  // 32767) / 65535 = 1, giving 257, where dropping the low byte would give 0. Samples that came
  // from 8 bits are multiples of 257 and pass unchanged.
  auto to8 = [](uint16_t v) { return static_cast<uint16_t>((uint32_t{v} * 255 + 32767) / 65535 * 257); };
  for (auto& p : out) {
    if (bits == 8) p = {to8(p.r), to8(p.g), to8(p.b), to8(p.a)};
  }
  return out;
}

// The name becomes part of the test name, so it must be unique and hold only letters, digits and
// underscores. The optional fifth value is padding in bytes after each row. A 32-bit entry needs
// the float flag, because PutSample writes no other 32-bit samples.
const Layout kLayouts[] = {
    {"rgb8", 8, false, kCGImageAlphaNone},
    {"rgb8_padded_rows", 8, false, kCGImageAlphaNone, 5},
    {"rgba8", 8, false, kCGImageAlphaLast},
    {"argb8", 8, false, kCGImageAlphaFirst},
    {"rgbx8", 8, false, kCGImageAlphaNoneSkipLast},
    {"xrgb8", 8, false, kCGImageAlphaNoneSkipFirst},
    {"bgra8_premultiplied", 8, false, CGBitmapInfo(kCGImageAlphaPremultipliedFirst) | kCGBitmapByteOrder32Little},
    {"rgba8_premultiplied", 8, false, kCGImageAlphaPremultipliedLast},
    {"bgrx8", 8, false, CGBitmapInfo(kCGImageAlphaNoneSkipFirst) | kCGBitmapByteOrder32Little},
    {"grey8", 8, true, kCGImageAlphaNone},
    {"grey_alpha8", 8, true, kCGImageAlphaLast},
    {"rgb16_big", 16, false, kCGImageAlphaNone},
    {"rgba16_little", 16, false, CGBitmapInfo(kCGImageAlphaLast) | kCGBitmapByteOrder16Little},
    {"grey16_little", 16, true, CGBitmapInfo(kCGImageAlphaNone) | kCGBitmapByteOrder16Little},
    {"rgba16_premultiplied", 16, false, CGBitmapInfo(kCGImageAlphaPremultipliedLast) | kCGBitmapByteOrder16Big, 2},
    {"rgbaf32_little", 32, false, CGBitmapInfo(kCGImageAlphaLast) | CGBitmapInfo(kCGBitmapFloatComponents) | kCGBitmapByteOrder32Little},
};

struct LosslessType {
  const char* type;
  bool keeps_alpha;
  bool keeps_16;
  bool keeps_grey;
};
const LosslessType kLosslessTypes[] = {
    {"public.png", true, true, true},
    {"public.tiff", true, true, true},
    {"com.microsoft.bmp", true, false, true},
    {"org.webmproject.webp", true, false, false},
};

class LayoutRoundTrip : public LeakCheckedTest, public testing::WithParamInterface<Layout> {};

TEST_P(LayoutRoundTrip, LosslessTypesGiveThePixelsBack) {
  const Layout& layout = GetParam();
  // Partial alpha would not survive premultiplied storage: at alpha 0x80 an 8-bit 200 is stored as
  // 100 and divides back to about 199, so the result would depend on how each side rounds.
  const bool premultiplied = (layout.info & kCGBitmapAlphaInfoMask) == kCGImageAlphaPremultipliedFirst ||
                             (layout.info & kCGBitmapAlphaInfoMask) == kCGImageAlphaPremultipliedLast;
  auto image = MakeImage(23, 17, layout, premultiplied ? HardAlphaPattern : Pattern);
  ASSERT_TRUE(image);
  // Straight pixels as the layout holds them (floats hold the pattern exactly).
  std::vector<RGBA16> stored;
  // ReadPixels accepts only 8 and 16-bit samples, so the float layout's pixels come from Pattern
  // itself, in the same row by row order. Other layouts are read back from the image, which takes
  // in what storing them already changed, such as grey keeping only green.
  if (layout.bits_per_component == 32) {
    for (uint32_t y = 0; y < 17; ++y)
      for (uint32_t x = 0; x < 23; ++x) stored.push_back(Pattern(x, y));
  } else {
    stored = ReadPixels(image.get());
  }
  auto props = Dict();
  // Quality 1.0 asks for lossless coding where a format offers both kinds; WebP needs it for the
  // exact comparison below.
  CFDictionarySetValue(props.get(), kCGImageDestinationLossyCompressionQuality, Num(1.0).get());
  for (const LosslessType& t : kLosslessTypes) {
    SCOPED_TRACE(t.type);
    const auto bytes = Encode(t.type, {image.get()}, {props.get()});
    ASSERT_FALSE(bytes.empty());
    auto decoded = DecodeFirst(bytes);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(CGImageGetWidth(decoded.get()), 23u);
    EXPECT_EQ(CGImageGetHeight(decoded.get()), 17u);
    // Both the source and the type must carry 16 bits: rgbaf32_little as public.png is expected at
    // 16, the same image as com.microsoft.bmp at 8, and rgb8 at 8 whatever the type.
    const int bits = layout.bits_per_component >= 16 && t.keeps_16 ? 16 : 8;
    if (bits == 16) {
      EXPECT_EQ(CGImageGetBitsPerComponent(decoded.get()), 16u);
    }
    std::vector<RGBA16> expected = Expected(stored, bits);
    ExpectSamePixels(expected, ReadPixels(decoded.get()));
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, LayoutRoundTrip, testing::ValuesIn(kLayouts),
                         [](const testing::TestParamInfo<Layout>& info) { return std::string(info.param.name); });

class RoundTrip : public LeakCheckedTest {};

TEST_F(RoundTrip, UnreadableLayoutsAreRefusedNotMisread) {
  // CMYK is a layout CGImage allows that we do not convert.
  std::vector<uint8_t> cmyk(4 * 4 * 4, 0x40);
  auto data = CFRef<CFDataRef>::Adopt(CFDataCreate(nullptr, cmyk.data(), static_cast<CFIndex>(cmyk.size())));
  auto provider = CFRef<CGDataProviderRef>::Adopt(CGDataProviderCreateWithCFData(data.get()));
  auto space = CFRef<CGColorSpaceRef>::Adopt(CGColorSpaceCreateDeviceCMYK());
  // Four 8-bit components make 32 bits a pixel and 16 bytes a row, so four rows use the 64 bytes
  // exactly. The image itself is valid; it is the encoding that has to refuse it.
  auto image = CFRef<CGImageRef>::Adopt(CGImageCreate(4, 4, 8, 32, 16, space.get(), kCGImageAlphaNone, provider.get(),
                                                      nullptr, false, kCGRenderingIntentDefault));
  ASSERT_TRUE(image);
  EXPECT_TRUE(Encode("public.png", {image.get()}).empty());
  EXPECT_TRUE(Encode("public.jpeg", {image.get()}).empty());
}

TEST_F(RoundTrip, AlphaIsFlattenedOverTheBackgroundColour) {
  // Alpha is 0 in each pixel, so the flattened result must be the background alone. If alpha were
  // ignored the result would be pure red, which matches neither case.
  auto half_transparent_red = MakeImage(16, 16, {"rgba8", 8, false, kCGImageAlphaLast}, [](uint32_t, uint32_t) {
    return RGBA16{0xFFFF, 0, 0, 0};
  });
  struct Case {
    const char* name;
    CGColorRef background;  // +1 or null
    RGBA16 expected;
  } cases[] = {
      {"default white", nullptr, {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}},
      {"given blue", CGColorCreateGenericRGB(0, 0, 1, 1), {0, 0, 0xFFFF, 0xFFFF}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Takes over the reference created in the table and releases it when the iteration ends. A
    // null background stays null and leaves the property unset, which tests the default.
    auto colour = CFRef<CGColorRef>::Adopt(c.background);
    auto props = Dict();
    if (colour) CFDictionarySetValue(props.get(), kCGImageDestinationBackgroundColor, colour.get());
    CFDictionarySetValue(props.get(), kCGImageDestinationLossyCompressionQuality, Num(1.0).get());
    auto decoded = DecodeFirst(Encode("public.jpeg", {half_transparent_red.get()}, {props.get()}));
    ASSERT_TRUE(decoded);
    // Pixel (8, 8) of the 16-wide image, index 136. JPEG is lossy even at quality 1.0, so the
    // channels are compared as 8-bit levels within 3.
    const RGBA16 p = ReadPixels(decoded.get())[8 * 16 + 8];
    EXPECT_NEAR(p.r >> 8, c.expected.r >> 8, 3);
    EXPECT_NEAR(p.g >> 8, c.expected.g >> 8, 3);
    EXPECT_NEAR(p.b >> 8, c.expected.b >> 8, 3);
  }
}

TEST_F(RoundTrip, MaxPixelSizeDownscalesTheWrittenImage) {
  auto image = MakeImage(400, 200, {"rgb8", 8, false, kCGImageAlphaNone}, OpaquePattern);
  // The limit applies to the longer side and the other follows in proportion: 100 of 400 is a
  // quarter, so 200 becomes 50. A limit of 1000 is above both sides and must not enlarge the
  // image.
  struct Case {
    double max;
    size_t w, h;
  } cases[] = {{100, 100, 50}, {399, 399, 200}, {1000, 400, 200}};  // 199.5 rounds to even
  for (const Case& c : cases) {
    SCOPED_TRACE(c.max);
    auto props = Dict();
    CFDictionarySetValue(props.get(), kCGImageDestinationImageMaxPixelSize, Num(c.max).get());
    for (const char* type : {"public.jpeg", "public.png"}) {
      auto decoded = DecodeFirst(Encode(type, {image.get()}, {props.get()}));
      ASSERT_TRUE(decoded);
      EXPECT_EQ(CGImageGetWidth(decoded.get()), c.w);
      EXPECT_EQ(CGImageGetHeight(decoded.get()), c.h);
    }
  }
}

// Frames, their delays and the loop count survive, and a transparent frame
// does not show the one before it.
TEST_F(RoundTrip, AnimatedGIFKeepsFramesDelaysAndLoopCount) {
  auto red = MakeImage(20, 10, {"rgb8", 8, false, kCGImageAlphaNone}, [](uint32_t, uint32_t) {
    return RGBA16{0xFFFF, 0, 0, 0xFFFF};
  });
  // Left half opaque blue, right half fully transparent. If the red frame were still there when
  // this one is drawn, the right half would come back red.
  auto hole = MakeImage(20, 10, {"rgba8", 8, false, kCGImageAlphaLast}, [](uint32_t x, uint32_t) {
    return x < 10 ? RGBA16{0, 0, 0xFFFF, 0xFFFF} : RGBA16{0, 0, 0, 0};
  });
  auto green = MakeImage(20, 10, {"rgb8", 8, false, kCGImageAlphaNone}, [](uint32_t, uint32_t) {
    return RGBA16{0, 0xFFFF, 0, 0xFFFF};
  });
  // GIF counts delays in hundredths of a second; these are 10, 25 and 5 of them, so they come back
  // without rounding.
  const double delays[] = {0.1, 0.25, 0.05};
  std::vector<CFRef<CFMutableDictionaryRef>> props;
  for (double delay : delays) {
    auto gif = Dict();
    CFDictionarySetValue(gif.get(), kCGImagePropertyGIFDelayTime, Num(delay).get());
    auto p = Dict();
    CFDictionarySetValue(p.get(), kCGImagePropertyGIFDictionary, gif.get());
    // props keeps the dictionaries alive, since Encode is handed bare pointers to them.
    props.push_back(p);
  }
  auto container_gif = Dict();
  // Zero means repeat for ever. It must be read back as a stored 0: a missing value gives nullopt
  // and fails the comparison.
  CFDictionarySetValue(container_gif.get(), kCGImagePropertyGIFLoopCount, Int(0).get());
  auto container = Dict();
  CFDictionarySetValue(container.get(), kCGImagePropertyGIFDictionary, container_gif.get());

  const auto bytes = Encode("com.compuserve.gif", {red.get(), hole.get(), green.get()},
                            {props[0].get(), props[1].get(), props[2].get()}, container.get());
  ASSERT_FALSE(bytes.empty());
  auto source = SourceOf(bytes);
  ASSERT_EQ(CGImageSourceGetCount(source.get()), 3u);
  auto file_props = CFRef<CFDictionaryRef>::Adopt(CGImageSourceCopyProperties(source.get(), nullptr));
  EXPECT_EQ(NumberAt(file_props.get(), "{GIF}", "LoopCount"), 0.0);
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    auto frame_props = CFRef<CFDictionaryRef>::Adopt(CGImageSourceCopyPropertiesAtIndex(source.get(), i, nullptr));
    // The plain DelayTime may be raised by the reader for very short delays such as 0.05, so the
    // stored value is checked.
    const auto unclamped = NumberAt(frame_props.get(), "{GIF}", "UnclampedDelayTime");
    ASSERT_TRUE(unclamped.has_value());
    EXPECT_NEAR(*unclamped, delays[i], 1e-6);
  }
  auto second = CFRef<CGImageRef>::Adopt(CGImageSourceCreateImageAtIndex(source.get(), 1, nullptr));
  ASSERT_TRUE(second);
  const auto pixels = ReadPixels(second.get());
  EXPECT_GT(pixels[5].b, 0xF000);  // blue half
  EXPECT_EQ(pixels[15].a, 0);      // the red frame does not show through
}

TEST_F(RoundTrip, GIFLoopCountTable) {
  auto image = MakeImage(4, 4, {"rgb8", 8, false, kCGImageAlphaNone}, OpaquePattern);
  struct Case {
    int written;
    double read;
  } cases[] = {{0, 0.0}, {1, 1.0}, {3, 3.0}, {65535, 65535.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    auto gif = Dict();
    CFDictionarySetValue(gif.get(), kCGImagePropertyGIFLoopCount, Int(c.written).get());
    auto container = Dict();
    CFDictionarySetValue(container.get(), kCGImagePropertyGIFDictionary, gif.get());
    const auto bytes = Encode("com.compuserve.gif", {image.get(), image.get()}, {}, container.get());
    auto source = SourceOf(bytes);
    auto file_props = CFRef<CFDictionaryRef>::Adopt(CGImageSourceCopyProperties(source.get(), nullptr));
    EXPECT_EQ(NumberAt(file_props.get(), "{GIF}", "LoopCount"), c.read);
  }
}

TEST_F(RoundTrip, MultiImageTIFFAndWebPKeepEveryImage) {
  auto a = MakeImage(12, 8, {"rgb8", 8, false, kCGImageAlphaNone}, OpaquePattern);
  auto b = MakeImage(6, 9, {"grey8", 8, true, kCGImageAlphaNone}, OpaquePattern);
  auto c = MakeImage(12, 8, {"rgba16", 16, false, kCGImageAlphaLast}, Pattern);
  const auto tiff = Encode("public.tiff", {a.get(), b.get(), c.get()});
  auto source = SourceOf(tiff);
  ASSERT_EQ(CGImageSourceGetCount(source.get()), 3u);
  const CGImageRef images[] = {a.get(), b.get(), c.get()};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    auto options = Dict();
    // Keeps the 16-bit third page at its stored depth; at 8 bits it would not match exactly.
    CFDictionarySetValue(options.get(), kCGImageSourceShouldAllowFloat, kCFBooleanTrue);
    auto page = CFRef<CGImageRef>::Adopt(CGImageSourceCreateImageAtIndex(source.get(), i, options.get()));
    ASSERT_TRUE(page);
    ExpectSamePixels(ReadPixels(images[i]), ReadPixels(page.get()));
  }

  auto props = Dict();
  CFDictionarySetValue(props.get(), kCGImageDestinationLossyCompressionQuality, Num(1.0).get());
  // Frames differ: the animation encoder merges identical neighbours.
  auto d = MakeImage(12, 8, {"rgb8", 8, false, kCGImageAlphaNone}, [](uint32_t x, uint32_t y) {
    // The swapped arguments mirror the pattern over its diagonal: at (1, 0) a has red 2311 and d
    // has 97.
    return OpaquePattern(y, x);
  });
  const auto webp = Encode("org.webmproject.webp", {a.get(), d.get()}, {props.get(), props.get()});
  ASSERT_FALSE(webp.empty());
  EXPECT_EQ(CGImageSourceGetCount(SourceOf(webp).get()), 2u);
}

// A photo-like picture (smooth shading with fine texture) at quality 0.9
// comes back close; a low quality gives a much smaller file.
TEST_F(RoundTrip, JPEGAtQuality09IsCloseOnAPhotoLikePicture) {
  const Layout rgb8 = {"rgb8", 8, false, kCGImageAlphaNone};
  auto photo = MakeImage(480, 320, rgb8, [](uint32_t x, uint32_t y) {
    // shade runs between 0.15 and 0.85 in long waves and texture adds at most 0.03 either way. Red
    // and blue stay within 0.12 to 0.88 and green within 0.22 to 0.78, so the clamp cuts nothing
    // off into flat areas.
    const double shade = 0.5 + 0.35 * std::sin(x / 37.0) * std::cos(y / 23.0);
    const double texture = 0.03 * std::sin(x / 5.0 + y / 7.0);
    auto level = [](double v) { return static_cast<uint16_t>(std::clamp(v, 0.0, 1.0) * 65535); };
    return RGBA16{level(shade + texture), level(0.8 * shade + 0.1), level(1.0 - shade + texture), 65535};
  });
  ASSERT_TRUE(photo);
  ExpectJpegQualityTradesSizeForFidelity(photo.get());
}

}  // namespace
}  // namespace zektest
