/* Fast paths for our ImageIO: pixel access without copies, images made from
   buffers they take over, and writing through a data consumer. Not part of
   the platform's API; clients outside our frameworks must not use it. */
#ifndef ZEK_CG_ZEKCGPRIVATE_H
#define ZEK_CG_ZEKCGPRIVATE_H

#include <CoreGraphics/CoreGraphics.h>

CF_EXTERN_C_BEGIN

/* The image's first pixel byte (its top-left pixel), valid as long as the
   image lives; rows are CGImageGetBytesPerRow apart. NULL for NULL. */
CG_EXTERN const void* ZEKCGImageGetBytePtr(CGImageRef image);
/* The bytes the image reads: bytesPerRow * (height - 1) + the last row. */
CG_EXTERN size_t ZEKCGImageGetByteCount(CGImageRef image);

/* Makes an image that owns `pixels` (from malloc) and frees it with free()
   when it is finalized; `size` is the buffer's byte count. On failure
   (NULL result) the buffer is freed too, so the caller never frees it. */
CG_EXTERN CGImageRef ZEKCGImageCreateWithMallocBuffer(size_t width, size_t height, size_t bitsPerComponent,
                                                      size_t bitsPerPixel, size_t bytesPerRow,
                                                      CGColorSpaceRef space, CGBitmapInfo bitmapInfo,
                                                      void* pixels, size_t size);

/* The provider's bytes in place, valid as long as it lives. */
CG_EXTERN const void* ZEKCGDataProviderGetBytePtr(CGDataProviderRef provider);
CG_EXTERN size_t ZEKCGDataProviderGetSize(CGDataProviderRef provider);

/* Writes through the consumer's callback; returns the bytes taken. */
CG_EXTERN size_t ZEKCGDataConsumerPutBytes(CGDataConsumerRef consumer, const void* buffer, size_t count);

/* The ICC profile bytes of a space made from one (borrowed), or NULL. */
CG_EXTERN CFDataRef ZEKCGColorSpaceGetICCData(CGColorSpaceRef space);

CF_EXTERN_C_END

#endif /* ZEK_CG_ZEKCGPRIVATE_H */
