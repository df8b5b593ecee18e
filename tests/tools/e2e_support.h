// Running zekhost as a process, and reading what the corpus says of a file.
#ifndef ZEK_TESTS_TOOLS_E2E_SUPPORT_H
#define ZEK_TESTS_TOOLS_E2E_SUPPORT_H

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "json_reader.h"

namespace e2e {

struct Run {
  int exit_code = -1;  // -1: killed by a signal
  int signal = 0;
  std::string out, err;
  std::vector<std::string> ErrLines() const;
};

// Runs build/tools/zekhost with `args`, ZEKHOST_CHECK_LEAKS=1 (a leak of host
// or CoreFoundation objects makes it exit 3) and the legacy system when the
// test runs as the legacy twin.
Run Zekhost(const std::vector<std::string>& args);

// The same, started and left running: `extra_env` entries ("NAME=value") are
// set in the environment (replacing any of that name), standard input reads
// `stdin_path`. Finish waits
// for it.
struct Started {
  int pid = -1;
  std::string out_path, err_path;
};
Started StartZekhost(const std::vector<std::string>& args, const std::vector<std::string>& extra_env = {},
                     const std::string& stdin_path = "/dev/null");
Run Finish(const Started& started);

std::string CorpusDir();  // "" when the corpus is absent
std::string ReadFile(const std::string& path);

// One row of the corpus's INDEX.tsv, by column name.
using IndexRow = std::map<std::string, std::string>;
std::vector<IndexRow> CorpusIndex();

// The exiftool sidecar of a corpus file (first object), or nullopt.
std::optional<testjson::Json> Sidecar(const std::string& relative_path);

// A fresh empty folder under the test's temporary directory.
std::string TempDir(const std::string& name);

// Width and height read from the file's own header (PNG, JPEG, GIF, BMP),
// by a reader independent of ImageIO.
std::optional<std::pair<int, int>> HeaderSize(const std::string& bytes);

// The first image's properties of `path` as info --json gives them; the
// file's whole entry in `whole` when asked.
std::optional<testjson::Json> FirstImage(const std::string& path, testjson::Json* whole = nullptr);

// One thumb run: the picture, the output's file name (its extension gives
// the type), --size, and the upright size expected.
struct ThumbCase {
  std::string input;
  const char* output;
  int size;
  int width, height;
};
// Each case made into `dir` succeeds quietly with the size expected (the
// short side within a pixel), read from the output's own header.
void ExpectThumbs(const std::vector<ThumbCase>& cases, const std::string& dir);
template <size_t N>
void ExpectThumbs(const ThumbCase (&cases)[N], const std::string& dir) {
  ExpectThumbs(std::vector<ThumbCase>(cases, cases + N), dir);
}

// `input` converted into `dir` with its metadata and with --strip: the first
// image's properties of the original, the kept and the stripped copy, or
// nullopt (and a failure) where a step failed.
struct KeptAndStripped {
  testjson::Json original, with, without;
};
std::optional<KeptAndStripped> ConvertKeptAndStripped(const std::string& input, const std::string& dir);

}  // namespace e2e

#endif
