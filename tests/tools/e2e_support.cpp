/*
 * Runs zekhost as a child process with its output captured in files, and reads back what it
 * printed and wrote. StartZekhost gives each run its own folder and spawns the process; Finish
 * waits for it and turns the captured files into a Run. Zekhost does both in one step, and the
 * helpers for image properties, thumbnails and stripped copies build on it. The corpus readers
 * stand apart and give empty results when the corpus is absent.
 */
#include "e2e_support.h"

#include <gtest/gtest.h>
#include <zek_test/corpus.h>
#include <zek_test/scratch.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

// POSIX leaves it to the program to declare this. The child gets an edited copy, so the test's own
// environment stays as it is.
extern char** environ;

namespace e2e {

namespace fs = std::filesystem;

// A final newline adds no empty line: "a\n" gives one line and an empty text gives none, while
// blank lines in between are kept.
std::vector<std::string> Run::ErrLines() const {
  std::vector<std::string> lines;
  std::stringstream in(err);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// A file that cannot be opened reads as "", the same as an empty one; Sidecar relies on this to
// notice a missing file.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The process id keeps test programs that run side by side apart. Asking for the same name again
// empties the folder, so a name must not be reused while its files are still needed.
std::string TempDir(const std::string& name) {
  const char* base = std::getenv("TMPDIR");
  const fs::path root = fs::path(base ? base : "/tmp") / ("zekhost-test-" + std::to_string(getpid()));
  zektest::RemoveAtExit(root.string());
  fs::path dir = root / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir.string();
}

Started StartZekhost(const std::vector<std::string>& args, const std::vector<std::string>& extra_env,
                     const std::string& stdin_path) {
  // Without a number of its own, a second run would wipe the captured output of one that is still
  // going.
  static int runs = 0;
  std::string dir = TempDir("run-" + std::to_string(++runs));
  Started started{-1, dir + "/stdout", dir + "/stderr"};
  std::vector<std::string> argv_text = {ZEK_BUILD_DIR "/tools/zekhost"};
  const char* system = std::getenv("ZEK_SYSTEM");
  if (system && std::strcmp(system, "legacy") == 0) argv_text.push_back("--system=legacy");
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  // These pointers lead into the strings of argv_text, so they are collected only once that vector
  // has stopped growing. The same holds for envp below.
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e) {
    // The inherited entry is dropped because one is appended below, and two entries of one name
    // would leave it open which counts.
    if (std::strncmp(*e, "LSAN_OPTIONS=", 13) != 0) env_text.emplace_back(*e);
  }
  env_text.emplace_back("ZEKHOST_CHECK_LEAKS=1");
  // Under the sanitizer builds: the libraries' process-lifetime state is not
  // ours to free (the suite's one suppression list), and a used suppression
  // prints nothing that would pass for zekhost's own output.
  env_text.emplace_back("LSAN_OPTIONS=print_suppressions=0:suppressions=" ZEK_SOURCE_DIR "/plugin/lsan.supp");
  // An extra entry replaces one of the same name.
  for (const std::string& extra : extra_env) {
    // The "=" stays in the name, so "A=" does not match "AB=1". Each entry must have one: without
    // it the name would be empty and match every variable.
    const std::string name = extra.substr(0, extra.find('=') + 1);
    std::erase_if(env_text, [&](const std::string& e) { return e.rfind(name, 0) == 0; });
    env_text.push_back(extra);
  }
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, stdin_path.c_str(), O_RDONLY, 0);
  // Files rather than pipes, so a talkative child cannot block on a full pipe while the test is
  // busy elsewhere.
  posix_spawn_file_actions_addopen(&actions, 1, started.out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, started.err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  // If the spawn fails, pid stays -1, and Finish then skips the wait and returns a Run with
  // exit_code -1 and signal 0.
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) started.pid = pid;
  posix_spawn_file_actions_destroy(&actions);
  return started;
}

Run Finish(const Started& started) {
  Run run;
  if (started.pid > 0) {
    int status = 0;
    // The wait comes before the files are read, since their content is complete only when the
    // process has ended.
    waitpid(started.pid, &status, 0);
    if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
  }
  run.out = ReadFile(started.out_path);
  run.err = ReadFile(started.err_path);
  return run;
}

Run Zekhost(const std::vector<std::string>& args) { return Finish(StartZekhost(args)); }

std::string CorpusDir() {
  return zektest::CorpusPresent() ? zektest::CorpusDir() : "";
}

std::vector<IndexRow> CorpusIndex() {
  std::vector<IndexRow> rows;
  std::string dir = CorpusDir();
  if (dir.empty()) return rows;
  std::stringstream in(ReadFile(dir + "/INDEX.tsv"));
  std::string line;
  std::vector<std::string> header;
  auto split = [](const std::string& l) {
    std::vector<std::string> cells;
    std::stringstream s(l);
    std::string cell;
    while (std::getline(s, cell, '\t')) cells.push_back(cell);
    return cells;
  };
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    auto cells = split(line);
    if (header.empty()) {
      header = cells;
      continue;
    }
    IndexRow row;
    // Columns missing at the end of a line, including an empty last cell, which the split drops,
    // are absent from the row rather than empty.
    for (size_t i = 0; i < header.size() && i < cells.size(); ++i) row[header[i]] = cells[i];
    rows.push_back(std::move(row));
  }
  return rows;
}

std::optional<testjson::Json> Sidecar(const std::string& relative_path) {
  std::string text = ReadFile(CorpusDir() + "/" + relative_path + ".exiftool.json");
  if (text.empty()) return std::nullopt;
  auto doc = testjson::Parse(text);
  if (!doc || doc->items.empty()) return std::nullopt;
  return doc->items[0];
}

std::optional<std::pair<int, int>> HeaderSize(const std::string& b) {
  // Goes through unsigned char because plain char may be signed, and 0xFF would then widen to a
  // huge value.
  auto u8 = [&](size_t i) { return static_cast<unsigned>(static_cast<unsigned char>(b[i])); };
  auto be16 = [&](size_t i) { return static_cast<int>(u8(i) << 8 | u8(i + 1)); };
  auto be32 = [&](size_t i) { return static_cast<int>(u8(i) << 24 | u8(i + 1) << 16 | u8(i + 2) << 8 | u8(i + 3)); };
  auto le16 = [&](size_t i) { return static_cast<int>(u8(i) | u8(i + 1) << 8); };
  auto le32 = [&](size_t i) { return static_cast<int32_t>(u8(i) | u8(i + 1) << 8 | u8(i + 2) << 16 | u8(i + 3) << 24); };
  // After the 8 signature bytes come the length and type of the IHDR chunk, 4 bytes each, so the
  // width starts at 16.
  if (b.size() >= 24 && b.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0) return std::make_pair(be32(16), be32(20));
  if (b.size() >= 10 && (b.compare(0, 6, "GIF89a") == 0 || b.compare(0, 6, "GIF87a") == 0)) {
    return std::make_pair(le16(6), le16(8));
  }
  // A BMP stored from the top row down has a negative height, hence the absolute value.
  if (b.size() >= 26 && b.compare(0, 2, "BM") == 0) return std::make_pair(le32(18), std::abs(le32(22)));
  if (b.size() >= 4 && u8(0) == 0xFF && u8(1) == 0xD8) {
    // Walk the marker segments to the first start-of-frame.
    size_t i = 2;
    while (i + 9 < b.size()) {
      if (u8(i) != 0xFF) return std::nullopt;
      unsigned marker = u8(i + 1);
      // Extra 0xFF bytes may pad the space before a marker; step over them one at a time.
      if (marker == 0xFF) {
        ++i;
        continue;
      }
      // C4, C8 and CC lie within the range of frame markers but do not start a frame.
      bool sof = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
      // The frame header stores the height before the width, so the two are swapped here.
      if (sof) return std::make_pair(be16(i + 7), be16(i + 5));
      // The stored length counts its own two bytes but not the marker's: a segment of length 16
      // takes 18 bytes.
      i += 2 + static_cast<size_t>(be16(i + 2));
    }
  }
  return std::nullopt;
}

std::optional<testjson::Json> FirstImage(const std::string& path, testjson::Json* whole) {
  Run r = Zekhost({"info", "--json", path});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  auto doc = testjson::Parse(r.out);
  if (!doc || doc->items.empty()) return std::nullopt;
  // Filled before the images are looked at, so the caller gets the file's entry even where the
  // result is nullopt for lack of an image.
  if (whole) *whole = doc->items[0];
  const testjson::Json* images = doc->items[0].Get("images");
  if (!images || images->items.empty()) return std::nullopt;
  return images->items[0];
}

void ExpectThumbs(const std::vector<ThumbCase>& cases, const std::string& dir) {
  for (const ThumbCase& c : cases) {
    SCOPED_TRACE(c.output);
    const std::string out = dir + "/" + c.output;
    Run r = Zekhost({"thumb", c.input, out, "--size", std::to_string(c.size)});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    auto size = HeaderSize(ReadFile(out));
    ASSERT_TRUE(size) << "not a readable " << c.output;
    // Rounding of the short side may differ by one pixel.
    EXPECT_EQ(std::max(size->first, size->second), std::max(c.width, c.height));
    EXPECT_NEAR(size->first, c.width, 1);
    EXPECT_NEAR(size->second, c.height, 1);
  }
}

std::optional<KeptAndStripped> ConvertKeptAndStripped(const std::string& input, const std::string& dir) {
  // Neither run passes --force, so `dir` must not hold a kept.jpg or stripped.jpg yet.
  Run kept = Zekhost({"convert", input, dir + "/kept.jpg", "--quality", "0.8"});
  EXPECT_EQ(kept.exit_code, 0) << kept.err;
  Run stripped = Zekhost({"convert", input, dir + "/stripped.jpg", "--strip"});
  EXPECT_EQ(stripped.exit_code, 0) << stripped.err;
  if (kept.exit_code != 0 || stripped.exit_code != 0) return std::nullopt;
  auto original = FirstImage(input);
  auto with = FirstImage(dir + "/kept.jpg");
  auto without = FirstImage(dir + "/stripped.jpg");
  if (!original || !with || !without) return std::nullopt;
  return KeptAndStripped{std::move(*original), std::move(*with), std::move(*without)};
}

}  // namespace e2e
