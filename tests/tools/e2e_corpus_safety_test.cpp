// The overwrite traps on copies of real files: every one is refused with
// exit 1 and leaves the originals byte for byte; --force replaces only what
// the user named, never an input.
#include <gtest/gtest.h>

#include <filesystem>

#include "e2e_support.h"

namespace {

namespace fs = std::filesystem;

TEST(CorpusOverwrite, TrapsLeaveRealFilesByteIdentical) {
  ASSERT_FALSE(e2e::CorpusDir().empty()) << "the corpus is missing";
  const char* originals[] = {
      "jpeg/canon_eos_rebel_t3i.jpg", "png/basn6a16_rgba_16bit.png", "tiff/multipage_3_palette.tiff",
      "gif/animated_5f_dispose_background.gif", "webp/lossy_alpha_vp8x.webp", "heif/apple_iphone11promax_gps.heic",
  };
  const std::string dir = e2e::TempDir("corpus-traps");
  std::vector<std::string> copies;
  std::map<std::string, std::string> bytes;
  for (const char* name : originals) {
    std::string copy = dir + "/" + fs::path(name).filename().string();
    fs::copy_file(e2e::CorpusDir() + "/" + name, copy);
    copies.push_back(copy);
    bytes[copy] = e2e::ReadFile(copy);
    ASSERT_FALSE(bytes[copy].empty()) << name;
  }
  auto expect_untouched = [&] {
    for (const auto& [path, content] : bytes) EXPECT_TRUE(e2e::ReadFile(path) == content) << path << " changed";
  };
  for (const char* force : {"", "--force"}) {
    SCOPED_TRACE(force);
    for (size_t i = 0; i < copies.size(); ++i) {
      const std::string& in = copies[i];
      const std::string ext = fs::path(in).extension().string();
      const std::string type = ext == ".heic" ? "jpeg" : ext.substr(1);
      std::vector<std::vector<std::string>> traps = {
          {"convert", in, in, "--type", type},
          {"thumb", in, in, "--type", type},
          {"thumb", in, "-o", dir, "--type", type},
          {"convert", in, "-o", dir, "--type", type},
      };
      for (auto args : traps) {
        if (*force) args.push_back(force);
        e2e::Run r = e2e::Zekhost(args);
        // .tiff inputs get .tif outputs and .heic inputs .jpg ones: new
        // files, not traps; every other case must be refused.
        bool new_name = (ext == ".tiff" || ext == ".heic") && args[2] == "-o";
        if (!new_name) {
          EXPECT_EQ(r.exit_code, 1) << args[0] << " " << in << " " << r.out;
          EXPECT_EQ(r.ErrLines().size(), 1u) << r.err;
        }
        expect_untouched();
      }
    }
    // One file's name onto another's: refused, or replaced when forced.
    e2e::Run r = e2e::Zekhost({"convert", copies[0], dir + "/victim.jpg", "--force"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string victim = e2e::ReadFile(dir + "/victim.jpg");
    r = e2e::Zekhost({"thumb", copies[1], dir + "/victim.jpg"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(e2e::ReadFile(dir + "/victim.jpg") == victim);
  }
}

}  // namespace
