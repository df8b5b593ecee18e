#include "codecs/heif/heif_library.h"

#include "codecs/shared/dynamic_library.h"

namespace zekio::heif {
namespace {

// The runtime name of the library the header belongs to.
constexpr const char* kLibraryName = "libheif.so.1";

bool Resolve(void* handle, Library& lib) {
  bool complete = true;
#define ZEK_HEIF_RESOLVE(name) complete = BindSymbol(handle, #name, lib.name) && complete;
  ZEK_HEIF_FUNCTIONS(ZEK_HEIF_RESOLVE)
#undef ZEK_HEIF_RESOLVE
  return complete;
}

// Registers the built-in decoders; counted, and we never give it back.
bool Start(const Library& lib) { return lib.heif_init(nullptr).code == heif_error_Ok; }

}  // namespace

const Library* Load() noexcept { return LoadLibraryOnce<Library>(kLibraryName, &Resolve, &Start); }

}  // namespace zekio::heif
