/* Immutable and mutable byte buffers. */
#ifndef ZEK_CF_CFDATA_H
#define ZEK_CF_CFDATA_H

#include <CoreFoundation/CFBase.h>

CF_EXTERN_C_BEGIN

typedef const struct ZEKCFData* CFDataRef;
typedef struct ZEKCFData* CFMutableDataRef;

typedef CFOptionFlags CFDataSearchFlags;
enum { kCFDataSearchBackwards = 1UL << 0, kCFDataSearchAnchored = 1UL << 1 };

CF_EXPORT CFTypeID CFDataGetTypeID(void);
CF_EXPORT CFDataRef CFDataCreate(CFAllocatorRef allocator, const UInt8* bytes, CFIndex length);
/* The data uses the bytes in place and hands them to bytes_deallocator at
   the end (kCFAllocatorNull: never freed; NULL or default: free()). */
CF_EXPORT CFDataRef CFDataCreateWithBytesNoCopy(CFAllocatorRef allocator, const UInt8* bytes, CFIndex length, CFAllocatorRef bytes_deallocator);
CF_EXPORT CFDataRef CFDataCreateCopy(CFAllocatorRef allocator, CFDataRef the_data);
/* capacity 0 means unlimited; a positive capacity is only a hint here. */
CF_EXPORT CFMutableDataRef CFDataCreateMutable(CFAllocatorRef allocator, CFIndex capacity);
CF_EXPORT CFMutableDataRef CFDataCreateMutableCopy(CFAllocatorRef allocator, CFIndex capacity, CFDataRef the_data);

CF_EXPORT CFIndex CFDataGetLength(CFDataRef the_data);
CF_EXPORT const UInt8* CFDataGetBytePtr(CFDataRef the_data);
CF_EXPORT UInt8* CFDataGetMutableBytePtr(CFMutableDataRef the_data);
CF_EXPORT void CFDataGetBytes(CFDataRef the_data, CFRange range, UInt8* buffer);
CF_EXPORT CFRange CFDataFind(CFDataRef the_data, CFDataRef data_to_find, CFRange search_range, CFDataSearchFlags compare_options);

/* Growth keeps every byte; new bytes from SetLength/IncreaseLength are zero. */
CF_EXPORT void CFDataSetLength(CFMutableDataRef the_data, CFIndex length);
CF_EXPORT void CFDataIncreaseLength(CFMutableDataRef the_data, CFIndex extra_length);
CF_EXPORT void CFDataAppendBytes(CFMutableDataRef the_data, const UInt8* bytes, CFIndex length);
CF_EXPORT void CFDataReplaceBytes(CFMutableDataRef the_data, CFRange range, const UInt8* new_bytes, CFIndex new_length);
CF_EXPORT void CFDataDeleteBytes(CFMutableDataRef the_data, CFRange range);

CF_EXTERN_C_END

#endif /* ZEK_CF_CFDATA_H */
