// Helpers both plugin classes use: instance tests by class name, options
// given as a variant, the wrapping of results in sibling CoreFoundation
// objects, and the type identifier lists.
#ifndef ZEK_PLUGIN_IMAGESOURCE_CLASS_SUPPORT_H
#define ZEK_PLUGIN_IMAGESOURCE_CLASS_SUPPORT_H

#include "zek_sdk/abi.h"
#include "platform/platform.h"

// True when `object` is an instance of the host class `class_name`; false
// for nil, an unknown class, or a host without "pluginObjectType" or
// "RuntimeObjectIsa".
bool IsInstanceOfClass(REALobject object, const char* class_name);

// Options given as a variant, as a CoreFoundation dictionary the caller
// owns (CFRelease), or nil: a host Dictionary is converted, a
// CFDictionaryZEK gives its wrapped dictionary retained, nil and anything
// else give nil without an exception.
CFDictionaryRef CopyOptionsVariantAsCFDictionary(REALobject options);

// A new CFDictionaryZEK (a CFObjectZEK when the host cannot make the first)
// holding its own reference to `properties`; nil when neither can be made
// or the object is not ready to be filled. One host reference for the
// caller. `properties` stays the caller's.
REALobject NewPropertiesWrapper(CFDictionaryRef properties);

// A new host string array holding `identifiers` in order (empty for nil);
// nil when the host makes no array. One host reference for the caller.
// `identifiers` stays the caller's.
REALarrayString NewTypeIdentifierArray(CFArrayRef identifiers);

#endif  // ZEK_PLUGIN_IMAGESOURCE_CLASS_SUPPORT_H
