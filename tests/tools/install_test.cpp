// `cmake --install` into a temporary prefix: the tree is moved elsewhere,
// made read-only, and run by a user who can only read it, from another
// folder. Nothing in it may point back at the build tree.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "measured_run.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

// Runs a shell command; its exit status and what it printed (both streams).
int Shell(const std::string& command, std::string* output) {
  const std::string log = TempDir("install-shell") + "/log";
  int status = std::system((command + " >" + log + " 2>&1").c_str());
  *output = ReadFile(log);
  return status;
}

std::vector<fs::path> FilesUnder(const fs::path& dir) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  return files;
}

TEST(InstallTest, InstalledTreeRunsMovedReadOnlyAndAsAnUnprivilegedUser) {
  const fs::path root = TempDir("install");
  const fs::path prefix = root / "prefix";
  std::string log;
  ASSERT_EQ(Shell(std::string("'" ZEK_CMAKE_COMMAND "' --install '" ZEK_BUILD_DIR "' --prefix '") + prefix.string() + "'",
                  &log),
            0)
      << log;
  // Relocatable: it runs from wherever the tree is moved.
  const fs::path moved = root / "moved";
  fs::rename(prefix, moved);
  const fs::path zekhost = moved / "bin" / "zekhost";
  ASSERT_TRUE(fs::is_regular_file(zekhost));
  ASSERT_TRUE(fs::is_regular_file(moved / "lib/zek/plugin/ZEKImageIO.bundle/Contents/Info.plist"));

  // Every library path an installed ELF carries is $ORIGIN-relative.
  size_t elf_files = 0;
  for (const fs::path& file : FilesUnder(moved)) {
    if (file.filename() == "Info.plist") continue;
    ++elf_files;
    std::string dynamic;
    ASSERT_EQ(Shell("readelf -d '" + file.string() + "'", &dynamic), 0) << dynamic;
    EXPECT_EQ(dynamic.find(ZEK_BUILD_DIR), std::string::npos) << file << " names the build tree:\n" << dynamic;
    EXPECT_NE(dynamic.find("$ORIGIN"), std::string::npos) << file << " has no $ORIGIN search path:\n" << dynamic;
  }
  // zekhost, the runtime, the bundle's module, six frameworks and three legacy twins.
  EXPECT_EQ(elf_files, 12u);

  const fs::path work = TempDir("install-work");
  fs::permissions(work, fs::perms::all);  // the unprivileged user writes its outputs here
  ASSERT_EQ(RunMeasured({"sample", (work / "photo.jpg").string(), "--size", "320x200"}).exit_code, 0);
  fs::permissions(work / "photo.jpg", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  ASSERT_EQ(std::system(("chmod -R a-w '" + moved.string() + "'").c_str()), 0);
  const size_t files_before = FilesUnder(moved).size();

  MeasuredOptions as_user;
  as_user.executable = zekhost.string();
  as_user.as_nobody = true;
  as_user.working_dir = work.string();  // relative paths are this folder's
  as_user.capture_out = true;
  struct Case {
    std::vector<std::string> args;
    std::string printed;  // a part of stdout
  } cases[] = {
      {{"info", "photo.jpg"}, "Make: \"ZEK Optics\""},
      {{"--system", "legacy", "info", "photo.jpg"}, "type: \"public.jpeg\""},
      {{"thumb", "photo.jpg", "small.png", "--size", "64"}, "wrote small.png (64x"},
  };
  for (const Case& c : cases) {
    MeasuredRun run = RunMeasured(c.args, as_user);
    EXPECT_EQ(run.exit_code, 0) << c.args[0] << ": " << run.err;
    EXPECT_NE(run.out.find(c.printed), std::string::npos) << c.args[0] << " printed:\n" << run.out;
  }
  EXPECT_TRUE(fs::is_regular_file(work / "small.png"));
  EXPECT_EQ(FilesUnder(moved).size(), files_before) << "nothing is written into the installed tree";
  ASSERT_EQ(std::system(("chmod -R u+w '" + root.string() + "'").c_str()), 0);
}

}  // namespace
}  // namespace e2e
