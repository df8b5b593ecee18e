// The named temporary files being written right now, kept where a signal
// handler can read them without locks or allocation.
#ifndef ZEK_IMAGEIO_DESTINATION_PARTIAL_FILES_H
#define ZEK_IMAGEIO_DESTINATION_PARTIAL_FILES_H

#include <string>

namespace zekio {

// Keeps one path in the list while it lives; a path too long for a slot, or
// more writes at once than slots, are not listed (the write still happens).
class ListedPartialFile {
 public:
  ListedPartialFile() = default;
  ~ListedPartialFile();
  // Lists `path` (before the file is made), replacing what this one listed.
  void List(const std::string& path) noexcept;
  ListedPartialFile(const ListedPartialFile&) = delete;
  ListedPartialFile& operator=(const ListedPartialFile&) = delete;

 private:
  int slot_ = -1;
};

}  // namespace zekio

#endif  // ZEK_IMAGEIO_DESTINATION_PARTIAL_FILES_H
