// The table behind our FSRefs: a fixed ring of recently used absolute
// paths. An FSRef holds a slot number, the generation the slot had when the
// ref was made, and the item's device and inode. Reusing a slot gives it a
// new generation, so older refs to it read as stale; a ref whose path now
// holds another item (or nothing) reads as gone. Thread-safe.
#ifndef ZEK_CORESERVICES_FILE_TABLE_H
#define ZEK_CORESERVICES_FILE_TABLE_H

#include <CoreServices/Files.h>

#include <sys/stat.h>

#include <string>

namespace zek::cs {

inline constexpr CFIndex kFileTableCapacity = 1024;

// What an FSRef names, checked against the file system just now.
struct ResolvedRef {
  std::string path;  // absolute, symbolic links resolved
  struct stat info;
};

// Makes an FSRef for the existing item at `path` (any form; it is resolved
// with realpath). fnfErr when nothing is there.
OSErr MakeRefForPath(const char* path, FSRef& ref);

// nsvErr for an all-zero or stale ref, fnfErr when its item has gone.
OSErr ResolveRef(const FSRef& ref, ResolvedRef& resolved);

bool IsZeroRef(const FSRef& ref);

}  // namespace zek::cs

#endif  // ZEK_CORESERVICES_FILE_TABLE_H
