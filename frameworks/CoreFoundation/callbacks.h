// The standard value callbacks and helpers shared by the collections.
#ifndef ZEK_CF_CALLBACKS_H
#define ZEK_CF_CALLBACKS_H

#include "cf_internal.h"

namespace zek::cf {

// One shape for every collection's callbacks: the array's lacks `hash`.
struct ValueCallBacks {
  const void* (*retain)(CFAllocatorRef, const void*) = nullptr;
  void (*release)(CFAllocatorRef, const void*) = nullptr;
  CFStringRef (*copy_description)(const void*) = nullptr;
  Boolean (*equal)(const void*, const void*) = nullptr;
  CFHashCode (*hash)(const void*) = nullptr;

  const void* Retain(const void* v) const { return retain != nullptr ? retain(nullptr, v) : v; }
  void Release(const void* v) const {
    if (release != nullptr) release(nullptr, v);
  }
  bool Equal(const void* a, const void* b) const { return a == b || (equal != nullptr && equal(a, b)); }
  CFHashCode Hash(const void* v) const {
    return hash != nullptr ? hash(v) : MixHash(reinterpret_cast<uintptr_t>(v));
  }
  // Two collections use the same callbacks (their values compare alike).
  bool operator==(const ValueCallBacks&) const = default;
};

template <typename CallBacks>
ValueCallBacks FromCallBacks(const CallBacks* cb, bool with_hash) {
  ValueCallBacks v;
  if (cb == nullptr) return v;
  v.retain = cb->retain;
  v.release = cb->release;
  v.copy_description = cb->copyDescription;
  v.equal = cb->equal;
  if constexpr (requires { cb->hash; }) {
    if (with_hash) v.hash = cb->hash;
  }
  return v;
}

const void* TypeRetain(CFAllocatorRef, const void* value);
void TypeRelease(CFAllocatorRef, const void* value);
CFStringRef TypeCopyDescription(const void* value);
Boolean TypeEqual(const void* a, const void* b);
CFHashCode TypeHash(const void* value);
// Copy-string keys: an immutable copy of a string key, a retain otherwise.
const void* CopyStringRetain(CFAllocatorRef, const void* value);

}  // namespace zek::cf

#endif  // ZEK_CF_CALLBACKS_H
