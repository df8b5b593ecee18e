// The programs of examples/, run as a user runs them: `zekhost run` in a
// fresh folder, inputs made there first (`zekhost sample` or by the script
// itself), stdout and the exit status checked, and the leak check of
// zekhost on (ZEKHOST_CHECK_LEAKS=1: a live host or CoreFoundation object at
// the end makes it exit 3).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

struct Result {
  int status = -1;
  std::string out, err;
};

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

class BasicExample : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::temp_directory_path() / ("zek-basic-" + std::string(info->name()) + "-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // zekhost WORDS... run in the test's folder.
  // `env`: one more NAME=value for zekhost.
  Result Zekhost(const std::vector<std::string>& words, const std::string& env = "") {
    std::string cmd = "cd " + Quote(dir_.string()) + " && " + (env.empty() ? "" : "env " + Quote(env) + " ") +
                      "ZEKHOST_CHECK_LEAKS=1 " + Quote(ZEK_BUILD_DIR "/tools/zekhost");
    for (const auto& w : words) cmd += " " + Quote(w);
    cmd += " >" + Quote((dir_ / ".out").string()) + " 2>" + Quote((dir_ / ".err").string());
    int raw = std::system(cmd.c_str());
    Result r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = Slurp(dir_ / ".out");
    r.err = Slurp(dir_ / ".err");
    return r;
  }
  Result Example(const std::string& script, const std::vector<std::string>& args = {}, const std::string& env = "") {
    std::vector<std::string> words{"run", std::string(ZEK_SOURCE_DIR "/examples/") + script};
    words.insert(words.end(), args.begin(), args.end());
    return Zekhost(words, env);
  }
  void Photo() {
    Result made = Zekhost({"sample", "photo.jpg", "--size", "320x200"});
    ASSERT_EQ(made.status, 0) << made.err;
  }

  fs::path dir_;
};

TEST_F(BasicExample, ExifDateIsTheTypicalRequest) {
  Photo();
  Result r = Example("exif_date.bas", {"photo.jpg"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "2024:05:18 19:42:07\n");
  EXPECT_EQ(r.err, "");
}

TEST_F(BasicExample, BatchThumbnailsWritesThumbnailsAndATable) {
  Result r = Example("batch_thumbnails.bas", {"shots"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "file          taken                camera\n"
            "harbour.jpg   2023:07:14 08:15:00  ZEK Optics Sample One\n"
            "market.jpg    2024:01:02 12:30:45  Harbour Cameras HC-2\n"
            "summit.jpg    2024:09:30 17:05:10  ZEK Optics Sample Two\n"
            "thumbnails: 64x48\n");
  for (const char* name : {"harbour.jpg", "market.jpg", "summit.jpg"}) {
    std::string thumb = Slurp(dir_ / "shots" / "thumbs" / name);
    ASSERT_GE(thumb.size(), 3u) << name;
    EXPECT_EQ(thumb.substr(0, 3), "\xFF\xD8\xFF") << name;
  }
}

TEST_F(BasicExample, AnimatedGifHasItsFramesAndLoopCount) {
  Result r = Example("animated_gif.bas", {"moving.gif"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "moving.gif: com.compuserve.gif, 6 frames, loop count 3\ndelay of each frame: 0.10 s\n");
  std::string gif = Slurp(dir_ / "moving.gif");
  EXPECT_EQ(gif.substr(0, 6), "GIF89a");
  EXPECT_NE(gif.find("NETSCAPE2.0"), std::string::npos);
}

TEST_F(BasicExample, FinalizeOnWorkerCountsTheHostsTurns) {
  Photo();
  // LeakSanitizer's own exit scan crashes on the dispatch worker's dynamic
  // TLS once the private copy of the plugin is unmapped (`zekhost convert
  // --background` does the same), so it is off for this run only; both leak
  // ledgers are still checked by zekhost, and ASan's other checks stay on.
  Result r = Example("finalize_on_worker.bas", {"photo.jpg", "photo.png"}, "LSAN_OPTIONS=detect_leaks=0");
  EXPECT_EQ(r.status, 0) << r.err;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r.out, m, std::regex("^written: photo\\.png\nthe host got control ([0-9]+) times while the worker encoded\n")))
      << r.out;
  EXPECT_EQ(Slurp(dir_ / "photo.png").substr(1, 3), "PNG");
}

TEST_F(BasicExample, IncrementalFeedsTheFileInPieces) {
  Photo();
  Result r = Example("incremental.bas", {"photo.jpg"});
  EXPECT_EQ(r.status, 0) << r.err;
  auto size = fs::file_size(dir_ / "photo.jpg");
  EXPECT_EQ(r.out.substr(0, 29), "4096 bytes: reading the heade") << r.out;
  EXPECT_NE(r.out.find(std::to_string(size) + " bytes: complete\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("type public.jpeg, 1 image, " + std::to_string(size) + " of " + std::to_string(size) + " bytes\nsize 320x200\n"),
            std::string::npos)
      << r.out;
}

TEST_F(BasicExample, NilExceptionIsCaught) {
  Result r = Example("nil_exception.bas");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "CreateWithFile: invalid folderitem\n"
            "AddImageFromSource: source is nil\n"
            "the destination is still usable: True\n"
            "AddImage: image is nil (True)\n"
            "CreateWithURL: invalid URL\n");
}

// A script path relative to where the caller stands; a missing script.
TEST_F(BasicExample, ScriptPathsAreTheCallers) {
  std::ofstream(dir_ / "hello.bas") << "Print \"hello \" + Args(1)\n";
  Result r = Zekhost({"run", "hello.bas", "world"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "hello world\n");
  Result missing = Zekhost({"run", "absent.bas"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "zekhost: absent.bas: cannot read the script\n");
}

}  // namespace
