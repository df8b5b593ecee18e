// CFURL <-> FSRef: file URLs of existing items only.
#include <CoreServices/CoreServices.h>
#include <ZEK/CFRef.h>

#include <sys/stat.h>

#include <cstring>
#include <string>

#include "temp_folder.h"
#include <zek_test/leak_checked_test.h>

using zektest::LeakCheckedTest;

namespace {

using zek::CFRef;

// Converts between CFURL and FSRef in both directions, using items in a temporary folder.
// UrlForPath and PathOfUrl go between raw path bytes and URLs, so results are compared as file
// system paths and not as escaped URL text. CFRef holds the created URLs and releases them.
class UrlFSRefTest : public LeakCheckedTest {
 protected:
  CFRef<CFURLRef> UrlForPath(const std::string& path, bool is_directory) {
    return CFRef<CFURLRef>::Adopt(CFURLCreateFromFileSystemRepresentation(
        nullptr, reinterpret_cast<const UInt8*>(path.c_str()), static_cast<CFIndex>(path.size()), is_directory));
  }
  std::string PathOfUrl(CFURLRef url) {
    UInt8 buffer[4096];
    if (!CFURLGetFileSystemRepresentation(url, true, buffer, sizeof buffer)) return "<none>";
    return reinterpret_cast<const char*>(buffer);
  }
  TempFolder folder_;
};

TEST_F(UrlFSRefTest, ExistingFileRoundTrips) {
  // Mixes a two-byte UTF-8 character, a space and a byte that is never valid UTF-8, so the name
  // survives only if its bytes are escaped and restored exactly.
  const std::string file = folder_.Touch("na\xC3\xAFve \xFF.gif");
  auto url = UrlForPath(file, false);
  ASSERT_TRUE(url);
  FSRef ref;
  ASSERT_TRUE(CFURLGetFSRef(url.get(), &ref));
  EXPECT_EQ(PathOf(ref), file);

  auto back = CFRef<CFURLRef>::Adopt(CFURLCreateFromFSRef(nullptr, &ref));
  ASSERT_TRUE(back);
  EXPECT_EQ(PathOfUrl(back.get()), file);
  EXPECT_FALSE(CFURLHasDirectoryPath(back.get()));
}

TEST_F(UrlFSRefTest, FolderURLIsADirectoryURL) {
  FSRef ref;
  ASSERT_EQ(MakeRef(folder_.path(), ref), noErr);
  auto url = CFRef<CFURLRef>::Adopt(CFURLCreateFromFSRef(nullptr, &ref));
  ASSERT_TRUE(url);
  // Nothing here says that the item is a folder, so the conversion has to find that out from the
  // ref.
  EXPECT_TRUE(CFURLHasDirectoryPath(url.get()));
}

TEST_F(UrlFSRefTest, MissingItemsOtherSchemesAndBadRefsFail) {
  FSRef ref;
  auto missing = UrlForPath(folder_.Child("not-yet.jpg"), false);
  // A URL can be built for a path that does not exist, but a ref needs an existing item.
  EXPECT_FALSE(CFURLGetFSRef(missing.get(), &ref));
  auto web = CFRef<CFURLRef>::Adopt(CFURLCreateWithString(nullptr, CFSTR("http://example.invalid/a.jpg"), nullptr));
  ASSERT_TRUE(web);
  EXPECT_FALSE(CFURLGetFSRef(web.get(), &ref));
  EXPECT_FALSE(CFURLGetFSRef(nullptr, &ref));

  FSRef zero{};
  // Compared as raw pointers: a null result leaves nothing to release.
  EXPECT_EQ(CFURLCreateFromFSRef(nullptr, &zero), nullptr);
  EXPECT_EQ(CFURLCreateFromFSRef(nullptr, nullptr), nullptr);
}

}  // namespace
