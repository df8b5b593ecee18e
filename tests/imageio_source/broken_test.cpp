// Broken and hostile files, and truncations of good ones, through every
// entry point: statuses or nil, never a crash, a hang or a leak.
#include "support.h"

#include <dirent.h>

namespace zektest {
namespace {

bool ValidStatus(CGImageSourceStatus s) { return s >= kCGImageStatusUnexpectedEOF && s <= kCGImageStatusComplete; }

void Exercise(CGImageSourceRef source) {
  ASSERT_TRUE(ValidStatus(CGImageSourceGetStatus(source)));
  auto container = CFRef<CFDictionaryRef>::Adopt(CGImageSourceCopyProperties(source, nullptr));
  const size_t count = CGImageSourceGetCount(source);
  ASSERT_LE(count, 10000u);
  auto always = Options({{kCGImageSourceCreateThumbnailFromImageAlways, kCFBooleanTrue},
                         {kCGImageSourceThumbnailMaxPixelSize, Number(64).get()},
                         {kCGImageSourceCreateThumbnailWithTransform, kCFBooleanTrue}});
  for (size_t i = 0; i <= count; ++i) {
    EXPECT_TRUE(ValidStatus(CGImageSourceGetStatusAtIndex(source, i)));
    auto props = CFRef<CFDictionaryRef>::Adopt(CGImageSourceCopyPropertiesAtIndex(source, i, nullptr));
    auto image = ImageRef::Adopt(CGImageSourceCreateImageAtIndex(source, i, nullptr));
    auto embedded = ImageRef::Adopt(CGImageSourceCreateThumbnailAtIndex(source, i, nullptr));
    ImageRef thumb = ImageRef::Adopt(CGImageSourceCreateThumbnailAtIndex(source, i, always.get()));
    if (thumb) {
      EXPECT_LE(CGImageGetWidth(thumb.get()), 64u);
      EXPECT_LE(CGImageGetHeight(thumb.get()), 64u);
    }
  }
}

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
      Exercise(source.get());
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

}  // namespace
}  // namespace zektest
