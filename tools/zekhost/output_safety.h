// Where zekhost may write: never onto one of its inputs, never over an
// existing file unless asked (--force), never twice to one name in a batch
// unless asked. Each check gives the one line that tells the user why a
// file was not written; file-system errors become such a line too.
#ifndef ZEKHOST_OUTPUT_SAFETY_H
#define ZEKHOST_OUTPUT_SAFETY_H

#include <sys/types.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace zekhost {

// The inputs of one run, known by device and inode (through links), so an
// output reached by another name, a hard link or a symlink is still found.
class InputFiles {
 public:
  explicit InputFiles(const std::vector<std::string>& paths);
  // The input that `path` is (the same file), or nullptr.
  const std::string* Find(const std::string& path) const;

 private:
  std::map<std::pair<dev_t, ino_t>, std::string> by_identity_;
};

class OutputGuard {
 public:
  OutputGuard(const InputFiles& inputs, bool force) : inputs_(inputs), force_(force) {}

  // "" when `output` may be written for `input` now, otherwise why not.
  // Claims the name for this run: a later claim of the same name fails
  // unless forced.
  std::string Claim(const std::string& input, const std::string& output);

  // After a failed write: why, when a file appeared at `output` meanwhile
  // (the write then refused to replace it); otherwise "".
  std::string AppearedMeanwhile(const std::string& output) const;

 private:
  const InputFiles& inputs_;
  bool force_;
  std::map<std::string, std::string> claimed_;  // output (as written) -> input
  std::vector<std::string> free_at_claim_;      // outputs that did not exist when claimed
};

// `errno` as text for a path ("File name too long").
std::string ErrnoText(int error);

// Makes the folder `output` goes into; "" or why not.
std::string MakeFolderFor(const std::string& output);

// Why `output` could not be written, in the system's words: what its
// folder says when asked (missing, not a folder, not writable), else the
// errno the write left (`write_errno`, e.g. a full disk) when it is one a
// file system gives; "" when neither tells.
std::string WriteFailureReason(const std::string& output, int write_errno);

// Writes `bytes` as the file `path` whole or not at all: into a temporary
// file beside it, then moved in. Without `replace` a file that is there by
// then is left alone. "" when written, otherwise why not (path and reason).
std::string WriteWholeFile(const std::string& path, std::string_view bytes, bool replace);

}  // namespace zekhost

#endif
