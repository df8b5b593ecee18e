#include "codecs/raw/raw_library.h"

#include "codecs/shared/dynamic_library.h"

namespace zekio::raw {
namespace {

// The thread-safe build of the library the header belongs to: decoders of
// different sources run on different threads at once.
constexpr const char* kLibraryName = "libraw_r.so.20";

bool Resolve(void* handle, Library& lib) {
  bool complete = true;
#define ZEK_RAW_RESOLVE(name) complete = BindSymbol(handle, #name, lib.name) && complete;
  ZEK_RAW_FUNCTIONS(ZEK_RAW_RESOLVE)
#undef ZEK_RAW_RESOLVE
  return complete;
}

}  // namespace

const Library* Load() noexcept { return LoadLibraryOnce<Library>(kLibraryName, &Resolve); }

}  // namespace zekio::raw
