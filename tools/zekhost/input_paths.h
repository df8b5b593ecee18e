// The inputs a command is given: files, "-" for standard input, folders
// walked with -r (only the extensions --ext lists), and the one image of a
// multi-image file asked for with --page N or FILE[N].
#ifndef ZEKHOST_INPUT_PATHS_H
#define ZEKHOST_INPUT_PATHS_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli.h"

namespace zekhost {

// The word that names standard input or standard output.
inline constexpr const char* kStandardStream = "-";

struct InputPath {
  std::string path;   // the file to read ("-": standard input)
  std::string shown;  // as the user named it (FILE[N] kept), for messages and rows
  std::string below;  // with -r, the folder below the walked one ("" when none)
  std::optional<int32_t> page;
};

struct InputList {
  std::vector<InputPath> inputs;
  bool failed = false;  // a folder could not be walked (said on stderr)
};

// `words` as inputs, under the options of `args` (-r, --ext, --page). A
// folder walked with -r gives its regular files in name order, hidden ones
// left out, and is never entered at `skip_folder` (the output folder).
// Throws UsageError for a folder without -r, --ext without -r or a second "-".
InputList ListInputs(const std::vector<std::string>& words, const Args& args, const std::string& skip_folder = "");

// "FILE[N]" as FILE and page N when no file of that literal name exists;
// otherwise the word as it is.
InputPath SplitPage(const std::string& word);

// Why page `page` of a file of `count` images cannot be had.
std::string NoImageAt(int32_t page, int32_t count);

// Standard input, read once into memory up to `limit` bytes and kept for
// the process; nullptr with `error` set when it holds more or cannot be read.
const std::string* StandardInput(std::string& error, size_t limit);

}  // namespace zekhost

#endif  // ZEKHOST_INPUT_PATHS_H
