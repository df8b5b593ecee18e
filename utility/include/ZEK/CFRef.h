// Owning handles for CoreFoundation-style references, for our frameworks,
// the host runtime, tools and tests (the plugin follows its own explicit
// release steps instead). Every owner is made with a visible choice:
//   CFRef<T>::Adopt(x)   x is a +1 reference (a Create or Copy result): take it over
//   CFRef<T>::Retain(x)  x is borrowed (a Get result): take a reference of our own
#ifndef ZEK_CFREF_H
#define ZEK_CFREF_H

#include <CoreFoundation/CoreFoundation.h>

#include <utility>

namespace zek {

template <typename T, typename Traits>
class Ref {
 public:
  Ref() noexcept = default;
  [[nodiscard]] static Ref Adopt(T ref) noexcept { return Ref(ref); }
  [[nodiscard]] static Ref Retain(T ref) noexcept {
    if (ref) Traits::Retain(ref);
    return Ref(ref);
  }
  Ref(const Ref& o) noexcept : ref_(o.ref_) {
    if (ref_) Traits::Retain(ref_);
  }
  Ref(Ref&& o) noexcept : ref_(std::exchange(o.ref_, T{})) {}
  Ref& operator=(Ref o) noexcept {
    std::swap(ref_, o.ref_);
    return *this;
  }
  ~Ref() {
    if (ref_) Traits::Release(ref_);
  }

  T get() const noexcept { return ref_; }                                  // still ours
  [[nodiscard]] T release() noexcept { return std::exchange(ref_, T{}); }  // now yours
  explicit operator bool() const noexcept { return ref_ != T{}; }

 private:
  explicit Ref(T ref) noexcept : ref_(ref) {}
  T ref_{};
};

struct CFTraits {
  static void Retain(CFTypeRef r) noexcept { CFRetain(r); }
  static void Release(CFTypeRef r) noexcept { CFRelease(r); }
};

template <typename T>
using CFRef = Ref<T, CFTraits>;

}  // namespace zek

#endif  // ZEK_CFREF_H
