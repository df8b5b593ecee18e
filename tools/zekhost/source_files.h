// Opening a user's file as a CGImageSourceZEK and checking that it holds
// images, in the words a batch reports failures with.
#ifndef ZEKHOST_SOURCE_FILES_H
#define ZEKHOST_SOURCE_FILES_H

#include <cstdint>
#include <string>
#include <utility>

#include "session.h"
#include "value_model.h"

namespace zekhost {

// An open file descriptor, closed with its owner.
class OpenFd {
 public:
  OpenFd() = default;
  explicit OpenFd(int fd) : fd_(fd) {}
  OpenFd(OpenFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  OpenFd& operator=(OpenFd&& other) noexcept;
  ~OpenFd();
  int get() const noexcept { return fd_; }

 private:
  int fd_ = -1;
};

struct OpenedSource {
  // A file name in no UTF-8 reaches the plugin (whose paths are UTF-8) as
  // /proc/self/fd/N of this descriptor; declared first, closed last.
  OpenFd named_by_fd;
  zekrt::ObjectRef source;  // the CGImageSourceZEK, or nil
  Node type;                // "Type": a string, or null
  int32_t count = 0;
  int32_t status = 0;
  bool made = false;      // a source was made: type, count and status are its own
  bool partial = false;   // images whose headers are known, but a failed or incomplete status
  std::string error;      // "" when the file holds readable images
};

// Creates the source with CreateWithFile (CreateWithData of standard input
// for "-") and reads Type, Count and Status.
// A file that is missing, not a regular file, of an unknown type ("not a
// format zekhost can read"), holds no image or reports a negative status
// ("cannot read image (invalid data)") sets `error`; `source` is kept when
// one was made, and `partial` says there are images to show all the same.
OpenedSource OpenSource(Session& session, const std::string& path);

}  // namespace zekhost

#endif
