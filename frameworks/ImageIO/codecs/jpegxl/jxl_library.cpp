#include "codecs/jpegxl/jxl_library.h"

#include "codecs/shared/dynamic_library.h"

namespace zekio::jxl {
namespace {

// The runtime name of the library the header belongs to.
constexpr const char* kLibraryName = "libjxl.so.0.7";

bool Resolve(void* handle, Library& lib) {
  bool complete = true;
#define ZEK_JXL_RESOLVE(name) complete = BindSymbol(handle, #name, lib.name) && complete;
  ZEK_JXL_FUNCTIONS(ZEK_JXL_RESOLVE)
#undef ZEK_JXL_RESOLVE
  return complete;
}

}  // namespace

const Library* Load() noexcept { return LoadLibraryOnce<Library>(kLibraryName, &Resolve); }

}  // namespace zekio::jxl
