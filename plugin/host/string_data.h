// A host string's bytes as a REALstringData record: from the host service
// "PluginGetStringData" where the host has it, otherwise emulated with
// "StringGetCString", the global "LenB" and, for another encoding,
// "REALConvertString".
#ifndef ZEK_PLUGIN_HOST_STRING_DATA_H
#define ZEK_PLUGIN_HOST_STRING_DATA_H

#include "zek_sdk/abi.h"

// Fills `record` with the bytes of `s` in `encoding` (kREALEncodingRawBytes:
// the bytes as stored), followed by zero bytes, and records `encoding`.
// Returns true when the record was filled; release it with
// ReleaseStringData.
bool REALGetStringData(REALstring s, uint32_t encoding, REALstringData* record);

// Releases a record that REALGetStringData filled: host-made bytes go back
// through "PluginDisposeStringData" (or free when the host lacks it), bytes
// of the emulation are freed by the plugin that allocated them.
void ReleaseStringData(REALstringData* record);

#endif  // ZEK_PLUGIN_HOST_STRING_DATA_H
