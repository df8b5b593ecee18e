// Finding and loading a plugin module.
#ifndef ZEKRT_LOADER_H
#define ZEKRT_LOADER_H

#include <string>

#include "zekrt/Runtime.h"

namespace zekrt {

// A bundle folder gives Contents/Linux/<CFBundleExecutable of
// Contents/Info.plist>; any other path is taken as the module itself.
Expected<std::string> ModulePathOf(const std::string& path);

// dlopens a private in-memory copy of the module, so every load has its own
// statics, after the libraries the bundle carries beside it. Writes nothing
// to disk; the copy stays mapped for the life of the process.
Expected<void*> LoadPrivateCopy(const std::string& module_path);

}  // namespace zekrt

#endif  // ZEKRT_LOADER_H
