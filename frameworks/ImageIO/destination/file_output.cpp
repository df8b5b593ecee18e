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
#include <memory>

namespace zekio {
namespace {

constexpr mode_t kNewFileMode = 0666;  // less the umask, applied by the kernel
constexpr int kNameAttempts = 100;
constexpr size_t kBufferSize = size_t{1} << 20;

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

AtomicFile::~AtomicFile() { Discard(); }

void AtomicFile::Discard() noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
}

bool AtomicFile::Open(const std::string& path, bool may_replace, std::string* error) noexcept {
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
    buffer_ = std::make_unique_for_overwrite<uint8_t[]>(kBufferSize);
    path_ = path;
    may_replace_ = may_replace;
    replacing_ = replacing;
    unnamed_ = !NamedTemporaryWanted();
    fd_ = unnamed_ ? ::open(FolderOf(path).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, kNewFileMode) : -1;
    if (fd_ < 0) {
      unnamed_ = false;
      fd_ = CreateNamedTemporary(path, listed_, &temp_);
    }
    if (fd_ < 0) {
      *error = std::string("cannot create a file in the folder: ") + std::strerror(errno);
      write_error_ = errno;
      temp_.clear();
      return false;  // errno still tells why
    }
    if (replacing && ::fchmod(fd_, existing.st_mode & 07777) != 0) {
      write_error_ = errno;
      *error = std::string("cannot write the file: ") + std::strerror(errno);
      Discard();
      errno = write_error_;
      return false;
    }
    return true;
  } catch (...) {
    *error = "out of memory";
    Discard();
    return false;
  }
}

bool AtomicFile::Flush() noexcept {
  if (buffered_ == 0) return true;
  const bool ok = WriteAll(fd_, {buffer_.get(), buffered_});
  if (!ok) write_error_ = errno;
  buffered_ = 0;
  return ok;
}

bool AtomicFile::Put(std::span<const uint8_t> bytes) noexcept {
  if (fd_ < 0) return false;
  if (buffered_ + bytes.size() > kBufferSize && !Flush()) return false;
  if (bytes.size() >= kBufferSize) {
    if (WriteAll(fd_, bytes)) return true;
    write_error_ = errno;
    return false;
  }
  std::memcpy(buffer_.get() + buffered_, bytes.data(), bytes.size());
  buffered_ += bytes.size();
  return true;
}

std::string AtomicFile::FailureReason() const { return CommitFailure(write_error_ != 0 ? write_error_ : EIO); }

int AtomicFile::failure_errno() const noexcept { return write_error_; }

bool AtomicFile::Commit(std::string* error) noexcept {
  try {
    if (fd_ < 0) {
      *error = "the file was not opened";
      return false;
    }
    if (failed() || !Flush()) {
      *error = FailureReason();
      Discard();
      if (write_error_ != 0) errno = write_error_;
      return false;
    }
    // Replacing flushes the new bytes before the rename, so a crash leaves the
    // old file or the new one. A new path puts nothing at stake, and the flush
    // would cost a batch milliseconds per file.
    int failure = !replacing_ || ::fsync(fd_) == 0 ? 0 : errno;
    if (failure == 0 && unnamed_) {
      const std::string self = "/proc/self/fd/" + std::to_string(fd_);
      if (!may_replace_) {
        // Linking never replaces: the commit of a file made for a free path.
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path_.c_str(), AT_SYMLINK_FOLLOW) != 0) failure = errno;
        Discard();
        if (failure != 0) *error = CommitFailure(failure);
        write_error_ = failure;
        errno = failure;
        return failure == 0;
      }
      // Replacing needs a rename, so the file gets a name first.
      failure = NameUnnamed(self, path_, listed_, &temp_);
    }
    if (::close(fd_) != 0 && failure == 0) failure = errno;
    fd_ = -1;
    if (failure == 0) failure = CommitNamed(temp_, path_, may_replace_);
    if (failure != 0) {
      Discard();
      *error = CommitFailure(failure);
      write_error_ = failure;
      errno = failure;
      return false;
    }
    temp_.clear();  // it is the file now
    return true;
  } catch (...) {
    Discard();
    *error = "out of memory";
    return false;
  }
}

bool WriteFileAtomically(const std::string& path, std::span<const uint8_t> bytes, bool may_replace,
                         std::string* error) noexcept {
  AtomicFile file;
  if (!file.Open(path, may_replace, error)) return false;
  file.Write(bytes);
  return file.Commit(error);
}

}  // namespace zekio
