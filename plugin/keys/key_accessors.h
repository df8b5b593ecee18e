// The shared methods that return ImageIO's key names as host strings, one
// function per key, named get + the key's name. Each returns a new UTF-8
// host string for the caller (the host), or nil when the running system
// lacks a guarded key.
#ifndef ZEK_PLUGIN_KEYS_KEY_ACCESSORS_H
#define ZEK_PLUGIN_KEYS_KEY_ACCESSORS_H

#include "zek_sdk/abi.h"

#define KEY_ACCESSOR(name, kind) REALstring get##name();
#include "keys/source_keys.def"
#include "keys/destination_keys.def"
#undef KEY_ACCESSOR

// A shared-method table entry for the accessor of `name`: declaration
// "<name> as string", no setter, flags 4, no attributes.
#define KEY_ACCESSOR_ENTRY(name) \
  {reinterpret_cast<REALproc>(&get##name), nullptr, #name " as string", 4, 0, nullptr}

#endif  // ZEK_PLUGIN_KEYS_KEY_ACCESSORS_H
