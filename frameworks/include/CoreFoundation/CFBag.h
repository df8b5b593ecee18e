/* Hashed multisets: a value may be present more than once. */
#ifndef ZEK_CF_CFBAG_H
#define ZEK_CF_CFBAG_H

#include <CoreFoundation/CFBase.h>

/* Declares a C interface to unordered collections that keep a count for equal values. Callbacks
   chosen at creation supply ownership, equality and hashing, and lookups depend on the last two
   agreeing. Adding a value twice and removing it once leaves one occurrence, unlike a set, where
   the removal would empty it. */
CF_EXTERN_C_BEGIN

typedef const void* (*CFBagRetainCallBack)(CFAllocatorRef allocator, const void* value);
typedef void (*CFBagReleaseCallBack)(CFAllocatorRef allocator, const void* value);
typedef CFStringRef (*CFBagCopyDescriptionCallBack)(const void* value);
typedef Boolean (*CFBagEqualCallBack)(const void* value1, const void* value2);
typedef CFHashCode (*CFBagHashCallBack)(const void* value);
typedef struct {
  CFIndex version;
  CFBagRetainCallBack retain;
  CFBagReleaseCallBack release;
  CFBagCopyDescriptionCallBack copyDescription;
  CFBagEqualCallBack equal;
  /* Values that compare equal must hash equally, and a value's hash must not change while it is in
     the bag, or lookups can miss it. */
  CFBagHashCallBack hash;
} CFBagCallBacks;

CF_EXPORT const CFBagCallBacks kCFTypeBagCallBacks;
CF_EXPORT const CFBagCallBacks kCFCopyStringBagCallBacks;

typedef void (*CFBagApplierFunction)(const void* value, void* context);

typedef const struct ZEKCFBag* CFBagRef;
typedef struct ZEKCFBag* CFMutableBagRef;

CF_EXPORT CFTypeID CFBagGetTypeID(void);
CF_EXPORT CFBagRef CFBagCreate(CFAllocatorRef allocator, const void** values, CFIndex num_values, const CFBagCallBacks* call_backs);
CF_EXPORT CFBagRef CFBagCreateCopy(CFAllocatorRef allocator, CFBagRef the_bag);
CF_EXPORT CFMutableBagRef CFBagCreateMutable(CFAllocatorRef allocator, CFIndex capacity, const CFBagCallBacks* call_backs);
CF_EXPORT CFMutableBagRef CFBagCreateMutableCopy(CFAllocatorRef allocator, CFIndex capacity, CFBagRef the_bag);

/* Counts every occurrence. */
CF_EXPORT CFIndex CFBagGetCount(CFBagRef the_bag);
CF_EXPORT CFIndex CFBagGetCountOfValue(CFBagRef the_bag, const void* value);
CF_EXPORT Boolean CFBagContainsValue(CFBagRef the_bag, const void* value);
/* A NULL result is ambiguous when the bag can hold NULL itself; CFBagGetValueIfPresent reports
   presence separately through its Boolean result. */
CF_EXPORT const void* CFBagGetValue(CFBagRef the_bag, const void* value);
CF_EXPORT Boolean CFBagGetValueIfPresent(CFBagRef the_bag, const void* candidate, const void** value);
/* Size the buffer by CFBagGetCount, which includes repeats: a bag of A, A and B needs three slots,
   not two. */
CF_EXPORT void CFBagGetValues(CFBagRef the_bag, const void** values);
CF_EXPORT void CFBagApplyFunction(CFBagRef the_bag, CFBagApplierFunction applier, void* context);

CF_EXPORT void CFBagAddValue(CFMutableBagRef the_bag, const void* value);
/* Acts only when an equal value is already present, whereas CFBagSetValue also adds a missing one. */
CF_EXPORT void CFBagReplaceValue(CFMutableBagRef the_bag, const void* value);
CF_EXPORT void CFBagSetValue(CFMutableBagRef the_bag, const void* value);
/* Removes one occurrence. */
CF_EXPORT void CFBagRemoveValue(CFMutableBagRef the_bag, const void* value);
CF_EXPORT void CFBagRemoveAllValues(CFMutableBagRef the_bag);

CF_EXTERN_C_END

#endif /* ZEK_CF_CFBAG_H */
