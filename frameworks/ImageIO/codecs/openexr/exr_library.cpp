#include "codecs/openexr/exr_library.h"

#include "codecs/shared/dynamic_library.h"

namespace zekio::exr {
namespace {

// The runtime name of the library the header belongs to.
constexpr const char* kLibraryName = "libOpenEXRCore-3_1.so.30";

bool Resolve(void* handle, Library& lib) {
  bool complete = true;
#define ZEK_EXR_RESOLVE(name) complete = BindSymbol(handle, #name, lib.name) && complete;
  ZEK_EXR_FUNCTIONS(ZEK_EXR_RESOLVE)
#undef ZEK_EXR_RESOLVE
  return complete;
}

}  // namespace

const Library* Load() noexcept { return LoadLibraryOnce<Library>(kLibraryName, &Resolve); }

}  // namespace zekio::exr
