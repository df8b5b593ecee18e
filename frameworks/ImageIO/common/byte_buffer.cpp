// Owned and mapped byte buffers. A mapped file that shrinks would raise
// SIGBUS on the pages past its new end; one process-wide handler, installed
// with the first mapping, replaces such pages by zero pages, marks the
// mapping failed and lets the reader go on. Faults outside our mappings go
// to the handler that was there before.
#include "common/byte_buffer.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>

namespace zekio {
namespace {

class OwnedBytes final : public ByteBuffer {
 public:
  explicit OwnedBytes(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {
    data_ = bytes_.data();
    size_ = bytes_.size();
  }

 private:
  std::vector<uint8_t> bytes_;
};

// The live mappings, in a fixed table the signal handler can read.
struct MappingSlot {
  std::atomic<uintptr_t> begin{0};
  std::atomic<uintptr_t> end{0};
  std::atomic<bool> failed{false};
  std::atomic<bool> taken{false};
};
constexpr size_t kMappingSlots = 1024;
MappingSlot g_slots[kMappingSlots];
struct sigaction g_previous_bus_action;

size_t PageSize() noexcept {
  static const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  return page;
}

// Zero pages over [from, end) of a mapping: reads there no longer fault.
void BlankFrom(uintptr_t from, uintptr_t end) noexcept {
  from &= ~(uintptr_t{PageSize()} - 1);
  if (from < end) {
    ::mmap(reinterpret_cast<void*>(from), end - from, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
  }
}

void OnBusError(int signal, siginfo_t* info, void* context) {
  const auto address = reinterpret_cast<uintptr_t>(info->si_addr);
  for (MappingSlot& slot : g_slots) {
    if (!slot.taken.load(std::memory_order_acquire)) continue;
    const uintptr_t begin = slot.begin.load(std::memory_order_acquire);
    const uintptr_t end = slot.end.load(std::memory_order_acquire);
    if (address >= begin && address < end) {
      slot.failed.store(true, std::memory_order_release);
      BlankFrom(address, end);
      return;  // the read is retried and sees zeros
    }
  }
  const struct sigaction& previous = g_previous_bus_action;
  if ((previous.sa_flags & SA_SIGINFO) != 0 && previous.sa_sigaction != nullptr) {
    previous.sa_sigaction(signal, info, context);
  } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
    previous.sa_handler(signal);
  } else {
    ::signal(SIGBUS, SIG_DFL);  // the retried access ends the process as it would have
  }
}

void InstallBusHandler() noexcept {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_sigaction = &OnBusError;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGBUS, &action, &g_previous_bus_action);
}

class MappedFile final : public ByteBuffer {
 public:
  MappedFile(int fd, void* base, size_t size, MappingSlot* slot) : fd_(fd), base_(base), slot_(slot) {
    data_ = static_cast<const uint8_t*>(base);
    size_ = size;
  }
  ~MappedFile() override {
    slot_->begin.store(0, std::memory_order_release);
    slot_->end.store(0, std::memory_order_release);
    slot_->taken.store(false, std::memory_order_release);
    ::munmap(base_, MappedLength());
    ::close(fd_);
  }

  void DoneWith(size_t offset, size_t length) const noexcept override {
    if (offset >= size_ || length == 0) return;
    const uintptr_t begin = reinterpret_cast<uintptr_t>(base_);
    const uintptr_t page = PageSize();
    const uintptr_t from = (begin + offset + page - 1) & ~(page - 1);
    const uintptr_t to = (begin + std::min(size_, offset + length)) & ~(page - 1);
    if (from < to) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
  }

  bool Intact() const noexcept override {
    if (slot_->failed.load(std::memory_order_acquire)) return false;
    struct stat st;
    if (::fstat(fd_, &st) != 0 || st.st_size < 0 || static_cast<uint64_t>(st.st_size) < size_) {
      // Shrunk: blank the pages past the new end before anyone faults on them.
      const uint64_t now = st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
      const uintptr_t begin = reinterpret_cast<uintptr_t>(base_);
      BlankFrom(begin + ((now + PageSize() - 1) & ~(uint64_t{PageSize()} - 1)), begin + MappedLength());
      slot_->failed.store(true, std::memory_order_release);
      return false;
    }
    return true;
  }

 private:
  size_t MappedLength() const noexcept { return (size_ + PageSize() - 1) & ~(PageSize() - 1); }

  int fd_;
  void* base_;
  MappingSlot* slot_;
};

MappingSlot* TakeSlot() noexcept {
  for (MappingSlot& slot : g_slots) {
    bool expected = false;
    if (slot.taken.compare_exchange_strong(expected, true, std::memory_order_acq_rel)) return &slot;
  }
  return nullptr;
}

}  // namespace

Bytes AdoptBytes(std::vector<uint8_t> bytes) noexcept {
  try {
    return std::make_shared<const OwnedBytes>(std::move(bytes));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

Bytes CopyBytes(const uint8_t* data, size_t size) noexcept {
  try {
    return AdoptBytes(std::vector<uint8_t>(data, data + size));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

Bytes MapFile(const char* path, std::string* error) noexcept {
  // O_NONBLOCK: opening a FIFO without a writer must not wait for one.
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    *error = std::strerror(errno);
    return nullptr;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    *error = "not a regular file";
    ::close(fd);
    return nullptr;
  }
  if (st.st_size == 0) {
    ::close(fd);
    return AdoptBytes({});
  }
  if (static_cast<uint64_t>(st.st_size) > SIZE_MAX - PageSize()) {
    *error = "too large to map";
    ::close(fd);
    return nullptr;
  }
  static std::once_flag installed;
  std::call_once(installed, InstallBusHandler);
  const auto size = static_cast<size_t>(st.st_size);
  MappingSlot* slot = TakeSlot();
  void* base = slot != nullptr ? ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0) : MAP_FAILED;
  if (base == MAP_FAILED) {
    *error = slot != nullptr ? std::strerror(errno) : "too many open files";
    if (slot != nullptr) slot->taken.store(false, std::memory_order_release);
    ::close(fd);
    return nullptr;
  }
  slot->failed.store(false, std::memory_order_relaxed);
  slot->begin.store(reinterpret_cast<uintptr_t>(base), std::memory_order_release);
  slot->end.store(reinterpret_cast<uintptr_t>(base) + ((size + PageSize() - 1) & ~(PageSize() - 1)),
                  std::memory_order_release);
  try {
    return std::make_shared<const MappedFile>(fd, base, size, slot);
  } catch (const std::bad_alloc&) {
    slot->begin.store(0, std::memory_order_release);
    slot->end.store(0, std::memory_order_release);
    slot->taken.store(false, std::memory_order_release);
    ::munmap(base, size);
    ::close(fd);
    return nullptr;
  }
}

}  // namespace zekio
