// JPEG over real files: 12-bit samples, and a real CMYK file's colours
// against an independent decoder.
#include "support.h"
#include <zek_test/oracle.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace zektest {
namespace {

using JpegCorpusTest = SourceTest;

TEST_F(JpegCorpusTest, TwelveBitIsInvalidData) {
  auto source = SourceFromBytes(ReadFileBytes(CorpusFile("jpeg/precision_12bit.jpg")));
  EXPECT_EQ(StringValue(CGImageSourceGetType(source.get())), "public.jpeg");
  EXPECT_EQ(CGImageSourceGetStatus(source.get()), kCGImageStatusInvalidData);
  EXPECT_EQ(CGImageSourceCreateImageAtIndex(source.get(), 0, nullptr), nullptr);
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

TEST_F(JpegCorpusTest, CmykColoursMatchAnIndependentDecoder) {
  const std::string convert = OracleTool(Oracle::kImageMagickConvert);
  ASSERT_FALSE(convert.empty());
  const std::string file = CorpusFile("jpeg/cmyk_swop_icc_multi_segment.jpg");
  const std::string ppm = "/tmp/zek_cmyk_" + std::to_string(getpid()) + ".ppm";
  // The plain CMYK to RGB formula, without the profile, as we use it.
  ASSERT_EQ(std::system((convert + " '" + file + "' -colorspace sRGB -depth 8 '" + ppm + "'").c_str()), 0);
  const Pixels reference = ReadPpm(ppm);
  std::remove(ppm.c_str());
  ASSERT_FALSE(reference.data.empty());

  auto source = SourceFromBytes(ReadFileBytes(file));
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
  const double mean = total / (double(ours.width) * ours.height * 3);
  EXPECT_LT(mean, 3.0) << "inverted or misconverted CMYK";
}

}  // namespace
}  // namespace zektest
