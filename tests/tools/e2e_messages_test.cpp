// What zekhost says when something goes wrong, and how it lays out its
// lines: a write failure names the output and the system's reason, the
// progress bar is gone before the summary, a file name in no UTF-8 keeps
// its bytes in JSON.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "measured_run.h"

namespace {

namespace fs = std::filesystem;

// Four outputs that cannot be written, each tried with thumb and with convert. A run passes when
// it exits 1, when stderr holds exactly the one expected line, and when nothing exists at the
// output path afterwards.
TEST(WriteFailures, NameTheOutputAndTheSystemsReason) {
  const std::string dir = e2e::TempDir("write-failures");
  const std::string photo = dir + "/photo.jpg";
  ASSERT_EQ(e2e::Zekhost({"sample", photo, "--size", "64x48"}).exit_code, 0);
  fs::create_directories(dir + "/read-only");
  // Mode 0555 still lets the folder be listed and searched, so creating out.jpg in it fails while
  // the later fs::exists can look inside.
  ASSERT_EQ(::chmod((dir + "/read-only").c_str(), 0555), 0);
  fs::create_directories(dir + "/full");
  std::ofstream(dir + "/plain") << "a file, no folder\n";
  // The two literals are joined at compile time, so the macro has to expand to a string literal,
  // not to a variable.
  const std::string full_disk = "LD_PRELOAD=" ZEK_FULL_DISK_LIBRARY;
  const struct {
    const char* name;
    std::string output;
    std::vector<std::string> env;
    bool as_nobody;  // root writes anywhere: a read-only folder needs another user
    const char* reason;
  } cases[] = {
      {"a missing folder", dir + "/missing/out.jpg", {}, false, "No such file or directory"},
      {"a file where a folder should be", dir + "/plain/out.jpg", {}, false, "Not a directory"},
      {"a read-only folder", dir + "/read-only/out.jpg", {}, true, "Permission denied"},
      {"a full disk", dir + "/full/out.jpg",
       {full_disk, "ZEK_TEST_FULL_DISK=" + dir + "/full", "ASAN_OPTIONS=verify_asan_link_order=0"}, false,
       "No space left on device"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* command : {"thumb", "convert"}) {
      SCOPED_TRACE(command);
      const std::vector<std::string> args = {command, photo, c.output};
      int exit_code = -1;
      std::string err;
      // Root is not held back by permission bits, so under root the run has to change user; an
      // ordinary user is already refused by mode 0555 and takes the plain path. This branch does
      // not pass c.env on: a row that sets both as_nobody and env would lose its environment under
      // root.
      if (c.as_nobody && ::geteuid() == 0) {
        e2e::MeasuredOptions options;
        options.as_nobody = true;
        e2e::MeasuredRun r = e2e::RunMeasured(args, options);
        exit_code = r.exit_code;
        err = r.err;
      } else {
        e2e::Run r = e2e::Finish(e2e::StartZekhost(args, c.env));
        exit_code = r.exit_code;
        err = r.err;
      }
      EXPECT_EQ(exit_code, 1) << err;
      EXPECT_EQ(err, "zekhost: " + photo + ": cannot write " + c.output + " (" + c.reason + ")\n");
      EXPECT_FALSE(fs::exists(c.output));
    }
  }
  // The loop checks with EXPECT, which does not return, so a failed case still gets here and the
  // folder has its write bit back.
  ASSERT_EQ(::chmod((dir + "/read-only").c_str(), 0755), 0);
}

// A batch on a terminal: the bar's last drawing is cleared before the
// summary line, which then starts a line of its own and stays.
TEST(ProgressBar, ClearedBeforeTheSummary) {
  const std::string dir = e2e::TempDir("progress");
  // execv does not search PATH, so the first word is the full path of the program.
  std::vector<std::string> words = {ZEK_BUILD_DIR "/tools/zekhost", "thumb"};
  for (int i = 0; i < 3; ++i) {
    const std::string photo = dir + "/p" + std::to_string(i) + ".jpg";
    ASSERT_EQ(e2e::Zekhost({"sample", photo, "--size", "64x48"}).exit_code, 0);
    words.push_back(photo);
  }
  words.insert(words.end(), {"-o", dir + "/out", "--size", "16"});
  for (const char* jobs : {"1", "2"}) {
    SCOPED_TRACE(std::string("-j ") + jobs);
    std::vector<std::string> args = words;
    // The second pass writes the same three outputs as the first, so without --force it would find
    // them there and refuse.
    args.insert(args.end(), {"-j", jobs, "--force"});
    std::vector<char*> argv;
    // These pointers lead into the strings of args, which must not change or go away before execv
    // has used them. The closing null marks the end of the list.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int terminal = -1;
    // The child gets a pseudo-terminal as its stdin, stdout and stderr, so it sees a terminal, and
    // both output streams arrive in one text in the order written.
    const pid_t pid = ::forkpty(&terminal, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    // execv comes back only when it fails; _exit then ends the child without running the test
    // program's own exit handlers and buffers a second time.
    if (pid == 0) {
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    std::string screen;
    char buf[4096];
    // Reading comes before waitpid, or a child with much to print could block on a full terminal
    // buffer. On Linux the read ends with an error, not with 0, once the child has closed its
    // side, so a negative result is the normal end here.
    for (ssize_t n; (n = ::read(terminal, buf, sizeof buf)) > 0;) screen.append(buf, static_cast<size_t>(n));
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(terminal);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << screen;
    const std::string summary = "3 of 3 files written to " + dir + "/out";
    const size_t at = screen.find(summary);
    ASSERT_NE(at, std::string::npos) << screen;
    EXPECT_NE(screen.find("files/s"), std::string::npos) << "the bar was drawn: " << screen;
    // Carriage return, then the escape sequence that erases to the end of the line: four bytes,
    // which must stand directly before the summary and not occur again after it.
    const std::string clear = "\r\x1b[K";
    EXPECT_EQ(screen.compare(at - clear.size(), clear.size(), clear), 0) << screen;
    EXPECT_EQ(screen.find(clear, at), std::string::npos) << "nothing clears the summary: " << screen;
  }
}

// Packs three bytes into 24 bits and cuts them into four 6-bit digits; bytes missing at the end
// become '='. The single byte "a" (0x61) gives v = 0x610000, digits 24 and 16, so "YQ==".
std::string Base64(const std::string& bytes) {
  static const char* kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    // Where char is signed, 0xE9 would be negative and set the high bits of v; the cast keeps it
    // at 233.
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 2]);
    out += kDigits[(v >> 18) & 63];
    out += kDigits[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? kDigits[(v >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kDigits[v & 63] : '=';
  }
  return out;
}

TEST(JsonFileNames, BytesKeptBesideTheDisplayText) {
  const std::string dir = e2e::TempDir("file-names");
  // E9 before a dot and E2 82 without a third byte are not valid UTF-8; C3 A9 is a whole two-byte
  // character.
  const struct {
    const char* name;
    std::string file;  // below dir
    bool kept;         // file_bytes given
  } cases[] = {
      {"Latin-1 bytes", "caf\xE9.jpg", true},
      {"a cut sequence", "a\xE2\x82.jpg", true},
      {"UTF-8 as it is", "caf\xC3\xA9.jpg", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir + "/" + c.file;
    // The sample is written under an ASCII name and then renamed, because zekhost refuses to write
    // the names under test.
    ASSERT_EQ(e2e::Zekhost({"sample", dir + "/plain.jpg", "--size", "32x24", "--force"}).exit_code, 0);
    fs::rename(dir + "/plain.jpg", path);
    e2e::Run r = e2e::Zekhost({"info", "--json", path});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    auto doc = testjson::Parse(r.out);
    ASSERT_TRUE(doc && doc->items.size() == 1) << r.out;
    const testjson::Json& file = doc->items[0];
    ASSERT_TRUE(file.Get("file"));
    const testjson::Json* bytes = file.At({"file_bytes", "$bytes"});
    if (c.kept) {
      EXPECT_NE(file.Get("file")->text.find("\xEF\xBF\xBD"), std::string::npos) << "the display text shows U+FFFD";
      ASSERT_TRUE(bytes) << r.out;
      // The encoded bytes are those of the whole path as given, folder included.
      EXPECT_EQ(bytes->text, Base64(path));
    } else {
      EXPECT_EQ(file.Get("file")->text, path);
      EXPECT_EQ(file.Get("file_bytes"), nullptr) << r.out;
    }
  }
  // Written, such a name would reach the plugin as another: refused.
  const std::string latin1 = dir + "/caf\xE9.png";
  // The input is the file the last row of the loop left behind, so that row has to stay.
  e2e::Run r = e2e::Zekhost({"convert", dir + "/caf\xC3\xA9.jpg", latin1});
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_NE(r.err.find("zekhost writes only UTF-8 file names"), std::string::npos) << r.err;
  // This is the refused name with its bad byte turned into U+FFFD: no file may turn up under it
  // either.
  EXPECT_FALSE(fs::exists(dir + "/caf\xEF\xBF\xBD.png"));
}

TEST(TopLevelHelp, TellsOfWorkers) {
  e2e::Run r = e2e::Zekhost({"--help"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.out.find("-j N"), std::string::npos) << r.out;
  // A worker's usage mistake points at the command's own help.
  const std::string dir = e2e::TempDir("worker-hint");
  // The page value is no number, and the two photos do not exist: exit code 2, not 1, shows that
  // the usage mistake is what gets reported.
  e2e::Run w = e2e::Zekhost({"info", "-j", "2", dir + "/a.jpg", dir + "/b.jpg", "--page", "x"});
  EXPECT_EQ(w.exit_code, 2) << w.err;
  EXPECT_EQ(w.err.find("'zekhost --help'"), std::string::npos) << w.err;
}

}  // namespace
