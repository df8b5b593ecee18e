// zekhost never destroys a user's file: it refuses to write onto its inputs
// (by any name), replaces an existing file only with --force, commits
// without replacing a file that appeared meanwhile, gives new files
// 0666 minus the umask, and leaves no temporary file when interrupted.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <map>

#include "e2e_support.h"

namespace {

namespace fs = std::filesystem;

// The temporary stream is destroyed at the end of the statement, so the bytes are flushed and the
// file closed before a zekhost run that follows can look at it. An existing file is truncated.
void WriteText(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// The mask keeps the permission, set-id and sticky bits and drops the file type, so a regular
// file's 0100640 compares equal to 0640.
mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// Subfolders are listed by name too, and so are names with a leading dot, so a leftover temporary
// file shows up in a comparison with the expected set.
std::set<std::string> Listing(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// Runs `act` as soon as a file of `dir` whose name has `part` sees an event
// of `mask` while `started` runs; false (and `started` reaped) when the
// process ended first.
bool WhenEvent(const std::string& dir, const std::string& part, uint32_t mask, const e2e::Started& started,
               const std::function<void()>& act) {
  // Non-blocking, so that the loop below can also notice that the process has ended instead of
  // waiting forever for an event.
  int watch = inotify_init1(IN_NONBLOCK);
  if (watch < 0) return false;
  inotify_add_watch(watch, dir.c_str(), mask);
  // The records are read in place through a cast, hence the alignment. One read may return several
  // of them, which the inner loop walks.
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    ssize_t n = ::read(watch, buffer, sizeof buffer);
    for (ssize_t at = 0; n > 0 && at < n;) {
      auto* e = reinterpret_cast<inotify_event*>(buffer + at);
      // An event on the folder itself carries no name and has len 0, so it can never match.
      if (e->len && std::string(e->name).find(part) != std::string::npos) {
        // The process has not been reaped at this point, so its pid still belongs to it and `act`
        // may send it a signal. After a true result the caller still has to call Finish.
        act();
        ::close(watch);
        return true;
      }
      // Records vary in length: len counts the name with its padding, so the next one starts right
      // after both parts.
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
    }
    int status = 0;
    // Asked only when the read brought nothing, so events already fetched are handled before the
    // process is given up. A match here reaps the process, and a later Finish could no longer
    // learn its status.
    if (n <= 0 && waitpid(started.pid, &status, WNOHANG) == started.pid) break;
    if (n <= 0) ::usleep(200);
  }
  ::close(watch);
  return false;
}

// A folder with photo.jpg, other.jpg (different pictures) and photo.png.
class Overwrite : public ::testing::Test {
 protected:
  // The two samples have swapped sizes, 96x64 and 64x96, so a thumbnail's shape tells which of
  // them it was made from.
  void SetUp() override {
    dir_ = e2e::TempDir("overwrite");
    Make({"sample", dir_ + "/photo.jpg", "--size", "96x64"});
    Make({"sample", dir_ + "/other.jpg", "--size", "64x96"});
    Make({"convert", dir_ + "/photo.jpg", dir_ + "/photo.png"});
    // Taken last, to hold the bytes of all three pictures. A file that a test adds later is
    // compared only if the test enters it into before_ itself.
    for (const auto& name : Listing(dir_)) before_[name] = e2e::ReadFile(dir_ + "/" + name);
  }
  void Make(const std::vector<std::string>& args) {
    e2e::Run r = e2e::Zekhost(args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
  }
  // Every file of the fixture is as it was (and there is nothing new unless allowed).
  void ExpectUntouched(const std::set<std::string>& changed = {}) {
    // Compares just the names recorded in before_; new files are found by the tests that check
    // Listing. A deleted file reads as an empty string and so fails the comparison as well.
    for (const auto& [name, bytes] : before_) {
      if (changed.count(name)) continue;
      EXPECT_EQ(e2e::ReadFile(dir_ + "/" + name), bytes) << name << " was changed";
    }
  }
  std::string P(const std::string& name) const { return dir_ + "/" + name; }

  std::string dir_;
  std::map<std::string, std::string> before_;
};

// One command line whose output would land on something that is already there. Without --force
// each must exit 1 with `message` in its error output; with --force only those that name a file in
// `forced_replaces` may succeed.
struct Trap {
  const char* what;
  std::vector<std::string> args;  // "@" stands for the fixture's folder
  const char* message;            // in the error line
  const char* forced_replaces;    // the file --force lets it replace, or nullptr: refused even then
};

// All traps run first without --force, when nothing at all may change, and then again with it. The
// forced pass alters files, so it has to come second.
TEST_F(Overwrite, EveryTrapIsRefusedAndLeavesTheOriginals) {
  ASSERT_EQ(::symlink("photo.jpg", P("link.jpg").c_str()), 0);
  // A hard link shares the photo's data under a name that looks unrelated, so comparing paths as
  // text would not show that it is the input.
  ASSERT_EQ(::link(P("photo.jpg").c_str(), P("hard.jpg").c_str()), 0);
  // The copy in before_ makes ExpectUntouched check the photo through this second name too.
  before_["hard.jpg"] = before_["photo.jpg"];
  const Trap traps[] = {
      {"FILE OUT onto an existing file", {"thumb", "@/photo.jpg", "@/other.jpg"}, "@/other.jpg exists", "other.jpg"},
      {"FILE OUT onto itself", {"convert", "@/photo.jpg", "@/photo.jpg"}, "is the input @/photo.jpg", nullptr},
      {"through a symlink", {"thumb", "@/photo.jpg", "@/link.jpg"}, "is the input @/photo.jpg", nullptr},
      {"through a hard link", {"thumb", "@/photo.jpg", "@/hard.jpg"}, "is the input @/photo.jpg", nullptr},
      {"-o into the inputs' folder", {"thumb", "@/photo.jpg", "@/other.jpg", "-o", "@"}, "is the input", nullptr},
      {"-o onto another job's input",
       {"convert", "@/photo.png", "@/photo.jpg", "-o", "@", "--type", "jpeg"},
       "the output @/photo.jpg is the input @/photo.jpg",
       nullptr},
      {"-o onto an existing file", {"thumb", "@/photo.png", "-o", "@", "--type", "gif"}, "@/photo.gif exists",
       "photo.gif"},
      {"sample onto an existing file", {"sample", "@/other.jpg"}, "@/other.jpg exists", "other.jpg"},
  };
  // Plain text instead of a picture, so that after the forced run a changed content proves that
  // the file was really replaced.
  WriteText(P("photo.gif"), "not an image");
  before_["photo.gif"] = "not an image";
  auto resolve = [&](std::string text) {
    // Replaces every "@", starting over from the beginning each time; the folder's own path must
    // therefore contain none.
    for (size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, dir_);
    return text;
  };
  for (bool force : {false, true}) {
    for (const auto& trap : traps) {
      SCOPED_TRACE(std::string(trap.what) + (force ? " --force" : ""));
      std::vector<std::string> args;
      for (const auto& a : trap.args) args.push_back(resolve(a));
      if (force) args.push_back("--force");
      e2e::Run r = e2e::Zekhost(args);
      if (force && trap.forced_replaces) {
        EXPECT_EQ(r.exit_code, 0) << r.err;
        // Only the one named file may differ; the inputs and the other outputs must still hold
        // their recorded bytes.
        ExpectUntouched({trap.forced_replaces});
        // The replaced file becomes the new reference, because the traps after it are compared
        // with what is on disk now. For example other.jpg turns into a thumbnail in the first
        // forced trap and is replaced again by the last one.
        before_[trap.forced_replaces] = e2e::ReadFile(P(trap.forced_replaces));
        EXPECT_NE(before_[trap.forced_replaces], "not an image");
        continue;
      }
      // Reached with --force too, for the traps whose output is an input: force permits replacing
      // a file, not destroying a source.
      EXPECT_EQ(r.exit_code, 1) << r.out;
      EXPECT_NE(r.err.find(resolve(trap.message)), std::string::npos) << r.err;
      ExpectUntouched();
    }
  }
  EXPECT_EQ(fs::read_symlink(P("link.jpg")), "photo.jpg") << "the symlink itself stays";
  // The exact set of names also rules out leftover temporary files and outputs written under some
  // other name.
  EXPECT_EQ(Listing(dir_), (std::set<std::string>{"hard.jpg", "link.jpg", "other.jpg", "photo.gif", "photo.jpg",
                                                  "photo.png"}));
}

// The whole error output is compared, so there must be exactly one line. It gives the link as it
// was typed, not the file it leads to.
TEST_F(Overwrite, OneLineNamesBothPathsOfAnInputWrittenOnto) {
  ASSERT_EQ(::symlink("photo.jpg", P("link.jpg").c_str()), 0);
  e2e::Run r = e2e::Zekhost({"thumb", P("photo.jpg"), P("link.jpg"), "--force"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "zekhost: " + P("photo.jpg") + ": the output " + P("link.jpg") + " is the input " + P("photo.jpg") +
                       "; nothing written\n");
  ExpectUntouched();
}

// Both inputs are called x.jpg, so in one output folder they map to the same out/x.jpg. The run
// must report the second and keep the first.
TEST_F(Overwrite, ANameClashInABatchFailsThatFileWithoutInventingNames) {
  fs::create_directories(P("a"));
  fs::create_directories(P("b"));
  fs::copy_file(P("photo.jpg"), P("a/x.jpg"));
  fs::copy_file(P("other.jpg"), P("b/x.jpg"));
  const std::string out = P("out");
  e2e::Run r = e2e::Zekhost({"thumb", "--size", "32", "-o", out, P("a/x.jpg"), P("b/x.jpg")});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "zekhost: " + P("b/x.jpg") + ": " + out + "/x.jpg is also the output of " + P("a/x.jpg") +
                       " (give --force to replace it)\n");
  EXPECT_EQ(Listing(out), std::set<std::string>{"x.jpg"});
  // The 96x64 photo scaled to 32 gives 32x21 (64 * 32 / 96 = 21.3); the 64x96 one would give
  // 21x32.
  EXPECT_EQ(e2e::HeaderSize(e2e::ReadFile(out + "/x.jpg")), std::make_pair(32, 21)) << "the first one's";
  // Forced, the later replaces the earlier; still no invented names.
  r = e2e::Zekhost({"thumb", "--size", "32", "-o", P("out2"), P("a/x.jpg"), P("b/x.jpg"), "--force"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(Listing(P("out2")), std::set<std::string>{"x.jpg"});
  // The swapped shape shows that the thumbnail of b/x.jpg was written last.
  EXPECT_EQ(e2e::HeaderSize(e2e::ReadFile(P("out2/x.jpg"))), std::make_pair(21, 32));
}

TEST_F(Overwrite, AFileThatAppearsDuringTheJobIsLeftAsItIs) {
  // zekhost checks OUT before it opens IN; once it has opened IN, OUT appears.
  const std::string in = P("big.jpg"), out = P("appeared.bmp");
  Make({"sample", in, "--size", "1600x1200"});
  // Set only when the test itself created OUT and wrote all of its text; attempts where it did not
  // are not judged.
  bool raced = false;
  // A loaded machine may let zekhost finish before the test acts: then try again.
  for (int attempt = 0; attempt < 10 && !raced; ++attempt) {
    // An output left by the previous attempt would make zekhost refuse at once, and would make the
    // exclusive open below fail.
    fs::remove(out);
    e2e::Started started = e2e::StartZekhost({"convert", in, out});
    ASSERT_GT(started.pid, 0);
    ASSERT_TRUE(WhenEvent(dir_, "big.jpg", IN_OPEN, started, [&] {
      // O_EXCL makes creation fail if zekhost has already put its output there, so the test never
      // mistakes zekhost's file for its own.
      const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
      if (fd < 0) return;  // zekhost was first
      raced = ::write(fd, "someone else's", 14) == 14;
      ::close(fd);
    }));
    // Called before the result is judged, so that a lost race also leaves no running process
    // behind when the next attempt starts.
    e2e::Run r = e2e::Finish(started);
    if (!raced) continue;
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "zekhost: " + in + ": " + out + " appeared while it was being written; left as it is\n");
    EXPECT_EQ(e2e::ReadFile(out), "someone else's");
  }
  EXPECT_TRUE(raced) << "zekhost always finished before the file could appear";
}

TEST_F(Overwrite, FileSystemErrorsFailThatFileAndTheBatchGoesOn) {
  // A link that names itself can never be resolved, so a path through it fails with ELOOP.
  ASSERT_EQ(::symlink("loop", P("loop").c_str()), 0);
  // Longer than the 255 bytes a name may have on common file systems, so creating it fails with
  // ENAMETOOLONG.
  const std::string long_name = std::string(300, 'n');
  // 255 bytes, the most a name may have; as .webp one more.
  const std::string longest_input = P("in/" + long_name.substr(0, 251) + ".jpg");
  fs::create_directories(P("in"));
  fs::copy_file(P("photo.jpg"), longest_input);
  fs::copy_file(P("photo.jpg"), P("in/fine.jpg"));
  struct Case {
    std::vector<std::string> args;
    std::string line;
  };
  const Case cases[] = {
      {{"thumb", P("photo.jpg"), P(long_name + ".jpg")},
       "zekhost: " + P("photo.jpg") + ": cannot write " + P(long_name + ".jpg") + " (File name too long)"},
      {{"thumb", P("photo.jpg"), P("loop/x.jpg")},
       "zekhost: " + P("photo.jpg") + ": cannot write " + P("loop/x.jpg") +
           " (Too many levels of symbolic links)"},
  };
  for (const auto& c : cases) {
    e2e::Run r = e2e::Zekhost(c.args);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, c.line + "\n");
  }
  // In a batch the too long output fails alone; the next file is still written.
  e2e::Run r = e2e::Zekhost({"convert", "--type", "webp", "-o", P("out"), longest_input, P("in/fine.jpg")});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.ErrLines().size(), 1u) << r.err;
  EXPECT_NE(r.err.find("(File name too long)"), std::string::npos) << r.err;
  EXPECT_TRUE(fs::exists(P("out/fine.webp")));
  ExpectUntouched();
}

TEST(NewFiles, GetTheUmasksModeAndAReplacedFileKeepsItsMode) {
  std::string dir = e2e::TempDir("modes");
  ASSERT_EQ(e2e::Zekhost({"sample", dir + "/in.jpg", "--size", "64x48"}).exit_code, 0);
  // Pairs of umask and expected mode, 0666 with the mask's bits cleared: 022 leaves 0644 and 077
  // leaves 0600.
  const std::pair<mode_t, mode_t> cases[] = {{022, 0644}, {077, 0600}, {002, 0664}, {0, 0666}};
  for (const auto& [mask, mode] : cases) {
    SCOPED_TRACE(mask);
    // The mask is printed in decimal, so 022 gives m18.png and 077 gives m63.png; what matters is
    // that the names differ.
    std::string out = dir + "/m" + std::to_string(mask) + ".png";
    // The child inherits the umask. It is put back before the assertion, which could leave the
    // test early and pass the mask on to later tests.
    mode_t old = ::umask(mask);
    e2e::Run r = e2e::Zekhost({"convert", dir + "/in.jpg", out});
    ::umask(old);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(ModeOf(out), mode);
  }
  std::string kept = dir + "/kept.png";
  ASSERT_EQ(e2e::Zekhost({"convert", dir + "/in.jpg", kept}).exit_code, 0);
  // Differs from the 0644 a new file would get under the usual umask 022, so a replacement that
  // merely took the default mode would show.
  ASSERT_EQ(::chmod(kept.c_str(), 0640), 0);
  for (const char* named : {"0", "1"}) {
    e2e::Run r = e2e::Finish(e2e::StartZekhost({"thumb", dir + "/in.jpg", kept, "--force"},
                                               {std::string("ZEK_IMAGEIO_NAMED_TEMPORARY=") + named}));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(ModeOf(kept), 0640u);
  }
  // The input, four pictures from the umask cases and kept.png make six.
  EXPECT_EQ(Listing(dir).size(), 6u) << "no temporary file left";
}

TEST(Interrupted, AKilledWriteLeavesNoFileBehind) {
  std::string dir = e2e::TempDir("signals");
  // A big uncompressed picture, so the file takes a while to write.
  ASSERT_EQ(e2e::Zekhost({"sample", dir + "/big.jpg", "--size", "6000x4000", "--quality", "0.3"}).exit_code, 0);
  for (int signal_number : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal_number);
    std::string out_dir = e2e::TempDir("signals-out");
    bool hit = false;
    for (int attempt = 0; attempt < 20 && !hit; ++attempt) {
      // The variable gives the temporary file a name in the folder, which the watch needs to see
      // it. An attempt that ended too early may have left big.bmp, hence --force.
      e2e::Started started = e2e::StartZekhost({"convert", dir + "/big.jpg", out_dir + "/big.bmp", "--force"},
                                               {"ZEK_IMAGEIO_NAMED_TEMPORARY=1"});
      ASSERT_GT(started.pid, 0);
      hit = WhenEvent(out_dir, ".zek-partial-", IN_CREATE, started, [&] { ::kill(started.pid, signal_number); });
      // WhenEvent has already reaped the process in this case, so there is nothing to finish.
      if (!hit) continue;
      e2e::Run r = e2e::Finish(started);
      // The process must end by the signal itself; a plain exit, whatever its code, leaves
      // `signal` at 0.
      EXPECT_EQ(r.signal, signal_number) << r.err;
      // It died of the signal, and removed its temporary file first.
      for (const auto& name : Listing(out_dir)) {
        EXPECT_EQ(name.find(".zek-partial-"), std::string::npos) << name << " was left";
      }
    }
    EXPECT_TRUE(hit) << "the write was never caught in progress";
  }
  // Unnamed temporary files: killed at any moment, there is the whole file or none.
  std::string out_dir = e2e::TempDir("signals-unnamed");
  // SIGKILL cannot be caught, so no cleanup code can run. The delays spread the kill from right
  // after the start to well into the work, and the process may even have finished.
  for (int delay_ms : {0, 50, 100, 200, 400}) {
    e2e::Started started = e2e::StartZekhost({"convert", dir + "/big.jpg", out_dir + "/big.bmp", "--force"});
    ::usleep(static_cast<useconds_t>(delay_ms) * 1000);
    ::kill(started.pid, SIGKILL);
    e2e::Finish(started);
    auto names = Listing(out_dir);
    // A finished run's big.bmp stays for the later delays, where it may remain or be replaced, but
    // no other name may appear.
    EXPECT_TRUE(names.empty() || names == std::set<std::string>{"big.bmp"}) << *names.begin();
    if (!names.empty()) {
      EXPECT_EQ(e2e::HeaderSize(e2e::ReadFile(out_dir + "/big.bmp")), std::make_pair(6000, 4000));
    }
  }
}

}  // namespace
