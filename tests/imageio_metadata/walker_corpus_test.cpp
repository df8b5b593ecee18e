// The Exif walker's reading of the corpus's JPEG files against exiv2's
// reading of the whole file: the same properties, value for value.
#include "test_support.h"

#include <zek_test/corpus.h>

#include <algorithm>
#include <map>
#include <cstring>
#include <optional>

namespace zekio::meta::testing {
namespace {

namespace k = ::zekio::k;

TEST_F(MetadataTest, WalkerAgreesWithExiv2OnEveryCorpusJpeg) {
  ASSERT_TRUE(zektest::CorpusPresent()) << "no corpus at " << CorpusDir();
  size_t files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(CorpusDir())) {
    std::string ext = entry.path().extension().string();
    if (ext != ".jpg" && ext != ".jpeg" && ext != ".JPG") continue;
    SCOPED_TRACE(entry.path().string());
    const std::vector<uint8_t> jpeg = ReadBytes(entry.path());
    ExpectSameAsLibrary(jpeg);
    EXPECT_EQ(CopyExifThumbnail(jpeg, &kJPEGFormat, 0), CopyExifThumbnailThroughLibrary(jpeg, &kJPEGFormat, 0));
    ++files;
  }
  EXPECT_GT(files, 20u);
}

}  // namespace
}  // namespace zekio::meta::testing
