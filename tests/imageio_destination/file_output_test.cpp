// Writing to files: whole or not at all, never destroying what was there.
// Tests run as root, for whom a read-only folder is no obstacle, so the
// unwritable places are a folder that does not exist, a file standing where
// the folder should be, and a folder standing where the file should be.
#include "test_support.h"

#include <ImageIO/ZEKImageIOPrivate.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>

namespace zektest {
namespace {

// Writes images to real files in a temporary folder and checks both the file and everything else
// left in the folder. Most tests create a destination for a path, add the fixture's image,
// finalize, then compare the folder's exact set of names and the file's bytes with a separate
// encoding. The parameterized tests split creation from finalizing, because whether a file existed
// when the destination was made decides if it may be replaced. The umask and an environment
// variable are state of the whole process, so whatever changes them puts them back.
std::set<std::string> Listing(const std::string& folder) {
  std::set<std::string> names;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (dirent* e = ::readdir(dir)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") names.insert(name);
    }
    ::closedir(dir);
  }
  return names;
}

// Tries unlink first and recurses only when that fails, as it does for a folder. Links are thus
// removed and not followed. The folder itself goes last, since rmdir needs it empty.
void RemoveAll(const std::string& folder) {
  for (const std::string& name : Listing(folder)) {
    const std::string path = folder + "/" + name;
    if (::unlink(path.c_str()) != 0) RemoveAll(path);
  }
  ::rmdir(folder.c_str());
}

class FileOutput : public LeakCheckedTest {
 protected:
  void SetUp() override {
    LeakCheckedTest::SetUp();
    folder_ = TempFolder();
    image_ = MakeImage(16, 16, {"rgb8", 8, false, kCGImageAlphaNone}, OpaquePattern);
  }
  void TearDown() override {
    // Dropped before the base TearDown runs; as a member it would otherwise live until the fixture
    // is destroyed.
    image_ = {};
    RemoveAll(folder_);
    LeakCheckedTest::TearDown();
  }
  // Returns false both when creation is refused and when finalize fails. The destination is
  // released on return, so a caller that lists the folder afterwards sees what remains once it is
  // gone.
  bool WriteTo(const std::string& path, CGImageRef image, const char* type = "public.png") {
    auto url = FileURL(path);
    auto d = CFRef<CGImageDestinationRef>::Adopt(CGImageDestinationCreateWithURL(url.get(), Str(type).get(), 1, nullptr));
    if (!d) return false;
    CGImageDestinationAddImage(d.get(), image, nullptr);
    return CGImageDestinationFinalize(d.get());
  }

  std::string folder_;
  CFRef<CGImageRef> image_;
};

TEST_F(FileOutput, WritesTheFileWholeAndNothingElse) {
  const std::string path = folder_ + "/out.png";
  ASSERT_TRUE(WriteTo(path, image_.get()));
  // Comparing the whole set, not just looking for the name, also catches a temporary file left
  // behind.
  EXPECT_EQ(Listing(folder_), std::set<std::string>{"out.png"});
  EXPECT_EQ(ReadFileBytes(path), Encode("public.png", {image_.get()}));
  struct stat st{};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The umask can be read only by setting it, so it is set to 0 and put back at once.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  // With a umask of 022, for example, a new file must have mode 0644.
  EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask);
}

// Unnamed temporary files where the file system has them, named ones where
// it has not (forced here through the environment): the same guarantees.
class FileCommit : public FileOutput, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    FileOutput::SetUp();
    // Set before the test body makes any destination, and only for the parameter true.
    if (GetParam()) ::setenv("ZEK_IMAGEIO_NAMED_TEMPORARY", "1", 1);
  }
  void TearDown() override {
    ::unsetenv("ZEK_IMAGEIO_NAMED_TEMPORARY");
    FileOutput::TearDown();
  }
  // The assertion leaves only this helper, not the calling test, and needs a function that returns
  // void.
  static void Put(const std::string& path, const char* text) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    std::fputs(text, f);
    std::fclose(f);
  }
  // Stops short of finalize so that a test can change the folder in between. Returns null when
  // creation is refused, which callers check.
  CFRef<CGImageDestinationRef> Destination(const std::string& path) {
    auto d = CFRef<CGImageDestinationRef>::Adopt(
        CGImageDestinationCreateWithURL(FileURL(path).get(), CFSTR("public.png"), 1, nullptr));
    if (d) CGImageDestinationAddImage(d.get(), image_.get(), nullptr);
    return d;
  }
};

TEST_P(FileCommit, AFileThatAppearedAfterTheDestinationWasMadeIsNeverReplaced) {
  const std::string path = folder_ + "/late.png";
  auto d = Destination(path);
  ASSERT_TRUE(d);
  // The file must appear after creation and before finalize; made earlier, it would be one that
  // may be replaced.
  Put(path, "someone else's");
  EXPECT_FALSE(CGImageDestinationFinalize(d.get()));
  EXPECT_EQ(ReadFileBytes(path), std::vector<uint8_t>({'s', 'o', 'm', 'e', 'o', 'n', 'e', ' ', 'e', 'l', 's', 'e',
                                                       '\'', 's'}));
  EXPECT_EQ(Listing(folder_), std::set<std::string>{"late.png"});
}

TEST_P(FileCommit, AFileThereWhenTheDestinationWasMadeIsReplacedAndKeepsItsMode) {
  const std::string path = folder_ + "/there.png";
  Put(path, "old");
  // 0640 differs from the 0644 a new file gets under the common umask 022, and chmod is not
  // affected by the umask.
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  auto d = Destination(path);
  ASSERT_TRUE(d);
  ASSERT_TRUE(CGImageDestinationFinalize(d.get()));
  EXPECT_EQ(ReadFileBytes(path), Encode("public.png", {image_.get()}));
  struct stat st{};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(Listing(folder_), std::set<std::string>{"there.png"});
}

TEST_P(FileCommit, NewFilesGetTheUmasksMode) {
  for (mode_t mask : {022, 077, 002}) {
    // The masks print in decimal, giving m18.png, m63.png and m2.png: distinct names, so every
    // write makes a new file.
    const std::string path = folder_ + "/m" + std::to_string(mask) + ".png";
    // The mask covers both creation and finalize, and is restored before the assertion so that a
    // failure cannot leave it set for later tests.
    const mode_t old = ::umask(mask);
    auto d = Destination(path);
    const bool ok = d && CGImageDestinationFinalize(d.get());
    ::umask(old);
    ASSERT_TRUE(ok);
    struct stat st{};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The expected modes are 0644, 0600 and 0664 in turn.
    EXPECT_EQ(st.st_mode & 07777, 0666u & ~mask);
  }
  EXPECT_EQ(Listing(folder_).size(), 3u);
}

// Bool() runs each FileCommit test twice, with false and then with true.
INSTANTIATE_TEST_SUITE_P(UnnamedAndNamed, FileCommit, ::testing::Bool());

// The decoy's name looks like a partial file, but no destination is writing it, so a cleanup that
// went by name alone would delete it.
TEST_F(FileOutput, TheSignalHandlersCleanupRemovesOnlyListedPartialFiles) {
  // Nothing is being written: the call removes nothing.
  const std::string other = folder_ + "/.x.png.zek-partial-abcdef";
  FILE* f = std::fopen(other.c_str(), "wb");
  ASSERT_TRUE(f);
  std::fclose(f);
  ZEKImageIORemovePartialFiles();
  EXPECT_EQ(Listing(folder_), std::set<std::string>{".x.png.zek-partial-abcdef"});
}

TEST_F(FileOutput, PercentEscapesInTheURLAreDecoded) {
  // %20 stands for a space and %23 for '#', which unescaped would begin a fragment and cut the
  // path short. The folder goes in as it is, so its path must not need escaping.
  const std::string url_text = "file://" + folder_ + "/photo%20%231.jpg";
  auto url = CFRef<CFURLRef>::Adopt(CFURLCreateWithString(nullptr, Str(url_text.c_str()).get(), nullptr));
  ASSERT_TRUE(url);
  auto d = CFRef<CGImageDestinationRef>::Adopt(CGImageDestinationCreateWithURL(url.get(), CFSTR("public.jpeg"), 1, nullptr));
  ASSERT_TRUE(d);
  CGImageDestinationAddImage(d.get(), image_.get(), nullptr);
  ASSERT_TRUE(CGImageDestinationFinalize(d.get()));
  EXPECT_EQ(Listing(folder_), std::set<std::string>{"photo #1.jpg"});
}

TEST_F(FileOutput, UnwritablePlacesFailAndLeaveNoFile) {
  ASSERT_EQ(::mkdir((folder_ + "/a_folder").c_str(), 0755), 0);
  FILE* f = std::fopen((folder_ + "/a_file").c_str(), "wb");
  ASSERT_TRUE(f);
  std::fclose(f);
  // Taken after both obstacles are in place, so any later difference comes from the attempted
  // write.
  const std::set<std::string> before = Listing(folder_);
  const std::string paths[] = {
      folder_ + "/missing/out.png",  // parent folder does not exist
      folder_ + "/a_file/out.png",   // a file where the folder should be
      folder_ + "/a_folder",         // a folder where the file should be
  };
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(WriteTo(path, image_.get()));
    EXPECT_EQ(Listing(folder_), before);
    EXPECT_TRUE(Listing(folder_ + "/a_folder").empty());
  }
}

TEST_F(FileOutput, AFailedFinalizeKeepsTheExistingFile) {
  const std::string path = folder_ + "/keep.gif";
  const std::vector<uint8_t> old_bytes = {'o', 'l', 'd'};
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_TRUE(f);
  std::fwrite(old_bytes.data(), 1, old_bytes.size(), f);
  std::fclose(f);
  // GIF cannot hold an image 70000 pixels wide: the encoder fails.
  auto too_wide = MakeImage(70000, 1, {"rgb8", 8, false, kCGImageAlphaNone}, OpaquePattern);
  EXPECT_FALSE(WriteTo(path, too_wide.get(), "com.compuserve.gif"));
  EXPECT_EQ(ReadFileBytes(path), old_bytes);
  EXPECT_EQ(Listing(folder_), std::set<std::string>{"keep.gif"});
  // A successful one replaces it.
  EXPECT_TRUE(WriteTo(path, image_.get(), "com.compuserve.gif"));
  EXPECT_NE(ReadFileBytes(path), old_bytes);
}

}  // namespace
}  // namespace zektest
