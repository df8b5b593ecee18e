/*
 * Turns the words of a command line into one flat list of inputs, in the order of the words.
 * ListInputs checks the options first, then sends folders through Walk, which recurses and appends
 * to the shared list, and other words through SplitPage, which takes off a trailing [N]. An
 * unreadable folder is reported and flagged on the list while the walk goes on; a usage mistake
 * throws and ends the listing. StandardInput stands apart: it reads the stream when first asked
 * and keeps the bytes or the error in function statics.
 */
#include "input_paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>

#include "commands.h"

namespace zekhost {

namespace fs = std::filesystem;

namespace {

std::string Lower(std::string text) {
  // tolower is undefined for negative values, which a plain char above 0x7F may be, hence the
  // cast.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// "jpg,PNG" -> {"jpg", "png"}; a leading dot is allowed.
std::set<std::string> ExtensionSet(const std::string& list) {
  std::set<std::string> out;
  size_t start = 0;
  // `<=` lets the empty piece after a trailing comma be seen: for "jpg," start reaches 4, the
  // size, and the empty extension throws. For "jpg" start also becomes 4, past the size of 3, and
  // the loop ends.
  while (start <= list.size()) {
    size_t end = std::min(list.find(',', start), list.size());
    std::string ext = Lower(list.substr(start, end - start));
    if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
    if (ext.empty()) throw UsageError("--ext needs extensions separated by commas, as in --ext jpg,png");
    out.insert(ext);
    start = end + 1;
  }
  return out;
}

bool Hidden(const fs::path& p) {
  const std::string name = p.filename().string();
  return !name.empty() && name[0] == '.';
}

// Device and inode together identify a file, however its path is spelled or linked.
bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The regular files below `root`, in name order, each folder before the
// next; symbolic links to folders are not followed (no loops).
void Walk(const fs::path& root, const fs::path& below, const std::set<std::string>& extensions,
          const struct stat* skip, InputList& list) {
  std::error_code ec;
  std::vector<fs::directory_entry> entries;
  // increment(ec) reports a failure in ec where ++ would throw. An error midway also drops the
  // entries read so far, since the check below returns before any is used.
  for (fs::directory_iterator it(root / below, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(*it);
  if (ec) {
    ReportFileError((root / below).string(), "cannot read the folder (" + ec.message() + ")");
    list.failed = true;
    return;
  }
  // Directory iteration has no defined order; sorting makes the list the same from run to run.
  std::sort(entries.begin(), entries.end(),
            [](const fs::directory_entry& a, const fs::directory_entry& b) { return a.path().filename() < b.path().filename(); });
  for (const auto& entry : entries) {
    if (Hidden(entry.path())) continue;
    const fs::path name = entry.path().filename();
    std::error_code kind_ec;
    // is_directory follows links, so the second test is what keeps linked folders out. Such a link
    // then fails is_regular_file below and is dropped, while a link to a regular file is listed.
    if (entry.is_directory(kind_ec) && !entry.is_symlink(kind_ec)) {
      struct stat st {};
      if (skip && ::stat(entry.path().c_str(), &st) == 0 && SameFile(st, *skip)) continue;
      Walk(root, below / name, extensions, skip, list);
      continue;
    }
    if (!entry.is_regular_file(kind_ec)) continue;
    std::string ext = entry.path().extension().string();
    if (!ext.empty()) ext = Lower(ext.substr(1));
    // An empty set means no --ext was given, so every extension passes. Both sides are lower case
    // without the dot: photo.JPG matches jpg.
    if (!extensions.empty() && !extensions.count(ext)) continue;
    const std::string path = (root / below / name).string();
    // For root "in" and the file in/a/b.jpg, `below` is "a". The page stays unset here; ListInputs
    // fills it in.
    list.inputs.push_back({path, path, below.string(), std::nullopt});
  }
}

}  // namespace

std::string NoImageAt(int32_t page, int32_t count) {
  return "has no image " + std::to_string(page) + " (it holds " + std::to_string(count) +
         (count == 1 ? " image" : " images") + ", counted from 0)";
}

InputPath SplitPage(const std::string& word) {
  InputPath in{word, word, "", std::nullopt};
  // The shortest word with a page is four characters, as in "a[0]".
  if (word.size() < 4 || word.back() != ']') return in;
  const size_t open = word.rfind('[');
  if (open == std::string::npos || open == 0 || open + 2 > word.size() - 1) return in;
  const std::string digits = word.substr(open + 1, word.size() - open - 2);
  // Nine digits are at most 999999999, which fits int32_t, so the conversion further down can
  // neither overflow nor throw.
  if (digits.size() > 9 || !std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isdigit(c); })) {
    return in;
  }
  // lstat does not follow links, so even a dangling link of that literal name counts as the file.
  struct stat st {};
  // A file may be called "scan[2]": then that is the file.
  if (::lstat(word.c_str(), &st) == 0) return in;
  // "scan.tif[2]" becomes path "scan.tif" and page 2; `shown` keeps the word as typed.
  in.path = word.substr(0, open);
  in.page = static_cast<int32_t>(std::stol(digits));
  return in;
}

InputList ListInputs(const std::vector<std::string>& words, const Args& args, const std::string& skip_folder) {
  const bool recursive = args.Has("--recursive");
  if (args.Has("--ext") && !recursive) throw UsageError("--ext picks the files of folders walked with -r");
  const std::set<std::string> extensions = recursive && args.Has("--ext") ? ExtensionSet(*args.Get("--ext")) : std::set<std::string>{};
  std::optional<int32_t> page;
  if (args.Has("--page")) page = static_cast<int32_t>(args.Integer("--page", 0, 0, 1 << 30));
  struct stat skip {};
  // An output folder that does not exist yet cannot turn up in the walk, so a failed stat just
  // means nothing to skip.
  const bool have_skip = !skip_folder.empty() && ::stat(skip_folder.c_str(), &skip) == 0;

  InputList list;
  bool stdin_named = false;
  for (const std::string& word : words) {
    if (word == kStandardStream) {
      if (stdin_named) throw UsageError("standard input (-) can be read only once");
      stdin_named = true;
      list.inputs.push_back({word, word, "", page});
      continue;
    }
    std::error_code ec;
    if (recursive && fs::is_directory(word, ec)) {
      const size_t first = list.inputs.size();
      Walk(word, "", extensions, have_skip ? &skip : nullptr, list);
      // Walk knows nothing of --page, so the entries it has just added, from `first` on, get it
      // here.
      for (size_t i = first; i < list.inputs.size(); ++i) list.inputs[i].page = page;
      continue;
    }
    InputPath in = SplitPage(word);
    if (page) {
      if (in.page) throw UsageError(word + " names its image; --page does not go with it");
      in.page = page;
    }
    list.inputs.push_back(std::move(in));
  }
  return list;
}

// The first call decides the result: later calls return the same bytes or the same error, whatever
// limit they pass. Empty input gives a pointer to an empty string, not nullptr.
const std::string* StandardInput(std::string& error, size_t limit) {
  static bool read_once = false;
  static std::string kept;
  static std::string kept_error;
  if (!read_once) {
    read_once = true;
    char chunk[1 << 16];
    for (;;) {
      ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        kept_error = std::string("cannot read standard input (") + std::strerror(errno) + ")";
        break;
      }
      if (n == 0) break;
      // Tested before appending, so `kept` never grows past the limit; input of exactly `limit`
      // bytes is accepted.
      if (kept.size() + static_cast<size_t>(n) > limit) {
        kept_error = "too large (standard input holds more than " + std::to_string(limit >> 20) + " MiB)";
        kept.clear();
        kept.shrink_to_fit();
        break;
      }
      kept.append(chunk, static_cast<size_t>(n));
    }
  }
  error = kept_error;
  return error.empty() ? &kept : nullptr;
}

}  // namespace zekhost
