// How a framework of ours adds its own kinds of CF object (CGImage,
// CGImageSource, ...) to the CoreFoundation runtime. C++ only; not part of
// the platform's API.
//
// A kind is a C++ struct that derives from zek::cf::Object, plus a static
// ClassDescriptor. Register the descriptor once to get its type ID, then make
// instances with zek::cf::Create<T>(type_id, args...): the result has
// retain count 1 and is counted as live. CFGetTypeID, CFRetain, CFRelease,
// CFGetRetainCount, CFEqual, CFHash and CFCopyDescription then work on it.
// The last CFRelease calls the descriptor's finalize (which runs ~T(), e.g.
// &zek::cf::Destroy<T>) and frees the memory.
//
//   struct ZEKCGImage : zek::cf::Object { size_t width; ... };
//   constexpr zek::cf::ClassDescriptor kImageClass = {
//       "CGImage", &zek::cf::Destroy<ZEKCGImage>, nullptr, nullptr, &DescribeImage};
//   CFTypeID CGImageGetTypeID() { static const CFTypeID id = zek::cf::RegisterClass(kImageClass); return id; }
//   auto* image = zek::cf::Create<ZEKCGImage>(CGImageGetTypeID(), ...);
#ifndef ZEK_CF_ZEKCFRUNTIME_H
#define ZEK_CF_ZEKCFRUNTIME_H

#ifndef __cplusplus
#error "ZEKCFRuntime.h is C++ only"
#endif

#include <CoreFoundation/CFBase.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

#define ZEK_CF_CXX_EXPORT __attribute__((visibility("default")))

namespace zek::cf {

// The common header of every CF-runtime object.
struct Object {
  static constexpr uint32_t kImmortal = 1u << 0;  // never freed; retains only counted

  Object() noexcept = default;
  // For objects with static storage (constants): immortal from the start.
  constexpr Object(CFTypeID type, uint32_t extra_flags) noexcept
      : type_id(static_cast<uint32_t>(type)), flags(kImmortal | extra_flags) {}
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  std::atomic<int64_t> retain_count{1};
  uint32_t type_id = 0;  // 0: not yet started by StartLife
  uint32_t flags = 0;    // kImmortal, plus bits 16..31 free for the kind's own use
};

struct ClassDescriptor {
  const char* name;                          // "CGImage": shown by CFCopyDescription
  void (*finalize)(CFTypeRef obj);           // runs ~T(); the runtime frees the memory
  Boolean (*equal)(CFTypeRef a, CFTypeRef b);  // both of this kind; nullptr: identity
  CFHashCode (*hash)(CFTypeRef obj);         // nullptr: from the address
  CFStringRef (*copy_description)(CFTypeRef obj);  // +1; nullptr: "<CGImage 0x...>"
};

// Registers a kind and returns its new type ID. The descriptor must live as
// long as the process (a namespace-scope constant). Thread-safe.
ZEK_CF_CXX_EXPORT CFTypeID RegisterClass(const ClassDescriptor& cls) noexcept;
// The descriptor for a type ID, or nullptr.
ZEK_CF_CXX_EXPORT const ClassDescriptor* ClassForTypeID(CFTypeID type) noexcept;

// Gives a constructed object its type and counts it as live. Create<T> calls
// it; call it yourself only when you allocate with ::operator new yourself.
ZEK_CF_CXX_EXPORT void StartLife(Object* obj, CFTypeID type) noexcept;
// Turns a live object into an immortal one (a lazily built constant): it
// leaves the live count, and its retains and releases are only counted.
ZEK_CF_CXX_EXPORT void MakeImmortal(CFTypeRef obj) noexcept;

template <typename T>
void Destroy(CFTypeRef obj) noexcept {
  static_cast<const T*>(obj)->~T();
}

template <typename T, typename... Args>
T* Create(CFTypeID type, Args&&... args) {
  static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
  void* memory = ::operator new(sizeof(T), std::nothrow);
  if (memory == nullptr) return nullptr;
  T* obj = new (memory) T(std::forward<Args>(args)...);
  StartLife(obj, type);
  return obj;
}

}  // namespace zek::cf

#endif  // ZEK_CF_ZEKCFRUNTIME_H
