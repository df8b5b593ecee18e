#include "codecs/shared/refusal.h"

#include <ImageIO/ZEKImageIOPrivate.h>

#include <pthread.h>

namespace zekio::codecs {

namespace {

// A thread-specific slot rather than thread_local: this library is loaded
// with dlopen, and leak checkers scanning a worker thread's dynamic TLS at
// exit trip over such blocks.
pthread_key_t RefusalKey() {
  static const pthread_key_t key = [] {
    pthread_key_t k{};
    pthread_key_create(&k, nullptr);
    return k;
  }();
  return key;
}

}  // namespace

void NoteRefusal(const char* why) noexcept { pthread_setspecific(RefusalKey(), why); }
void ClearRefusal() noexcept { pthread_setspecific(RefusalKey(), nullptr); }
const char* LastRefusal() noexcept { return static_cast<const char*>(pthread_getspecific(RefusalKey())); }

}  // namespace zekio::codecs

const char* ZEKImageIOLastDecodeRefusal(void) { return zekio::codecs::LastRefusal(); }
