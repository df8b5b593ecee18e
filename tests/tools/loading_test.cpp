// zekhost on an installed-like tree nobody may write to, run by a user who
// can only read it: the plugin loads without writing next to itself.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "e2e_support.h"
#include "measured_run.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

// Counts folders as well as files and adds to `*count`, so the caller must start it at zero.
void CountFiles(const fs::path& dir, size_t* count) {
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    (void)entry;
    ++*count;
  }
}

TEST(LoadingTest, ZekhostRunsFromAReadOnlyTreeAsAnUnprivilegedUser) {
  const fs::path root = TempDir("read-only-tree");
  const fs::path build = root / "build";
  fs::create_directories(build / "tools");
  fs::copy_file(ZEK_BUILD_DIR "/tools/zekhost", build / "tools" / "zekhost");
  fs::copy(ZEK_BUILD_DIR "/plugin", build / "plugin", fs::copy_options::recursive);
  fs::copy(ZEK_BUILD_DIR "/system", build / "system", fs::copy_options::recursive);
  const fs::path work = TempDir("read-only-tree-work");
  fs::permissions(work, fs::perms::all);  // the unprivileged user writes its outputs here
  const std::string picture = (work / "sample.jpg").string();
  // Made with the default options, before the restricted runs, which only need to read it.
  ASSERT_EQ(RunMeasured({"sample", picture, "--size", "320x200"}).exit_code, 0);
  fs::permissions(picture, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  // Must follow the copying, which needs a writable tree. `work` is a separate folder and stays
  // open for the thumbnail.
  ASSERT_EQ(std::system(("chmod -R a-w " + root.string()).c_str()), 0);
  size_t files_before = 0;
  CountFiles(root, &files_before);

  MeasuredOptions as_nobody;
  // Runs the copied program, not the one in the build tree, so that the read-only tree is what
  // gets tested.
  as_nobody.executable = (build / "tools" / "zekhost").string();
  as_nobody.as_nobody = true;
  MeasuredRun info = RunMeasured({"info", picture}, as_nobody);
  EXPECT_EQ(info.exit_code, 0) << info.err;
  MeasuredRun thumb = RunMeasured({"thumb", picture, (work / "thumb.png").string(), "--size", "64"}, as_nobody);
  EXPECT_EQ(thumb.exit_code, 0) << thumb.err;
  EXPECT_TRUE(fs::is_regular_file(work / "thumb.png"));

  size_t files_after = 0;
  CountFiles(root, &files_after);
  // Comparing totals shows entries added to the tree or removed from it, not files rewritten in
  // place.
  EXPECT_EQ(files_after, files_before) << "nothing is left in the tree";
  // Entries cannot be deleted from a folder without write permission by an ordinary user, so give
  // it back before remove_all.
  ASSERT_EQ(std::system(("chmod -R u+w " + root.string()).c_str()), 0);
  fs::remove_all(root);
  fs::remove_all(work);
}

}  // namespace
}  // namespace e2e
