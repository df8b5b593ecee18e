#include "codecs/jpeg2000/jp2_library.h"

#include <dlfcn.h>

#include <mutex>

namespace zekio::jp2 {
namespace {

constexpr const char* kLibraryName = "libopenjp2.so.7";

bool Resolve(void* handle, Library* lib) {
  bool complete = true;
#define ZEK_OPJ_RESOLVE(name)                                            \
  lib->name = reinterpret_cast<decltype(&::name)>(dlsym(handle, #name)); \
  complete = complete && lib->name != nullptr;
  ZEK_OPJ_FUNCTIONS(ZEK_OPJ_RESOLVE)
#undef ZEK_OPJ_RESOLVE
  return complete;
}

}  // namespace

const Library* Load() noexcept {
  static std::once_flag once;
  static Library library;
  static bool loaded = false;
  std::call_once(once, [] {
    void* handle = dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return;
    loaded = Resolve(handle, &library);
    if (!loaded) dlclose(handle);
  });
  return loaded ? &library : nullptr;
}

}  // namespace zekio::jp2
