/* Universally unique identifiers (random, version 4). */
#ifndef ZEK_CF_CFUUID_H
#define ZEK_CF_CFUUID_H

#include <CoreFoundation/CFBase.h>
#include <CoreFoundation/CFString.h>

/* An opaque identifier object that can be generated, or built from 16 raw bytes or text, and
   turned back into either form. */
CF_EXTERN_C_BEGIN

typedef const struct ZEKCFUUID* CFUUIDRef;

/* Sixteen single-byte fields, so there is no padding or byte-order concern; byte0 supplies the
   first two hex digits of the text form and byte15 the last two. */
typedef struct {
  UInt8 byte0, byte1, byte2, byte3, byte4, byte5, byte6, byte7;
  UInt8 byte8, byte9, byte10, byte11, byte12, byte13, byte14, byte15;
} CFUUIDBytes;

CF_EXPORT CFTypeID CFUUIDGetTypeID(void);
CF_EXPORT CFUUIDRef CFUUIDCreate(CFAllocatorRef alloc);
CF_EXPORT CFUUIDRef CFUUIDCreateFromUUIDBytes(CFAllocatorRef alloc, CFUUIDBytes bytes);
/* "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX", hex digits of either case. */
CF_EXPORT CFUUIDRef CFUUIDCreateFromString(CFAllocatorRef alloc, CFStringRef uuid_str);
/* Upper-case hex digits. */
CF_EXPORT CFStringRef CFUUIDCreateString(CFAllocatorRef alloc, CFUUIDRef uuid);
CF_EXPORT CFUUIDBytes CFUUIDGetUUIDBytes(CFUUIDRef uuid);

CF_EXTERN_C_END

#endif /* ZEK_CF_CFUUID_H */
