// The temporary file lives beside the target (same file system, so the
// commit is one atomic link or rename). An unnamed one needs no cleanup if
// the process dies; a named one is listed for the host's signal handler.
#include "destination/file_output.h"

#include "destination/partial_files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace zekio {
namespace {

constexpr mode_t kNewFileMode = 0666;  // less the umask, applied by the kernel
constexpr int kNameAttempts = 100;

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool WriteAll(int fd, std::span<const uint8_t> bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

bool NamedTemporaryWanted() {
  const char* v = std::getenv("ZEK_IMAGEIO_NAMED_TEMPORARY");
  return v && std::strcmp(v, "1") == 0;
}

// ".NAME.zek-partial-XXXXXX" beside `path`, a different suffix each call.
std::string TemporaryName(const std::string& path) {
  static std::atomic<unsigned> counter{0};
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  unsigned mix = static_cast<unsigned>(now.tv_nsec) ^ (static_cast<unsigned>(::getpid()) << 12) ^
                 (counter.fetch_add(1) * 2654435761u);
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string name = FolderOf(path) + "/." + NameOf(path).substr(0, 200) + ".zek-partial-";
  for (int i = 0; i < 6; ++i) {
    name += kLetters[mix % 36];
    mix = mix / 36 + 0x9e3779b9u * (mix % 36 + 1);
  }
  return name;
}

// Makes a new named temporary for `path`, listed before it exists; the
// descriptor, or -1 with errno.
int CreateNamedTemporary(const std::string& path, ListedPartialFile& listed, std::string* temp) {
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    *temp = TemporaryName(path);
    listed.List(*temp);
    const int fd = ::open(temp->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kNewFileMode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

// Gives the unnamed file `self` a listed temporary name; 0 or errno.
int NameUnnamed(const std::string& self, const std::string& path, ListedPartialFile& listed, std::string* temp) {
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    *temp = TemporaryName(path);
    listed.List(*temp);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temp->c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
    if (errno != EEXIST) break;
  }
  const int failure = errno;
  temp->clear();
  return failure;
}

// Moves `temp` to `path`; without `may_replace` only when nothing is there.
int CommitNamed(const std::string& temp, const std::string& path, bool may_replace) {
  if (may_replace) return ::rename(temp.c_str(), path.c_str()) == 0 ? 0 : errno;
  if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without the flag: a hard link never replaces either.
  if (::link(temp.c_str(), path.c_str()) != 0) return errno;
  ::unlink(temp.c_str());
  return 0;
}

std::string CommitFailure(int failure) {
  if (failure == EEXIST) return "a file appeared at the path while it was being written; it is left as it is";
  return std::string("cannot write the file: ") + std::strerror(failure);
}

}  // namespace

bool PathIsTaken(const std::string& path) noexcept {
  struct stat st{};
  return ::lstat(path.c_str(), &st) == 0;
}

bool WriteFileAtomically(const std::string& path, std::span<const uint8_t> bytes, bool may_replace,
                         std::string* error) noexcept {
  try {
    const std::string name = NameOf(path);
    if (path.empty() || name.empty() || name == "." || name == "..") {
      *error = "not a file path";
      return false;
    }
    struct stat existing{};
    const bool replacing = ::stat(path.c_str(), &existing) == 0;
    if (replacing && !S_ISREG(existing.st_mode)) {
      *error = "the path names something other than a file";
      return false;
    }
    const std::string folder = FolderOf(path);
    ListedPartialFile listed;
    std::string temp;  // the named temporary, once there is one
    bool unnamed = !NamedTemporaryWanted();
    int fd = unnamed ? ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, kNewFileMode) : -1;
    if (fd < 0) {
      unnamed = false;
      fd = CreateNamedTemporary(path, listed, &temp);
    }
    if (fd < 0) {
      *error = std::string("cannot create a file in the folder: ") + std::strerror(errno);
      return false;  // errno still tells why
    }
    bool ok = (!replacing || ::fchmod(fd, existing.st_mode & 07777) == 0) && WriteAll(fd, bytes) && ::fsync(fd) == 0;
    int failure = ok ? 0 : errno;
    if (ok && unnamed) {
      const std::string self = "/proc/self/fd/" + std::to_string(fd);
      if (!may_replace) {
        // Linking never replaces: the commit of a file made for a free path.
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) != 0) failure = errno;
        ::close(fd);
        if (failure != 0) *error = CommitFailure(failure);
        errno = failure;
        return failure == 0;
      }
      // Replacing needs a rename, so the file gets a name first.
      failure = NameUnnamed(self, path, listed, &temp);
      ok = failure == 0;
    }
    if (::close(fd) != 0 && ok) {
      failure = errno;
      ok = false;
    }
    if (ok) {
      failure = CommitNamed(temp, path, may_replace);
      ok = failure == 0;
    }
    if (!ok) {
      if (!temp.empty()) ::unlink(temp.c_str());
      *error = CommitFailure(failure);
      errno = failure;
    }
    return ok;
  } catch (...) {
    *error = "out of memory";
    return false;
  }
}

}  // namespace zekio
