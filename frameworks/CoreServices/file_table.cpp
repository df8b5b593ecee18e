/*
 * Turns a path into an opaque FSRef and back into a path that has just been checked.
 * MakeRefForPath resolves the path, reads the item's identity and has Insert pick a slot, then
 * copies the RefBits into the ref. ResolveRef reads those bits, gets the path from PathOf and
 * compares the item's identity now with the saved one. One table behind a mutex serves the whole
 * process, while the identity travels in the ref itself. File system calls are made outside the
 * lock.
 */
#include "file_table.h"

#include <CoreServices/ZEKCSPrivate.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace zek::cs {
namespace {

// The layout of our 80 opaque bytes; the rest stays zero.
struct RefBits {
  uint32_t magic;
  uint32_t slot;
  uint64_t generation;
  ItemIdentity item;
};
// MakeRefForPath and ResolveRef copy sizeof(RefBits) bytes to and from the ref, so a larger struct
// would run past it.
static_assert(sizeof(RefBits) <= sizeof(FSRef::hidden));

constexpr uint32_t kRefMagic = 0x5A4B4652;  // "ZKFR"

struct Entry {
  uint64_t generation = 0;  // 0: never used
  std::string path;
};

class FileTable {
 public:
  RefBits Insert(const std::string& path, const ItemIdentity& item) {
    std::lock_guard lock(mutex_);
    uint32_t slot;
    if (auto found = slot_of_path_.find(path); found != slot_of_path_.end()) {
      // A path already in the table keeps its slot and generation, so earlier refs to it stay
      // valid. Its place in the ring does not move, so slots are reused in the order of insertion.
      slot = found->second;
    } else {
      slot = next_slot_;
      next_slot_ = (next_slot_ + 1) % kFileTableCapacity;
      Entry& old = entries_[slot];
      // The evicted path must leave the map before old.path is overwritten; otherwise a later
      // lookup of it would land on a slot holding another path.
      if (old.generation != 0) slot_of_path_.erase(old.path);
      old.path = path;
      // Counting up before use makes the first generation 1, which leaves 0 to mean an unused
      // slot.
      old.generation = ++last_generation_;
      slot_of_path_.emplace(path, slot);
    }
    return RefBits{kRefMagic, slot, entries_[slot].generation, item};
  }

  bool PathOf(const RefBits& bits, std::string& path) {
    // The bits come from the caller's memory, so the slot is checked before it indexes the array.
    // An all-zero ref already fails on the magic.
    if (bits.magic != kRefMagic || bits.slot >= kFileTableCapacity || bits.generation == 0) return false;
    std::lock_guard lock(mutex_);
    const Entry& entry = entries_[bits.slot];
    if (entry.generation != bits.generation) return false;
    // Copied under the lock, since another thread's Insert may reuse the slot right afterwards.
    path = entry.path;
    return true;
  }

 private:
  std::mutex mutex_;
  Entry entries_[kFileTableCapacity];
  std::unordered_map<std::string, uint32_t> slot_of_path_;
  uint32_t next_slot_ = 0;
  uint64_t last_generation_ = 0;
};

// Never destroyed, so FSRef calls from other static destructors still work.
FileTable& Table() {
  static FileTable* table = new FileTable;
  return *table;
}

OSErr ErrorFromErrno(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ELOOP: return fnfErr;
    case ENAMETOOLONG: return bdNamErr;
    default: return ioErr;
  }
}

// The identity of the item at `path` now; false with errno set when there
// is none. stat fills `info` for the callers.
bool IdentityOf(const char* path, ItemIdentity& item, struct stat& info) {
  if (stat(path, &info) != 0) return false;
  item = ItemIdentity{static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino), 0, 0};
  struct statx extended {};
  // With flags 0 statx follows symbolic links just as stat does. The mask tells whether the file
  // system supplied a birth time; if not, both fields stay 0 and identity rests on device and
  // inode.
  if (statx(AT_FDCWD, path, 0, STATX_BTIME, &extended) == 0 && (extended.stx_mask & STATX_BTIME)) {
    item.birth_seconds = extended.stx_btime.tv_sec;
    item.birth_nanoseconds = extended.stx_btime.tv_nsec;
  }
  return true;
}

bool SameItem(const ItemIdentity& a, const ItemIdentity& b) {
  return a.device == b.device && a.inode == b.inode && a.birth_seconds == b.birth_seconds &&
         a.birth_nanoseconds == b.birth_nanoseconds;
}

}  // namespace

bool IsZeroRef(const FSRef& ref) {
  for (UInt8 byte : ref.hidden) {
    if (byte != 0) return false;
  }
  return true;
}

OSErr MakeRefForPath(const char* path, FSRef& ref) {
  if (path == nullptr || path[0] == '\0') return fnfErr;
  char resolved[PATH_MAX];
  // Paths that reach an item through different symbolic links resolve to one string and so share a
  // slot.
  if (realpath(path, resolved) == nullptr) return ErrorFromErrno(errno);
  struct stat info {};
  ItemIdentity item;
  if (!IdentityOf(resolved, item, info)) return ErrorFromErrno(errno);
  const RefBits bits = Table().Insert(resolved, item);
  std::memset(ref.hidden, 0, sizeof ref.hidden);
  std::memcpy(ref.hidden, &bits, sizeof bits);
  return noErr;
}

OSErr ResolveRef(const FSRef& ref, ResolvedRef& resolved) {
  RefBits bits{};
  std::memcpy(&bits, ref.hidden, sizeof bits);
  if (!Table().PathOf(bits, resolved.path)) return nsvErr;
  ItemIdentity now;
  // `resolved` is filled in before the identities are compared, so it is meaningful only when
  // noErr is returned.
  if (!IdentityOf(resolved.path.c_str(), now, resolved.info)) return fnfErr;
  // Another item at the same path is not the one the ref was made for.
  return SameItem(now, bits.item) ? static_cast<OSErr>(noErr) : static_cast<OSErr>(fnfErr);
}

}  // namespace zek::cs

CFIndex ZEKCSGetFSRefTableCapacity(void) { return zek::cs::kFileTableCapacity; }
