// JPEG specifics: progressive flag, grey, CMYK colours against an
// independent decoder, and DCT-scaled thumbnails of large images.
#include "support.h"
#include <zek_test/oracle.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace zektest {
namespace {

using JpegTest = SourceTest;

TEST_F(JpegTest, ProgressiveAndGreyAreReported) {
  Pixels grey = Quadrants(16, 16, 1);
  auto source = SourceFromBytes(EncodeJpeg(grey, true));
  auto props = CFRef<CFDictionaryRef>::Adopt(CGImageSourceCopyPropertiesAtIndex(source.get(), 0, nullptr));
  EXPECT_EQ(StringValue(CFDictionaryGetValue(props.get(), kCGImagePropertyColorModel)), "Gray");
  EXPECT_EQ(CFDictionaryGetValue(SubDict(props.get(), kCGImagePropertyJFIFDictionary),
                                 kCGImagePropertyJFIFIsProgressive),
            kCFBooleanTrue);
  ImageRef image = ImageRef::Adopt(CGImageSourceCreateImageAtIndex(source.get(), 0, nullptr));
  ASSERT_TRUE(image);
  EXPECT_EQ(CGColorSpaceGetNumberOfComponents(CGImageGetColorSpace(image.get())), 1u);
}

// Reads a binary PPM ("P6 w h 255\n...").
Pixels ReadPpm(const std::string& path) {
  Pixels p;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return p;
  int max = 0;
  if (std::fscanf(f, "P6 %u %u %d", &p.width, &p.height, &max) == 3 && max == 255) {
    std::fgetc(f);
    p.channels = 3;
    p.data.resize(size_t{p.width} * p.height * 3);
    if (std::fread(p.data.data(), 1, p.data.size(), f) != p.data.size()) p.data.clear();
  }
  std::fclose(f);
  return p;
}

// A CMYK JPEG written through libjpeg decodes to the colours an independent
// decoder gives (the plain formula, no profile).
TEST_F(JpegTest, CmykFixtureColoursMatchAnIndependentDecoder) {
  const std::string convert = OracleTool(Oracle::kImageMagickConvert);
  ASSERT_FALSE(convert.empty());
  Pixels cmyk;
  cmyk.width = 32;
  cmyk.height = 24;
  cmyk.channels = 4;
  for (uint32_t y = 0; y < cmyk.height; ++y) {
    for (uint32_t x = 0; x < cmyk.width; ++x) {
      const uint8_t ink[4] = {static_cast<uint8_t>(x * 8), static_cast<uint8_t>(y * 10), static_cast<uint8_t>(x < 16 ? 30 : 220),
                              static_cast<uint8_t>(y < 12 ? 0 : 90)};
      cmyk.data.insert(cmyk.data.end(), ink, ink + 4);
    }
  }
  const std::vector<uint8_t> bytes = EncodeJpeg(cmyk, false, 98);
  const std::string jpg = "/tmp/zek_cmyk_fixture_" + std::to_string(getpid()) + ".jpg";
  const std::string ppm = "/tmp/zek_cmyk_fixture_" + std::to_string(getpid()) + ".ppm";
  FILE* f = std::fopen(jpg.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  const int converted = std::system((convert + " '" + jpg + "' -colorspace sRGB -depth 8 '" + ppm + "'").c_str());
  const Pixels reference = ReadPpm(ppm);
  std::remove(jpg.c_str());
  std::remove(ppm.c_str());
  ASSERT_EQ(converted, 0);
  ASSERT_FALSE(reference.data.empty());

  auto source = SourceFromBytes(bytes);
  auto props = CFRef<CFDictionaryRef>::Adopt(CGImageSourceCopyPropertiesAtIndex(source.get(), 0, nullptr));
  EXPECT_EQ(StringValue(CFDictionaryGetValue(props.get(), kCGImagePropertyColorModel)), "CMYK");
  ImageRef image = ImageRef::Adopt(CGImageSourceCreateImageAtIndex(source.get(), 0, nullptr));
  const Pixels ours = ReadRGBA(image.get());
  ASSERT_EQ(ours.width, reference.width);
  ASSERT_EQ(ours.height, reference.height);
  double total = 0;
  for (uint32_t y = 0; y < ours.height; ++y) {
    for (uint32_t x = 0; x < ours.width; ++x) {
      for (int c = 0; c < 3; ++c) total += std::abs(ours.at(x, y)[c] - reference.at(x, y)[c]);
    }
  }
  EXPECT_LT(total / (double(ours.width) * ours.height * 3), 3.0) << "inverted or misconverted CMYK";
}

TEST_F(JpegTest, SmallThumbnailOfALargeJpegIsExactSize) {
  auto source = SourceFromBytes(EncodeJpeg(Quadrants(2000, 1500), false, 80));
  auto options = Options({{kCGImageSourceCreateThumbnailFromImageAlways, kCFBooleanTrue},
                          {kCGImageSourceThumbnailMaxPixelSize, Number(100).get()}});
  ImageRef thumb = ImageRef::Adopt(CGImageSourceCreateThumbnailAtIndex(source.get(), 0, options.get()));
  ASSERT_TRUE(thumb);
  EXPECT_EQ(CGImageGetWidth(thumb.get()), 100u);
  EXPECT_EQ(CGImageGetHeight(thumb.get()), 75u);
  const Pixels p = ReadRGBA(thumb.get());
  EXPECT_GT(p.at(10, 10)[0], 200);  // still red top-left
  EXPECT_LT(p.at(10, 10)[2], 60);
}

}  // namespace
}  // namespace zektest
