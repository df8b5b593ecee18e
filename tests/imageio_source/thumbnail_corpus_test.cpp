// A camera JPEG's embedded Exif thumbnail against a made one.
#include "support.h"

namespace zektest {
namespace {

using ThumbnailCorpusTest = SourceTest;

TEST_F(ThumbnailCorpusTest, EmbeddedThumbnailUnlessAlways) {
  // 640x480 with a 160x120 Exif thumbnail.
  auto source = SourceFromBytes(ReadFileBytes(CorpusFile("jpeg/nikon_coolpix_p6000_gps.jpg")));
  ExpectEmbeddedThumbnailUnlessAlways(source.get());
}

}  // namespace
}  // namespace zektest
