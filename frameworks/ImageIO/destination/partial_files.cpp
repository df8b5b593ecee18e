#include "destination/partial_files.h"

#include <ImageIO/ZEKImageIOPrivate.h>
#include <limits.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace zekio {
namespace {

// Free -> Filling (the writer owns it) -> Listed (the handler may read it).
enum SlotState : int { kFree, kFilling, kListed };

struct Slot {
  std::atomic<int> state{kFree};
  char path[PATH_MAX] = {};  // zero, so the table stays in .bss
};

constexpr int kSlots = 64;
// Constant-initialised: a start-up loop would touch all of its pages.
constinit Slot g_slots[kSlots];

static_assert(std::atomic<int>::is_always_lock_free, "read from a signal handler");

}  // namespace

void ListedPartialFile::List(const std::string& path) noexcept {
  if (slot_ >= 0) {
    g_slots[slot_].state.store(kFree);
    slot_ = -1;
  }
  if (path.empty() || path.size() >= PATH_MAX) return;
  for (int i = 0; i < kSlots; ++i) {
    int expected = kFree;
    if (!g_slots[i].state.compare_exchange_strong(expected, kFilling)) continue;
    std::memcpy(g_slots[i].path, path.c_str(), path.size() + 1);
    g_slots[i].state.store(kListed);
    slot_ = i;
    return;
  }
}

ListedPartialFile::~ListedPartialFile() {
  if (slot_ >= 0) g_slots[slot_].state.store(kFree);
}

}  // namespace zekio

void ZEKImageIORemovePartialFiles(void) {
  for (auto& slot : zekio::g_slots) {
    if (slot.state.load() == zekio::kListed) ::unlink(slot.path);
  }
}
