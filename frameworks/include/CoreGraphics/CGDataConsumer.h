/* Byte sinks for encoders. */
#ifndef ZEK_CG_CGDATACONSUMER_H
#define ZEK_CG_CGDATACONSUMER_H

#include <CoreGraphics/CGBase.h>

typedef struct ZEKCGDataConsumer* CGDataConsumerRef;

/* Returns the number of bytes taken; fewer than `count` is a write error. */
typedef size_t (*CGDataConsumerPutBytesCallback)(void* info, const void* buffer, size_t count);
typedef void (*CGDataConsumerReleaseInfoCallback)(void* info);

typedef struct CGDataConsumerCallbacks {
  CGDataConsumerPutBytesCallback putBytes;
  CGDataConsumerReleaseInfoCallback releaseConsumer;
} CGDataConsumerCallbacks;

CF_EXTERN_C_BEGIN

CG_EXTERN CFTypeID CGDataConsumerGetTypeID(void);
/* NULL when callbacks or callbacks->putBytes is NULL. */
CG_EXTERN CGDataConsumerRef CGDataConsumerCreate(void* info, const CGDataConsumerCallbacks* callbacks);
/* Appends to `data`, which it retains. */
CG_EXTERN CGDataConsumerRef CGDataConsumerCreateWithCFData(CFMutableDataRef data);
/* Creates or truncates the file now; NULL when it cannot be opened. */
CG_EXTERN CGDataConsumerRef CGDataConsumerCreateWithURL(CFURLRef url);
/* Retain and release accept NULL. */
CG_EXTERN CGDataConsumerRef CGDataConsumerRetain(CGDataConsumerRef consumer);
CG_EXTERN void CGDataConsumerRelease(CGDataConsumerRef consumer);

CF_EXTERN_C_END

#endif /* ZEK_CG_CGDATACONSUMER_H */
