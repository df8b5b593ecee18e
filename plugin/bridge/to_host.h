// CoreFoundation values to host values: native host values where the host
// has them (Dictionary, array of variants, string, number, boolean, Date,
// folder item), otherwise objects of the sibling wrapper classes.
#ifndef ZEK_PLUGIN_BRIDGE_TO_HOST_H
#define ZEK_PLUGIN_BRIDGE_TO_HOST_H

#include "zek_sdk/abi.h"
#include "platform/platform.h"

// One CoreFoundation value (borrowed) as a new host value holding one
// reference for the caller, or nil: for nil and kCFNull, and when the
// conversion or the host fails. Recurses into dictionaries and arrays.
REALobject GetCFTypeAsVariant(CFTypeRef value);

// The CFDictionaryApplyFunction callback that stores one converted entry in
// the host Dictionary `context` with its own value setter.
void MyCFDictionaryApplierFunction(const void* key, const void* value, void* context);

// Inserts the strings of `strings` (a CFArray of CFString) into the host
// string array `array` at 0, 1, 2, ..., an empty string as a nil element.
void AddStringArray(REALarrayString array, CFArrayRef strings);

#endif  // ZEK_PLUGIN_BRIDGE_TO_HOST_H
