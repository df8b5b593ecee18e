// A camera JPEG's embedded Exif thumbnail against a made one.
#include "support.h"

namespace zektest {
namespace {

using ThumbnailCorpusTest = SourceTest;

TEST_F(ThumbnailCorpusTest, EmbeddedThumbnailUnlessAlways) {
  // 640x480 with a 160x120 Exif thumbnail.
  auto source = SourceFromBytes(ReadFileBytes(CorpusFile("jpeg/nikon_coolpix_p6000_gps.jpg")));
  ImageRef embedded = ImageRef::Adopt(CGImageSourceCreateThumbnailAtIndex(source.get(), 0, nullptr));
  ASSERT_TRUE(embedded);
  EXPECT_EQ(CGImageGetWidth(embedded.get()), 160u);
  auto always = Options({{kCGImageSourceCreateThumbnailFromImageAlways, kCFBooleanTrue},
                         {kCGImageSourceThumbnailMaxPixelSize, Number(320).get()}});
  ImageRef made = ImageRef::Adopt(CGImageSourceCreateThumbnailAtIndex(source.get(), 0, always.get()));
  ASSERT_TRUE(made);
  EXPECT_EQ(CGImageGetWidth(made.get()), 320u);
  EXPECT_EQ(CGImageGetHeight(made.get()), 240u);
}

}  // namespace
}  // namespace zektest
