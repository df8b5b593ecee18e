// Finding and loading a plugin module.
#ifndef ZEKRT_LOADER_H
#define ZEKRT_LOADER_H

#include <string>

#include "zekrt/Runtime.h"

namespace zekrt {

// A bundle folder gives Contents/Linux/<CFBundleExecutable of
// Contents/Info.plist>; any other path is taken as the module itself.
Expected<std::string> ModulePathOf(const std::string& path);

// dlopens a private copy of the module, so every load has its own statics.
// The copy stays mapped for the life of the process.
Expected<void*> LoadPrivateCopy(const std::string& module_path);

}  // namespace zekrt

#endif  // ZEKRT_LOADER_H
