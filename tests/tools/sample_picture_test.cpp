// The demo picture: the same on every run, photograph-like (sky above,
// meadow below, many colours), and a well-formed CGImage.
#include <CoreFoundation/ZEKCFTestSupport.h>
#include <gtest/gtest.h>

#include <set>

#include "zekhost/sample_picture.h"

namespace {

struct Mean {
  double r = 0, g = 0, b = 0;
};

// Averages the rows from y0 up to but not including y1, over packed three-byte pixels with no
// padding between rows. The range must hold at least one pixel, or the division by n gives NaN.
Mean Rows(const std::vector<uint8_t>& px, int width, int y0, int y1) {
  Mean m;
  size_t n = 0;
  for (int y = y0; y < y1; ++y) {
    for (int x = 0; x < width; ++x, ++n) {
      const uint8_t* p = &px[(static_cast<size_t>(y) * width + x) * 3];
      m.r += p[0], m.g += p[1], m.b += p[2];
    }
  }
  m.r /= n, m.g /= n, m.b /= n;
  return m;
}

TEST(SamplePicture, DeterministicAndPhotographLike) {
  const int w = 320, h = 213;
  std::vector<uint8_t> a = zekhost::RenderSamplePixels(w, h);
  ASSERT_EQ(a.size(), size_t{w} * h * 3);
  EXPECT_EQ(a, zekhost::RenderSamplePixels(w, h));

  Mean sky = Rows(a, w, 0, h / 10);
  EXPECT_GT(sky.b, sky.r + 40) << "a blue sky at the top";
  // For a height of 213 this takes rows 191 to 212, as the sky above took rows 0 to 20.
  Mean meadow = Rows(a, w, h * 9 / 10, h);
  EXPECT_GT(meadow.g, meadow.b + 20) << "green grass at the bottom";

  std::set<uint32_t> colours;
  // Packs each pixel into one 24-bit number, so the set counts distinct colours.
  for (size_t i = 0; i < a.size(); i += 3) colours.insert(a[i] << 16 | a[i + 1] << 8 | a[i + 2]);
  EXPECT_GT(colours.size(), 5000u) << "gradients and texture, not flat areas";
}

TEST(SamplePicture, CGImageHasTheSizeAndReleasesEverything) {
  CFIndex before = ZEKCFGetLiveObjectCount();
  CGImageRef image = zekhost::CreateSamplePicture(64, 48);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(CGImageGetWidth(image), 64u);
  EXPECT_EQ(CGImageGetHeight(image), 48u);
  EXPECT_EQ(CGImageGetBitsPerPixel(image), 24u);
  CGImageRelease(image);
  // A zero width gives null, and the count below shows that this call leaves no object behind
  // either.
  EXPECT_EQ(zekhost::CreateSamplePicture(0, 10), nullptr);
  EXPECT_EQ(ZEKCFGetLiveObjectCount(), before);
}

}  // namespace
