// Temporary file beside the target (same file system, so rename is atomic),
// created exclusively by mkstemp, flushed, then renamed into place.
#include "destination/file_output.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace zekio {
namespace {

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

}  // namespace

bool WriteFileAtomically(const std::string& path, std::span<const uint8_t> bytes, std::string* error) noexcept {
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
    std::string temp = FolderOf(path) + "/." + name.substr(0, 200) + ".XXXXXX";
    std::vector<char> temp_buffer(temp.begin(), temp.end());
    temp_buffer.push_back('\0');
    const int fd = ::mkstemp(temp_buffer.data());  // O_CREAT | O_EXCL, mode 0600
    if (fd < 0) {
      *error = std::string("cannot create a file in the folder: ") + std::strerror(errno);
      return false;
    }
    temp.assign(temp_buffer.data());
    const mode_t mode = replacing ? (existing.st_mode & 07777) : 0644;
    bool ok = ::fchmod(fd, mode) == 0 && WriteAll(fd, bytes) && ::fsync(fd) == 0;
    const int write_errno = errno;
    ok = (::close(fd) == 0) && ok;
    if (ok && ::rename(temp.c_str(), path.c_str()) == 0) return true;
    const int failure = ok ? errno : write_errno;
    ::unlink(temp.c_str());
    *error = std::string("cannot write the file: ") + std::strerror(failure);
    return false;
  } catch (...) {
    *error = "out of memory";
    return false;
  }
}

}  // namespace zekio
