// Writing a finished file so that it is either there whole or not at all.
#ifndef ZEK_IMAGEIO_DESTINATION_FILE_OUTPUT_H
#define ZEK_IMAGEIO_DESTINATION_FILE_OUTPUT_H

#include "common/byte_sink.h"
#include "destination/partial_files.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace zekio {

// Whether a destination made for `path` may replace a file there: only when
// one was there when the destination was made. A file that appears later
// is someone else's.
bool PathIsTaken(const std::string& path) noexcept;

// A file written through an unnamed temporary file in the target's folder
// (O_TMPFILE), linked in by Commit, or where the file system has none
// through a listed temporary file named ".NAME.zek-partial-XXXXXX".
// Without `may_replace` the commit fails when something is at the path by
// then. Until Commit succeeds nothing new is at the path, and destroying
// an uncommitted one removes what it wrote. A new file gets 0666 minus
// the umask; a replaced file keeps its mode. ZEK_IMAGEIO_NAMED_TEMPORARY=1
// in the environment uses the named form everywhere.
class AtomicFile final : public ByteSink {
 public:
  AtomicFile() = default;
  ~AtomicFile() override;
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // Makes the temporary file; false with a reason.
  bool Open(const std::string& path, bool may_replace, std::string* error) noexcept;
  // Puts the file at the path; false with a reason, and then nothing new
  // remains. A failed write fails the commit.
  bool Commit(std::string* error) noexcept;
  std::string FailureReason() const override;
  // The file system's errno for a failure of the file itself (0 when it
  // did not fail); a failed Open or Commit also leaves it in errno.
  int failure_errno() const noexcept;

 private:
  bool Put(std::span<const uint8_t> bytes) noexcept override;
  bool Flush() noexcept;
  void Discard() noexcept;

  std::string path_;
  bool may_replace_ = false;
  bool replacing_ = false;  // a file was at the path when it was opened
  bool unnamed_ = false;
  int fd_ = -1;
  int write_error_ = 0;
  std::string temp_;  // the named temporary, once there is one
  ListedPartialFile listed_;
  std::unique_ptr<uint8_t[]> buffer_;  // writes gathered into few system calls
  size_t buffered_ = 0;
};

// Writes `bytes` to `path` through an unnamed temporary file in its folder
// (O_TMPFILE), linked in when complete, or where the file system has none
// through a listed temporary file named ".NAME.zek-partial-XXXXXX".
// Without `may_replace` the commit fails when something is at `path` by
// then. On failure nothing new remains and an existing file is unchanged.
// A new file gets 0666 minus the umask; a replaced file keeps its mode.
// A failure of the file system leaves its errno in errno.
// ZEK_IMAGEIO_NAMED_TEMPORARY=1 in the environment uses the named form
// everywhere.
bool WriteFileAtomically(const std::string& path, std::span<const uint8_t> bytes, bool may_replace,
                         std::string* error) noexcept;

}  // namespace zekio

#endif  // ZEK_IMAGEIO_DESTINATION_FILE_OUTPUT_H
