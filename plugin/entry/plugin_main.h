// The plugin's entry point and the process-wide values it sets: the
// resolver, the host's version number and the negotiated interface version.
// They are written only while REALPluginMain runs and only read afterwards.
#ifndef ZEK_PLUGIN_ENTRY_PLUGIN_MAIN_H
#define ZEK_PLUGIN_ENTRY_PLUGIN_MAIN_H

#include <cstdint>

#include "zek_sdk/abi.h"

#define ZEK_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))

extern REALResolver gResolver;
// The host's version number (2013.03, ...); 0.0 when the host does not tell.
extern double rbversion_rbversion;
// The interface version spoken with this host: 9, 10, 11 or 12.
extern int32_t CurrentREALControlVersion;

// Called once by the host, before anything else of the plugin.
ZEK_PLUGIN_EXPORT void REALPluginMain(REALResolver resolver);

// Prepares `record` for the negotiated interface version and registers it
// with "PluginRegisterClass" (nothing happens when the host lacks it). The
// result is 1 when the host was asked to register the class, else 0.
int MyREALRegisterClass(REALclassDefinition* record);

// A new calloc'ed table of `count` interface-9 property entries (the first
// 10 fields of each entry of `table`), or nil for a nil table or count 0, or
// when memory runs out. The caller owns it.
REALproperty9* FixProperties(const REALproperty* table, uint32_t count);

#endif  // ZEK_PLUGIN_ENTRY_PLUGIN_MAIN_H
