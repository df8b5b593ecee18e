/*
 * Fills a table of openjpeg function pointers from the shared library, with Resolve reporting
 * whether every listed name was bound.
 */
#include "codecs/jpeg2000/jp2_library.h"

#include "codecs/shared/dynamic_library.h"

namespace zekio::jp2 {
namespace {

constexpr const char* kLibraryName = "libopenjp2.so.7";

bool Resolve(void* handle, Library& lib) {
  bool complete = true;
// The binding stands left of && so that one missing name does not keep the later ones from being
// tried.
#define ZEK_OPJ_RESOLVE(name) complete = BindSymbol(handle, #name, lib.name) && complete;
  ZEK_OPJ_FUNCTIONS(ZEK_OPJ_RESOLVE)
#undef ZEK_OPJ_RESOLVE
  return complete;
}

}  // namespace

const Library* Load() noexcept { return LoadLibraryOnce<Library>(kLibraryName, &Resolve); }

}  // namespace zekio::jp2
