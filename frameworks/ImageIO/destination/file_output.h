// Writing a finished file so that it is either there whole or not at all.
#ifndef ZEK_IMAGEIO_DESTINATION_FILE_OUTPUT_H
#define ZEK_IMAGEIO_DESTINATION_FILE_OUTPUT_H

#include <cstdint>
#include <span>
#include <string>

namespace zekio {

// Whether a destination made for `path` may replace a file there: only when
// one was there when the destination was made. A file that appears later
// is someone else's.
bool PathIsTaken(const std::string& path) noexcept;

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
