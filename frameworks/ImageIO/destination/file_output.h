// Writing a finished file so that it is either there whole or not at all.
#ifndef ZEK_IMAGEIO_DESTINATION_FILE_OUTPUT_H
#define ZEK_IMAGEIO_DESTINATION_FILE_OUTPUT_H

#include <cstdint>
#include <span>
#include <string>

namespace zekio {

// Writes `bytes` to a new temporary file in the folder of `path` and renames
// it over `path`. On failure no temporary file remains and an existing file
// at `path` is unchanged. A new file gets mode 0644; a replaced file keeps
// its mode.
bool WriteFileAtomically(const std::string& path, std::span<const uint8_t> bytes, std::string* error) noexcept;

}  // namespace zekio

#endif  // ZEK_IMAGEIO_DESTINATION_FILE_OUTPUT_H
