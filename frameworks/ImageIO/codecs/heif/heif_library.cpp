#include "codecs/heif/heif_library.h"

#include <dlfcn.h>

#include <mutex>

namespace zekio::heif {
namespace {

// The runtime name of the library the header belongs to.
constexpr const char* kLibraryName = "libheif.so.1";

bool Resolve(void* handle, Library* lib) {
  bool complete = true;
#define ZEK_HEIF_RESOLVE(name)                                               \
  lib->name = reinterpret_cast<decltype(&::name)>(dlsym(handle, #name));     \
  complete = complete && lib->name != nullptr;
  ZEK_HEIF_FUNCTIONS(ZEK_HEIF_RESOLVE)
#undef ZEK_HEIF_RESOLVE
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
    if (!Resolve(handle, &library)) {
      dlclose(handle);
      return;
    }
    // Registers the built-in decoders; counted, and we never give it back.
    loaded = library.heif_init(nullptr).code == heif_error_Ok;
  });
  return loaded ? &library : nullptr;
}

}  // namespace zekio::heif
