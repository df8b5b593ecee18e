// A codec library opened on first use instead of linked: a process that
// never meets the format does not pay for it, and one without the library
// installed still starts and reads everything else.
#ifndef ZEK_IMAGEIO_CODECS_SHARED_DYNAMIC_LIBRARY_H
#define ZEK_IMAGEIO_CODECS_SHARED_DYNAMIC_LIBRARY_H

#include <dlfcn.h>

#include <mutex>

namespace zekio {

// Sets `slot` to the library's function `name`; false when it is missing.
template <class Function>
bool BindSymbol(void* handle, const char* name, Function& slot) noexcept {
  slot = reinterpret_cast<Function>(dlsym(handle, name));
  return slot != nullptr;
}

// The table of `library_name`'s functions, or nullptr when the library or
// one of them is not there, or `start` (when given) refuses. `resolve`
// fills the table with BindSymbol. Loads once per table type, from any
// thread; a library once resolved is never unloaded.
template <class Table>
const Table* LoadLibraryOnce(const char* library_name, bool (*resolve)(void* handle, Table& table),
                             bool (*start)(const Table& table) = nullptr) noexcept {
  static std::once_flag once;
  static Table table;
  static bool loaded = false;
  std::call_once(once, [&] {
    void* handle = dlopen(library_name, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return;
    if (!resolve(handle, table)) {
      dlclose(handle);
      return;
    }
    loaded = start == nullptr || start(table);
  });
  return loaded ? &table : nullptr;
}

}  // namespace zekio

#endif  // ZEK_IMAGEIO_CODECS_SHARED_DYNAMIC_LIBRARY_H
