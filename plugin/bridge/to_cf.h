// Host values to CoreFoundation values: variants by their type code,
// objects by their class, Dictionary objects entry by entry. Results are
// owned by the caller; nothing here raises.
#ifndef ZEK_PLUGIN_BRIDGE_TO_CF_H
#define ZEK_PLUGIN_BRIDGE_TO_CF_H

#include "zek_sdk/abi.h"
#include "host/host_methods.h"
#include "platform/platform.h"

// The variant's type code: the host's "VarType" global, else its "Type"
// property, else 0.
int32_t GetVariantType(REALobject variant);

// One host variant as one CoreFoundation value (numbers, booleans, colours,
// dates, arrays, memory blocks, folder items, dictionaries, sibling wrapper
// objects; anything else by its string form, never nil). Nil for nil and for
// what cannot be converted. The variant is not consumed. A Dictionary or
// array met again inside itself, or nested deeper than 256 levels, is left
// out of the container that holds it (a dictionary entry then goes whole).
CFTypeRef CopyVariantAsCFType(REALobject variant);

// A host Dictionary as a new CFMutableDictionary (empty for an empty
// Dictionary), keys and values converted with CopyVariantAsCFType and kCFNull
// standing for a nil one. Nil for a nil Dictionary. Leaves the method cache
// empty.
CFMutableDictionaryRef NewCFDictionary(REALdictionary dictionary);

// The dictionary method cache: the Dictionary whose three access methods
// were looked up last. It holds no reference; the handle only compares.
// Every complete walk of a Dictionary ends by setting LastDictionary to nil.
extern REALdictionary LastDictionary;
extern host::DictionaryValueSetterFn LastDictionarySetter;
extern host::DictionaryValueGetterFn LastDictionaryGetter;
extern host::DictionaryKeyGetterFn LastDictionaryKeyGetter;

// Makes the three cached methods those of `dictionary`, looking them up only
// when the cache holds another one. Call before each use of a cached method.
void LoadDictionaryMethods(REALdictionary dictionary);

#endif  // ZEK_PLUGIN_BRIDGE_TO_CF_H
