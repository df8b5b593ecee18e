/* Hashed collections of distinct values (insertion order kept for walks). */
#ifndef ZEK_CF_CFSET_H
#define ZEK_CF_CFSET_H

#include <CoreFoundation/CFBase.h>

/* Hashed sets of pointer-sized values, where the callback table given at creation decides
   membership. Its hash and equal functions settle which values count as the same, while retain and
   release tie stored values to the set's lifetime. Readers take a CFSetRef and mutators a
   CFMutableSetRef; the mutable type converts to the const one implicitly, but the way back needs a
   cast. */
CF_EXTERN_C_BEGIN

typedef const void* (*CFSetRetainCallBack)(CFAllocatorRef allocator, const void* value);
typedef void (*CFSetReleaseCallBack)(CFAllocatorRef allocator, const void* value);
typedef CFStringRef (*CFSetCopyDescriptionCallBack)(const void* value);
typedef Boolean (*CFSetEqualCallBack)(const void* value1, const void* value2);
typedef CFHashCode (*CFSetHashCallBack)(const void* value);
/* Values that equal reports as the same must also give the same hash, or a lookup can miss a
   stored value. */
typedef struct {
  CFIndex version;
  CFSetRetainCallBack retain;
  CFSetReleaseCallBack release;
  CFSetCopyDescriptionCallBack copyDescription;
  CFSetEqualCallBack equal;
  CFSetHashCallBack hash;
} CFSetCallBacks;

CF_EXPORT const CFSetCallBacks kCFTypeSetCallBacks;
CF_EXPORT const CFSetCallBacks kCFCopyStringSetCallBacks;

typedef void (*CFSetApplierFunction)(const void* value, void* context);

typedef const struct ZEKCFSet* CFSetRef;
typedef struct ZEKCFSet* CFMutableSetRef;

CF_EXPORT CFTypeID CFSetGetTypeID(void);
CF_EXPORT CFSetRef CFSetCreate(CFAllocatorRef allocator, const void** values, CFIndex num_values, const CFSetCallBacks* call_backs);
CF_EXPORT CFSetRef CFSetCreateCopy(CFAllocatorRef allocator, CFSetRef the_set);
CF_EXPORT CFMutableSetRef CFSetCreateMutable(CFAllocatorRef allocator, CFIndex capacity, const CFSetCallBacks* call_backs);
CF_EXPORT CFMutableSetRef CFSetCreateMutableCopy(CFAllocatorRef allocator, CFIndex capacity, CFSetRef the_set);

CF_EXPORT CFIndex CFSetGetCount(CFSetRef the_set);
CF_EXPORT CFIndex CFSetGetCountOfValue(CFSetRef the_set, const void* value);
CF_EXPORT Boolean CFSetContainsValue(CFSetRef the_set, const void* value);
CF_EXPORT const void* CFSetGetValue(CFSetRef the_set, const void* value);
/* The Boolean tells a stored NULL from an absent value, which a NULL from CFSetGetValue cannot. */
CF_EXPORT Boolean CFSetGetValueIfPresent(CFSetRef the_set, const void* candidate, const void** value);
/* No buffer size is passed, so values must have room for CFSetGetCount(the_set) pointers. */
CF_EXPORT void CFSetGetValues(CFSetRef the_set, const void** values);
CF_EXPORT void CFSetApplyFunction(CFSetRef the_set, CFSetApplierFunction applier, void* context);

/* With an equal member already stored, Add keeps the old one; Replace acts only in that case, and
   Set stores the value either way. */
CF_EXPORT void CFSetAddValue(CFMutableSetRef the_set, const void* value);
CF_EXPORT void CFSetReplaceValue(CFMutableSetRef the_set, const void* value);
CF_EXPORT void CFSetSetValue(CFMutableSetRef the_set, const void* value);
CF_EXPORT void CFSetRemoveValue(CFMutableSetRef the_set, const void* value);
CF_EXPORT void CFSetRemoveAllValues(CFMutableSetRef the_set);

CF_EXTERN_C_END

#endif /* ZEK_CF_CFSET_H */
