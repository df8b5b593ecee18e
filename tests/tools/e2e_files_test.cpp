// Which files zekhost reads and writes: folders walked with -r, output
// templates, one image of a multi-image file, standard input and output.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "gif_fixture.h"

namespace {

namespace fs = std::filesystem;

// Every regular file below `dir`, relative to it.
std::set<std::string> FilesBelow(const std::string& dir) {
  std::set<std::string> files;
  std::error_code ec;
  // The error_code forms do not throw for a folder that does not exist; the loop is skipped and
  // the set stays empty. The cases that expect no output rely on this.
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_regular_file()) files.insert(fs::relative(it->path(), dir).string());
  }
  return files;
}

// photos/a.jpg, photos/.hidden.jpg, photos/notes.txt, photos/trip/b.JPG,
// photos/trip/c.png, photos/trip/deep/d.jpg
std::string MakePhotoTree(const std::string& name) {
  // The tree sits one level inside the temporary folder, which leaves room for an output folder
  // beside it.
  const std::string root = e2e::TempDir(name) + "/photos";
  fs::create_directories(root + "/trip/deep");
  for (const char* file : {"a.jpg", ".hidden.jpg", "trip/b.JPG", "trip/c.png", "trip/deep/d.jpg"}) {
    // The type is forced to JPEG whatever the name says, so c.png holds JPEG data. EXPECT is used
    // because ASSERT needs a function returning void.
    EXPECT_EQ(e2e::Zekhost({"sample", root + "/" + file, "--size", "32x24", "--type", "jpeg"}).exit_code, 0) << file;
  }
  std::ofstream(root + "/notes.txt") << "not a picture\n";
  return root;
}

TEST(Recursion, WalksFoldersKeepingTheirStructure) {
  // What the expected sets say together: the walk leaves out .hidden.jpg, an extension matches in
  // either case and with or without its dot, and outputs get a lower-case .jpg, so trip/b.JPG
  // becomes trip/b.jpg. Exit code 1 goes with an input that failed, 2 with a command line that was
  // refused.
  const struct {
    const char* name;
    std::vector<std::string> args;  // after "thumb", with PHOTOS and OUT as placeholders
    int exit_code;
    std::set<std::string> written;  // below OUT
    const char* err;                // a part of stderr, "" for none
  } cases[] = {
      {"jpg only, any case", {"-r", "PHOTOS", "--ext", "jpg", "-o", "OUT"}, 0,
       {"a.jpg", "trip/b.jpg", "trip/deep/d.jpg"}, ""},
      {"two extensions", {"-r", "PHOTOS", "--ext", "png,.jpg", "-o", "OUT"}, 0,
       {"a.jpg", "trip/b.jpg", "trip/c.jpg", "trip/deep/d.jpg"}, ""},
      {"every file: the text one fails, the rest are made", {"-r", "PHOTOS", "-o", "OUT"}, 1,
       {"a.jpg", "trip/b.jpg", "trip/c.jpg", "trip/deep/d.jpg"}, "notes.txt: not a format zekhost can read"},
      {"several workers, one report", {"-r", "PHOTOS", "--ext", "jpg", "-o", "OUT", "-j", "3"}, 0,
       {"a.jpg", "trip/b.jpg", "trip/deep/d.jpg"}, ""},
      {"a folder without -r", {"PHOTOS", "-o", "OUT"}, 1, {}, "Is a directory"},
      {"--ext without -r", {"PHOTOS/a.jpg", "--ext", "jpg", "-o", "OUT"}, 2, {}, "--ext picks the files"},
      {"an empty extension", {"-r", "PHOTOS", "--ext", "jpg,", "-o", "OUT"}, 2, {}, "--ext needs extensions"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new tree for each case, so files written by one cannot count for the next.
    const std::string photos = MakePhotoTree("recursion-" + std::to_string(++n));
    const std::string out = fs::path(photos).parent_path().string() + "/thumbs";
    std::vector<std::string> args = {"thumb"};
    for (const auto& a : c.args) {
      // OUT must match whole, while PHOTOS is a prefix: its six letters are replaced and the rest
      // is kept, so PHOTOS/a.jpg becomes the tree's path plus /a.jpg.
      args.push_back(a == "OUT" ? out : a.rfind("PHOTOS", 0) == 0 ? photos + a.substr(6) : a);
    }
    e2e::Run r = e2e::Zekhost(args);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    EXPECT_EQ(FilesBelow(out), c.written);
    if (*c.err) {
      EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    } else {
      EXPECT_EQ(r.err, "");
    }
  }
}

// The output folder inside the walked one: its files are never inputs,
// on the first run nor on the next.
TEST(Recursion, NeverWalksIntoTheOutputFolder) {
  const std::string photos = MakePhotoTree("recursion-inside");
  const std::string out = photos + "/thumbs";
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    // --force lets the second run replace the files of the first.
    e2e::Run r = e2e::Zekhost({"thumb", "-r", photos, "--ext", "jpg", "-o", out, "--force"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // The count is the real check on the second run: with thumbs/ walked as well, its three files
    // would be inputs too and the total would be 6.
    EXPECT_EQ(r.out, "3 of 3 files written to " + out + "\n");
    EXPECT_EQ(FilesBelow(out), (std::set<std::string>{"a.jpg", "trip/b.jpg", "trip/deep/d.jpg"}));
  }
  // Three photos and their three thumbnails make six rows, in path order, with thumbs/ before
  // trip/.
  e2e::Run info = e2e::Zekhost({"info", "-r", photos, "--ext", "jpg", "-t", "PixelWidth", "--csv"});
  EXPECT_EQ(info.exit_code, 0) << info.err;
  EXPECT_EQ(info.out, "file,PixelWidth\r\n" + photos + "/a.jpg,32\r\n" + photos + "/thumbs/a.jpg,32\r\n" + photos +
                          "/thumbs/trip/b.jpg,32\r\n" + photos + "/thumbs/trip/deep/d.jpg,32\r\n" + photos +
                          "/trip/b.JPG,32\r\n" + photos + "/trip/deep/d.jpg,32\r\n")
      << "info writes nothing, so it walks every folder";
}

TEST(OutputTemplates, NameEachOutput) {
  const std::string dir = e2e::TempDir("templates");
  fs::create_directories(dir + "/in/other");
  // The file a2 shares its stem with a, which sets up both the clash and the template that avoids
  // it.
  const std::string a = dir + "/in/a.jpg", b = dir + "/in/b.png", a2 = dir + "/in/other/a.jpg";
  ASSERT_EQ(e2e::Zekhost({"sample", a, "--size", "32x24"}).exit_code, 0);
  ASSERT_EQ(e2e::Zekhost({"sample", b, "--size", "32x24"}).exit_code, 0);
  ASSERT_EQ(e2e::Zekhost({"sample", a2, "--size", "32x24"}).exit_code, 0);
  // For a.jpg as the first input, out/%i-%s.%e.png expands to out/1-a.jpg.png, so the index counts
  // from 1. With %d the input's absolute folder is appended to "out", and the expected names are
  // therefore that path without its leading slash. A clash costs the later input and gives 1; an
  // unknown code refuses the whole command with 2 and nothing is written.
  const struct {
    const char* name;
    std::string pattern;  // below dir
    std::vector<std::string> inputs;
    int exit_code;
    std::set<std::string> written;  // below dir/out
    const char* err;
  } cases[] = {
      {"stem and a size", "out/%s_256.jpg", {a, b}, 0, {"a_256.jpg", "b_256.jpg"}, ""},
      {"extension and index", "out/%i-%s.%e.png", {a, b}, 0, {"1-a.jpg.png", "2-b.png.png"}, ""},
      {"a literal percent", "out/100%%_%s.jpg", {a, b}, 0, {"100%_a.jpg", "100%_b.jpg"}, ""},
      {"the folder keeps same stems apart", "out%d/%s.jpg", {a, a2}, 0,
       {(fs::path(dir).relative_path() / "in/a.jpg").string(), (fs::path(dir).relative_path() / "in/other/a.jpg").string()}, ""},
      {"names that clash: the later fails", "out/%s.jpg", {a, a2}, 1, {"a.jpg"}, "is also the output of"},
      {"an unknown code", "out/%q.jpg", {a}, 2, {}, "%q names nothing"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one output folder, so it is emptied first; FilesBelow would otherwise report
    // files of earlier cases.
    fs::remove_all(dir + "/out");
    std::vector<std::string> args = {"thumb"};
    args.insert(args.end(), c.inputs.begin(), c.inputs.end());
    args.insert(args.end(), {"-o", dir + "/" + c.pattern, "--size", "16"});
    // Workers are given the expanded names.
    if (++n >= 3) args.insert(args.end(), {"-j", "2"});
    e2e::Run r = e2e::Zekhost(args);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    EXPECT_EQ(FilesBelow(dir + "/out"), c.written);
    if (*c.err) {
      EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    } else {
      EXPECT_EQ(r.err, "");
    }
  }
}

// One image of a multi-image file: frame N of the GIF shows 0.1 * (N + 1) s.
TEST(Pages, OneImageOfAMultiImageFile) {
  const std::string dir = e2e::TempDir("pages");
  const std::string gif = dir + "/anim.gif";
  ASSERT_TRUE(e2e::WriteAnimatedGif(gif, 4, true));
  // A file whose literal name looks like a page is that file (its one frame
  // shows 0.1 s, where frame 1 of anim.gif shows 0.2 s).
  const std::string literal = dir + "/anim.gif[1]";
  ASSERT_TRUE(e2e::WriteAnimatedGif(literal, 1, true));
  // A page shows up in the file column as FILE[N] even when it was chosen with --page. A page that
  // does not exist still leaves the CSV header on stdout, with exit code 1; naming a page in both
  // ways is refused with 2.
  const struct {
    const char* name;
    std::vector<std::string> args;
    int exit_code;
    std::string out;
    const char* err;
  } cases[] = {
      {"FILE[N]", {"info", "-t", "DelayTime", "--csv", gif + "[2]"}, 0, "file,DelayTime\r\n" + gif + "[2],0.3\r\n", ""},
      {"--page N", {"info", "-t", "DelayTime", "--csv", "--page", "1", gif}, 0, "file,DelayTime\r\n" + gif + "[1],0.2\r\n", ""},
      {"a literal name first", {"info", "-t", "DelayTime", "--csv", literal}, 0, "file,DelayTime\r\n" + literal + ",0.1\r\n", ""},
      {"no such image", {"info", "-t", "DelayTime", "--csv", gif + "[4]"}, 1, "file,DelayTime\r\n",
       "has no image 4 (it holds 4 images, counted from 0)"},
      {"both ways at once", {"info", "--page", "1", gif + "[2]"}, 2, "", "--page does not go with it"},
      {"convert takes that one image", {"convert", gif + "[3]", dir + "/frame3.gif"}, 0,
       "wrote " + dir + "/frame3.gif (1 image, com.compuserve.gif)\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    e2e::Run r = e2e::Zekhost(c.args);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    EXPECT_EQ(r.out, c.out);
    if (*c.err) {
      EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    } else {
      EXPECT_EQ(r.err, "");
    }
  }
  // Reads the converted frame back: frame 3 shows 0.1 * 4 = 0.4 s, so the right image was taken
  // and its delay came with it.
  e2e::Run frame = e2e::Zekhost({"info", "-t", "DelayTime", "--csv", dir + "/frame3.gif"});
  EXPECT_EQ(frame.out, "file,DelayTime\r\n" + dir + "/frame3.gif,0.4\r\n");
  e2e::Run json = e2e::Zekhost({"info", "--json", gif + "[2]"});
  // The count remains that of the whole file, 4, although one page is shown.
  EXPECT_NE(json.out.find("\"count\": 4,\n    \"page\": 2,"), std::string::npos) << json.out;
}

// "-" reads standard input and writes standard output.
TEST(Streams, StandardInputAndOutput) {
  const std::string dir = e2e::TempDir("streams");
  const std::string photo = dir + "/photo.jpg", text = dir + "/notes.txt";
  ASSERT_EQ(e2e::Zekhost({"sample", photo, "--size", "64x48"}).exit_code, 0);
  std::ofstream(text) << "not a picture\n";
  // stdin_path is the file fed to standard input, with /dev/null where the case should not need
  // it. Where out_starts is empty and width is 0, stdout has to be empty, which is how the failing
  // cases show that no bytes were sent before the error.
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string stdin_path;
    int exit_code;
    const char* out_starts;  // the first bytes of stdout
    int width, height;       // of the image on stdout, 0 for none
    const char* err;
  } cases[] = {
      {"info of standard input", {"info", "-t", "Model", "--csv", "-"}, photo, 0, "file,Model\r\n-,Sample One\r\n", 0, 0, ""},
      {"a thumbnail from and to the streams", {"thumb", "-", "-", "--type", "png", "--size", "32"}, photo, 0,
       "\x89PNG", 32, 24, ""},
      {"a conversion to standard output", {"convert", photo, "-o", "-", "--type", "png"}, "/dev/null", 0, "\x89PNG", 64,
       48, ""},
      {"standard input that is no picture", {"info", "-"}, text, 1, "", 0, 0, "-: not a format zekhost can read"},
      {"standard output without a type", {"thumb", photo, "-"}, "/dev/null", 2, "", 0, 0, "needs --type"},
      {"standard input twice", {"info", "-", "-"}, photo, 2, "", 0, 0, "only once"},
      {"several files to standard output", {"thumb", photo, photo, "-o", "-", "--type", "png"}, "/dev/null", 2, "", 0, 0,
       "takes one FILE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    e2e::Run r = e2e::Finish(e2e::StartZekhost(c.args, {}, c.stdin_path));
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    // A prefix test, enough for binary output. An empty prefix matches anything, so the branch
    // below checks for silence separately.
    EXPECT_EQ(r.out.rfind(c.out_starts, 0), 0u) << r.out.substr(0, 64);
    if (c.width) {
      // The size is read from the bytes on stdout: the 64x48 photo limited to 32 becomes 32x24,
      // and the plain conversion keeps 64x48.
      EXPECT_EQ(e2e::HeaderSize(r.out), std::make_pair(c.width, c.height));
    } else if (!*c.out_starts) {
      EXPECT_EQ(r.out, "");
    }
    if (*c.err) {
      EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    } else {
      EXPECT_EQ(r.err, "");
    }
  }
}

}  // namespace
