/*
 * Keeps outputs from destroying inputs or existing files, and puts finished files in place whole.
 * OutputGuard::Claim is asked before a write, compares the output with the inputs by file identity
 * and records it; AppearedMeanwhile then tells whether a name that was free at that time has been
 * taken since. WriteWholeFile writes to a temporary file and moves it to its final name. Failures
 * come back as text for the user, with "" for success.
 */
#include "output_safety.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "json_writer.h"

namespace zekhost {

namespace {

constexpr const char* kForceHint = " (give --force to replace it)";

}  // namespace

std::string ErrnoText(int error) { return std::strerror(error); }

std::string MakeFolderFor(const std::string& output) {
  const std::filesystem::path folder = std::filesystem::path(output).parent_path();
  // A bare file name goes into the current folder, which needs no making.
  if (folder.empty()) return "";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return "cannot make the folder " + folder.string() + " (" + ec.message() + ")";
  return "";
}

// Looks at the folder first, as its state explains a failure better than a leftover errno. After
// that only file system errors are passed on; "" means that no reason was found.
std::string WriteFailureReason(const std::string& output, int write_errno) {
  std::string folder = std::filesystem::path(output).parent_path().string();
  if (folder.empty()) folder = ".";
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return ErrnoText(errno);
  if (!S_ISDIR(st.st_mode)) return ErrnoText(ENOTDIR);
  if (::access(folder.c_str(), W_OK | X_OK) != 0) return ErrnoText(errno);
  switch (write_errno) {
    case ENOSPC: case EDQUOT: case EIO: case EFBIG: case EROFS: case EACCES: case EPERM:
    case ENOENT: case ENOTDIR: case ENAMETOOLONG: case ELOOP: case EMLINK: case EISDIR:
      return ErrnoText(write_errno);
    default: return "";
  }
}

InputFiles::InputFiles(const std::vector<std::string>& paths) {
  for (const auto& path : paths) {
    struct stat st {};
    // A path that cannot be examined is left out. When two paths lead to the same file, emplace
    // keeps the first.
    if (::stat(path.c_str(), &st) == 0) by_identity_.emplace(std::make_pair(st.st_dev, st.st_ino), path);
  }
}

const std::string* InputFiles::Find(const std::string& path) const {
  struct stat st {};
  // stat follows links, so an output that is a link to an input is recognised as that input. A
  // name that does not exist cannot be one.
  if (::stat(path.c_str(), &st) != 0) return nullptr;
  auto it = by_identity_.find({st.st_dev, st.st_ino});
  return it == by_identity_.end() ? nullptr : &it->second;
}

std::string OutputGuard::Claim(const std::string& input, const std::string& output) {
  // The plugin takes paths as UTF-8: another name would be written as a
  // different one, past the checks made for this one.
  if (!IsValidUtf8(output)) return "cannot write " + output + " (zekhost writes only UTF-8 file names)";
  // Comes before any look at force_, so --force does not allow an input to be overwritten.
  if (const std::string* same = inputs_.Find(output)) {
    return "the output " + output + " is the input " + *same + "; nothing written";
  }
  auto earlier = claimed_.find(output);
  if (earlier != claimed_.end() && !force_) {
    return output + " is also the output of " + earlier->second + kForceHint;
  }
  struct stat st {};
  // lstat makes a dangling link count as existing, since its name is taken.
  bool exists = ::lstat(output.c_str(), &st) == 0;
  if (!exists && errno != ENOENT) return "cannot write " + output + " (" + ErrnoText(errno) + ")";
  if (exists && S_ISDIR(st.st_mode)) return "cannot write " + output + " (" + ErrnoText(EISDIR) + ")";
  if (exists && earlier == claimed_.end() && !force_) return output + " exists" + kForceHint;
  claimed_[output] = input;
  // With --force a name can be claimed twice. The old entry goes first, so a file written since
  // the first claim no longer counts as free.
  std::erase(free_at_claim_, output);
  if (!exists) free_at_claim_.push_back(output);
  return "";
}

std::string OutputGuard::AppearedMeanwhile(const std::string& output) const {
  // Only names free at their claim are of interest. Ask before the output itself is put in place,
  // as this cannot tell the host's own file from a stranger's.
  if (std::find(free_at_claim_.begin(), free_at_claim_.end(), output) == free_at_claim_.end()) return "";
  struct stat st {};
  if (::lstat(output.c_str(), &st) != 0) return "";
  return output + " appeared while it was being written; left as it is";
}


std::string WriteWholeFile(const std::string& path, std::string_view bytes, bool replace) {
  namespace fs = std::filesystem;
  const fs::path target(path);
  // The temporary file sits in the target's folder because a rename cannot cross file systems.
  const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
  // out/a.jpg is written as out/.a.jpg.zek-partial- plus six characters, which mkstemp fills into
  // this very string.
  std::string temp = (dir / ("." + target.filename().string() + ".zek-partial-XXXXXX")).string();
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return "cannot write " + path + " (" + ErrnoText(errno) + ")";
  // The error is passed in as a value because close and unlink may change errno.
  auto fail = [&](int error) {
    ::close(fd);
    ::unlink(temp.c_str());
    return "cannot write " + path + " (" + ErrnoText(error) + ")";
  };
  // As any new file: 0666 less the umask (mkstemp makes it 0600).
  const mode_t mask = ::umask(0);
  ::umask(mask);
  // With a umask of 022 the file gets mode 0644.
  if (::fchmod(fd, 0666 & ~mask) != 0) return fail(errno);
  size_t done = 0;
  // write may take fewer bytes than asked, so `done` tracks where to go on.
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail(n < 0 ? errno : ENOSPC);
    done += static_cast<size_t>(n);
  }
  // The data is flushed before the rename, so that the final name does not come to stand for
  // contents not yet on disk.
  if (::fsync(fd) != 0) return fail(errno);
  // A failed close is handled apart from `fail`, which would close the descriptor a second time.
  if (::close(fd) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    return "cannot write " + path + " (" + ErrnoText(error) + ")";
  }
  // rename swaps an existing file in one step; RENAME_NOREPLACE fails with EEXIST instead, which
  // closes the gap between checking a name and taking it.
  int moved = replace ? ::rename(temp.c_str(), path.c_str())
                      : ::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE);
  if (moved != 0 && !replace && (errno == EINVAL || errno == ENOSYS)) {
    // A file system without the flag: a link fails the same way on an existing name.
    moved = ::link(temp.c_str(), path.c_str());
    // A link adds a second name for the same file, so the temporary one still has to go.
    if (moved == 0) ::unlink(temp.c_str());
  }
  if (moved != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    if (error == EEXIST) return path + " appeared while it was being written; left as it is";
    return "cannot write " + path + " (" + ErrnoText(error) + ")";
  }
  return "";
}

}  // namespace zekhost
