// Real photos and files of every readable kind through every writable type.
#include "test_support.h"

#include <algorithm>
#include <cmath>

namespace zektest {
namespace {

// Equal pixels; the colour of fully transparent pixels is free.
void ExpectSamePixels(const std::vector<RGBA16>& expected, const std::vector<RGBA16>& actual) {
  ASSERT_EQ(expected.size(), actual.size());
  size_t differing = 0;
  for (size_t i = 0; i < expected.size(); ++i) {
    const bool same = expected[i].a == 0 ? actual[i].a == 0 : expected[i] == actual[i];
    if (!same && differing++ < 3) {
      ADD_FAILURE() << "pixel " << i << ": expected " << expected[i].r << "," << expected[i].g << ","
                    << expected[i].b << "," << expected[i].a << " got " << actual[i].r << "," << actual[i].g << ","
                    << actual[i].b << "," << actual[i].a;
    }
  }
  EXPECT_EQ(differing, 0u);
}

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

class RoundTripCorpus : public LeakCheckedTest {};

TEST_F(RoundTripCorpus, JPEGAtQuality09IsCloseOnAPhoto) {
  const std::string path = CorpusPath("jpeg/canon_eos_rebel_t3i.jpg");
  auto photo = DecodeFirst(ReadFileBytes(path));
  ASSERT_TRUE(photo);
  auto props = Dict();
  CFDictionarySetValue(props.get(), kCGImageDestinationLossyCompressionQuality, Num(0.9).get());
  const auto bytes = Encode("public.jpeg", {photo.get()}, {props.get()});
  ASSERT_FALSE(bytes.empty());
  auto decoded = DecodeFirst(bytes);
  ASSERT_TRUE(decoded);
  EXPECT_GT(PSNR(ReadPixels(photo.get()), ReadPixels(decoded.get())), 40.0);

  // Lower quality gives a smaller file.
  CFDictionarySetValue(props.get(), kCGImageDestinationLossyCompressionQuality, Num(0.3).get());
  const auto small = Encode("public.jpeg", {photo.get()}, {props.get()});
  ASSERT_FALSE(small.empty());
  EXPECT_LT(small.size(), bytes.size() / 2);
}

// Real files of every readable kind through every writable type.
TEST_F(RoundTripCorpus, CorpusImagesThroughEveryWritableType) {
  const char* files[] = {"jpeg/olympus_pen_e-p3.jpg", "png/basn6a16_rgba_16bit.png", "png/tbbn3p08_palette_trns.png",
                         "gif/transparent_xmp.gif", "tiff/rgb_16bit.tiff", "png/basn0g16_grey_16bit.png"};
  const char* types[] = {"public.jpeg", "public.png", "com.compuserve.gif", "public.tiff", "com.microsoft.bmp",
                         "org.webmproject.webp"};
  size_t tried = 0;
  for (const char* file : files) {
    const std::string path = CorpusPath(file);
    SCOPED_TRACE(file);
    auto original = DecodeFirst(ReadFileBytes(path));
    ASSERT_TRUE(original);
    const auto pixels = ReadPixels(original.get());
    ++tried;
    for (const char* type : types) {
      SCOPED_TRACE(type);
      auto props = Dict();
      CFDictionarySetValue(props.get(), kCGImageDestinationLossyCompressionQuality, Num(1.0).get());
      const auto bytes = Encode(type, {original.get()}, {props.get()});
      ASSERT_FALSE(bytes.empty());
      auto decoded = DecodeFirst(bytes);
      ASSERT_TRUE(decoded);
      EXPECT_EQ(CGImageGetWidth(decoded.get()), CGImageGetWidth(original.get()));
      EXPECT_EQ(CGImageGetHeight(decoded.get()), CGImageGetHeight(original.get()));
      const std::string t = type;
      if (t == "public.png" || t == "public.tiff") {
        ExpectSamePixels(pixels, ReadPixels(decoded.get()));
      } else if (t == "public.jpeg" && CGImageGetAlphaInfo(original.get()) == kCGImageAlphaNone) {
        EXPECT_GT(PSNR(pixels, ReadPixels(decoded.get())), 30.0);  // alpha would be flattened
      }
    }
  }
  EXPECT_EQ(tried, std::size(files));
}

}  // namespace
}  // namespace zektest
