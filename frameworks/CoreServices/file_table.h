// The table behind our FSRefs: a fixed ring of recently used absolute
// paths. An FSRef holds a slot number, the generation the slot had when the
// ref was made, and the item's device and inode. Reusing a slot gives it a
// new generation, so older refs to it read as stale; a ref whose path now
// holds another item (or nothing) reads as gone: a file system may give a
// new file the inode of a deleted one, so where it records birth times the
// ref carries the item's too. Thread-safe.
#ifndef ZEK_CORESERVICES_FILE_TABLE_H
#define ZEK_CORESERVICES_FILE_TABLE_H

#include <CoreServices/Files.h>

#include <sys/stat.h>

#include <cstdint>
#include <string>

namespace zek::cs {

inline constexpr CFIndex kFileTableCapacity = 1024;

// What an FSRef names, checked against the file system just now.
struct ResolvedRef {
  std::string path;  // absolute, symbolic links resolved
  struct stat info;
};

// Device, inode and (where the file system has one) birth time.
struct ItemIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t birth_seconds = 0;  // 0 with birth_nanoseconds 0: unknown
  uint64_t birth_nanoseconds = 0;  // 64 bits: no padding bytes in an FSRef
};

// Makes an FSRef for the existing item at `path` (any form; it is resolved
// with realpath). fnfErr when nothing is there.
OSErr MakeRefForPath(const char* path, FSRef& ref);

// nsvErr for an all-zero or stale ref, fnfErr when its item has gone.
OSErr ResolveRef(const FSRef& ref, ResolvedRef& resolved);

bool IsZeroRef(const FSRef& ref);

}  // namespace zek::cs

#endif  // ZEK_CORESERVICES_FILE_TABLE_H
