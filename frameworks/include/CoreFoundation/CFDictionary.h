/* Hashed key-value collections. Our dictionaries keep insertion order:
   CFDictionaryApplyFunction and CFDictionaryGetKeysAndValues walk the
   entries in the order they were first added, so walks are deterministic. */
#ifndef ZEK_CF_CFDICTIONARY_H
#define ZEK_CF_CFDICTIONARY_H

#include <CoreFoundation/CFBase.h>

/* Declares a C interface to collections that find a value by its key. Two callback tables given at
   creation separate the handling of keys, which need equality and hashing, from that of values,
   which are only owned, described and compared. Reads accept the const reference type, while
   changes require the mutable one, and both name the same opaque struct. */
CF_EXTERN_C_BEGIN

typedef const void* (*CFDictionaryRetainCallBack)(CFAllocatorRef allocator, const void* value);
typedef void (*CFDictionaryReleaseCallBack)(CFAllocatorRef allocator, const void* value);
typedef CFStringRef (*CFDictionaryCopyDescriptionCallBack)(const void* value);
typedef Boolean (*CFDictionaryEqualCallBack)(const void* value1, const void* value2);
typedef CFHashCode (*CFDictionaryHashCallBack)(const void* value);
typedef struct {
  CFIndex version;
  CFDictionaryRetainCallBack retain;
  CFDictionaryReleaseCallBack release;
  CFDictionaryCopyDescriptionCallBack copyDescription;
  CFDictionaryEqualCallBack equal;
  /* Keys that compare equal must return the same hash, and a stored key's hash must stay constant;
     otherwise an entry can be present yet not found. */
  CFDictionaryHashCallBack hash;
} CFDictionaryKeyCallBacks;

/* Has no hash field because values are never used for lookup, so this table cannot stand in for
   the key table. */
typedef struct {
  CFIndex version;
  CFDictionaryRetainCallBack retain;
  CFDictionaryReleaseCallBack release;
  CFDictionaryCopyDescriptionCallBack copyDescription;
  CFDictionaryEqualCallBack equal;
} CFDictionaryValueCallBacks;

/* Retain, CFEqual and CFHash. The string variant copies string keys. */
CF_EXPORT const CFDictionaryKeyCallBacks kCFTypeDictionaryKeyCallBacks;
/* Copying protects the lookup: a mutable string edited after insertion would no longer match the
   hash it was stored under. */
CF_EXPORT const CFDictionaryKeyCallBacks kCFCopyStringDictionaryKeyCallBacks;
CF_EXPORT const CFDictionaryValueCallBacks kCFTypeDictionaryValueCallBacks;

typedef void (*CFDictionaryApplierFunction)(const void* key, const void* value, void* context);

typedef const struct ZEKCFDictionary* CFDictionaryRef;
typedef struct ZEKCFDictionary* CFMutableDictionaryRef;

CF_EXPORT CFTypeID CFDictionaryGetTypeID(void);
/* The two arrays run in parallel, keys[i] belonging to values[i], and both must hold num_values
   entries. */
CF_EXPORT CFDictionaryRef CFDictionaryCreate(CFAllocatorRef allocator, const void** keys, const void** values, CFIndex num_values, const CFDictionaryKeyCallBacks* key_call_backs, const CFDictionaryValueCallBacks* value_call_backs);
CF_EXPORT CFDictionaryRef CFDictionaryCreateCopy(CFAllocatorRef allocator, CFDictionaryRef the_dict);
CF_EXPORT CFMutableDictionaryRef CFDictionaryCreateMutable(CFAllocatorRef allocator, CFIndex capacity, const CFDictionaryKeyCallBacks* key_call_backs, const CFDictionaryValueCallBacks* value_call_backs);
CF_EXPORT CFMutableDictionaryRef CFDictionaryCreateMutableCopy(CFAllocatorRef allocator, CFIndex capacity, CFDictionaryRef the_dict);

CF_EXPORT CFIndex CFDictionaryGetCount(CFDictionaryRef the_dict);
CF_EXPORT CFIndex CFDictionaryGetCountOfKey(CFDictionaryRef the_dict, const void* key);
/* Can exceed 1, since different keys may hold equal values; a count by key is only 0 or 1. */
CF_EXPORT CFIndex CFDictionaryGetCountOfValue(CFDictionaryRef the_dict, const void* value);
CF_EXPORT Boolean CFDictionaryContainsKey(CFDictionaryRef the_dict, const void* key);
CF_EXPORT Boolean CFDictionaryContainsValue(CFDictionaryRef the_dict, const void* value);
/* NULL means either a missing key or a stored NULL. Use CFDictionaryGetValueIfPresent where that
   difference matters. The value is borrowed, so retain it before removing its entry if it is still
   needed. */
CF_EXPORT const void* CFDictionaryGetValue(CFDictionaryRef the_dict, const void* key);
CF_EXPORT Boolean CFDictionaryGetValueIfPresent(CFDictionaryRef the_dict, const void* key, const void** value);
/* Each buffer passed needs CFDictionaryGetCount slots, and matching positions belong to the same
   entry. */
CF_EXPORT void CFDictionaryGetKeysAndValues(CFDictionaryRef the_dict, const void** keys, const void** values);
/* The applier must not add or remove entries of the dictionary being walked; collect the keys
   first and edit afterwards. */
CF_EXPORT void CFDictionaryApplyFunction(CFDictionaryRef the_dict, CFDictionaryApplierFunction applier, void* context);

/* Add: only when the key is absent. Replace: only when present. Set: both. */
CF_EXPORT void CFDictionaryAddValue(CFMutableDictionaryRef the_dict, const void* key, const void* value);
CF_EXPORT void CFDictionarySetValue(CFMutableDictionaryRef the_dict, const void* key, const void* value);
/* With {a:1}, replacing b changes nothing, whereas CFDictionarySetValue would add it. */
CF_EXPORT void CFDictionaryReplaceValue(CFMutableDictionaryRef the_dict, const void* key, const void* value);
CF_EXPORT void CFDictionaryRemoveValue(CFMutableDictionaryRef the_dict, const void* key);
CF_EXPORT void CFDictionaryRemoveAllValues(CFMutableDictionaryRef the_dict);

CF_EXTERN_C_END

#endif /* ZEK_CF_CFDICTIONARY_H */
