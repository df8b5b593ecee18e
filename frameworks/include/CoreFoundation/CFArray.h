/* Ordered collections of pointer-sized values, with value callbacks. */
#ifndef ZEK_CF_CFARRAY_H
#define ZEK_CF_CFARRAY_H

#include <CoreFoundation/CFBase.h>

/* Declares a C interface to ordered collections whose slots each hold one pointer-sized value. The
   callback table given at creation decides how values are retained, released, described and
   compared, so the collection needs no knowledge of their type. CFArrayRef and CFMutableArrayRef
   point to the same opaque struct, the first through const, so the compiler objects when an
   immutable reference is passed to an editing function. */
CF_EXTERN_C_BEGIN

typedef const void* (*CFArrayRetainCallBack)(CFAllocatorRef allocator, const void* value);
typedef void (*CFArrayReleaseCallBack)(CFAllocatorRef allocator, const void* value);
typedef CFStringRef (*CFArrayCopyDescriptionCallBack)(const void* value);
typedef Boolean (*CFArrayEqualCallBack)(const void* value1, const void* value2);
/* Clients fill in this table themselves, so the order and types of its fields are part of the
   binary interface. */
typedef struct {
  CFIndex version;
  CFArrayRetainCallBack retain;
  CFArrayReleaseCallBack release;
  CFArrayCopyDescriptionCallBack copyDescription;
  CFArrayEqualCallBack equal;
} CFArrayCallBacks;

/* Retains CF values, compares with CFEqual. NULL callbacks store raw
   pointers and compare them by address. */
CF_EXPORT const CFArrayCallBacks kCFTypeArrayCallBacks;

typedef void (*CFArrayApplierFunction)(const void* value, void* context);

typedef const struct ZEKCFArray* CFArrayRef;
typedef struct ZEKCFArray* CFMutableArrayRef;

CF_EXPORT CFTypeID CFArrayGetTypeID(void);
CF_EXPORT CFArrayRef CFArrayCreate(CFAllocatorRef allocator, const void** values, CFIndex num_values, const CFArrayCallBacks* call_backs);
/* Functions with Create or Copy in their name hand the caller a reference to balance with
   CFRelease; values from Get functions are borrowed. */
CF_EXPORT CFArrayRef CFArrayCreateCopy(CFAllocatorRef allocator, CFArrayRef the_array);
CF_EXPORT CFMutableArrayRef CFArrayCreateMutable(CFAllocatorRef allocator, CFIndex capacity, const CFArrayCallBacks* call_backs);
CF_EXPORT CFMutableArrayRef CFArrayCreateMutableCopy(CFAllocatorRef allocator, CFIndex capacity, CFArrayRef the_array);

CF_EXPORT CFIndex CFArrayGetCount(CFArrayRef the_array);
CF_EXPORT CFIndex CFArrayGetCountOfValue(CFArrayRef the_array, CFRange range, const void* value);
CF_EXPORT Boolean CFArrayContainsValue(CFArrayRef the_array, CFRange range, const void* value);
CF_EXPORT const void* CFArrayGetValueAtIndex(CFArrayRef the_array, CFIndex idx);
/* The caller supplies room for range.length pointers: CFRangeMake(2, 3) writes three, from indices
   2, 3 and 4. */
CF_EXPORT void CFArrayGetValues(CFArrayRef the_array, CFRange range, const void** values);
CF_EXPORT void CFArrayApplyFunction(CFArrayRef the_array, CFRange range, CFArrayApplierFunction applier, void* context);
/* A miss yields kCFNotFound (-1), so compare with that; 0 is a valid hit. */
CF_EXPORT CFIndex CFArrayGetFirstIndexOfValue(CFArrayRef the_array, CFRange range, const void* value);
CF_EXPORT CFIndex CFArrayGetLastIndexOfValue(CFArrayRef the_array, CFRange range, const void* value);
/* The range must already be sorted by the same comparator. An absent value yields its insertion
   position, so check the element there before treating the result as a match. */
CF_EXPORT CFIndex CFArrayBSearchValues(CFArrayRef the_array, CFRange range, const void* value, CFComparatorFunction comparator, void* context);

CF_EXPORT void CFArrayAppendValue(CFMutableArrayRef the_array, const void* value);
CF_EXPORT void CFArrayInsertValueAtIndex(CFMutableArrayRef the_array, CFIndex idx, const void* value);
CF_EXPORT void CFArraySetValueAtIndex(CFMutableArrayRef the_array, CFIndex idx, const void* value);
CF_EXPORT void CFArrayRemoveValueAtIndex(CFMutableArrayRef the_array, CFIndex idx);
CF_EXPORT void CFArrayRemoveAllValues(CFMutableArrayRef the_array);
/* The count changes by new_count - range.length: replacing {1, 2} with three values turns five
   elements into six. */
CF_EXPORT void CFArrayReplaceValues(CFMutableArrayRef the_array, CFRange range, const void** new_values, CFIndex new_count);
CF_EXPORT void CFArrayExchangeValuesAtIndices(CFMutableArrayRef the_array, CFIndex idx1, CFIndex idx2);
CF_EXPORT void CFArraySortValues(CFMutableArrayRef the_array, CFRange range, CFComparatorFunction comparator, void* context);
CF_EXPORT void CFArrayAppendArray(CFMutableArrayRef the_array, CFArrayRef other_array, CFRange other_range);

CF_EXTERN_C_END

#endif /* ZEK_CF_CFARRAY_H */
