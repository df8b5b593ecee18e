/* Contexts that draw into memory. The pixel formats accepted are 8 or 16
   bits per component, gray without alpha, or RGB with four components
   (alpha premultiplied first or last, or an ignored first or last
   component), and 8-bit alpha alone with no colour space. */
#ifndef ZEK_CG_CGBITMAPCONTEXT_H
#define ZEK_CG_CGBITMAPCONTEXT_H

#include <CoreGraphics/CGContext.h>

typedef void (*CGBitmapContextReleaseDataCallback)(void* releaseInfo, void* data);

CF_EXTERN_C_BEGIN

/* data NULL: the context allocates zeroed memory of its own. bytesPerRow 0:
   the smallest row. NULL for a format not listed above. */
CG_EXTERN CGContextRef CGBitmapContextCreate(void* data, size_t width, size_t height, size_t bitsPerComponent,
                                             size_t bytesPerRow, CGColorSpaceRef space, uint32_t bitmapInfo);
/* As above; releaseCallback (may be NULL) is called with the caller's data
   when the context is finalized. */
CG_EXTERN CGContextRef CGBitmapContextCreateWithData(void* data, size_t width, size_t height,
                                                     size_t bitsPerComponent, size_t bytesPerRow,
                                                     CGColorSpaceRef space, uint32_t bitmapInfo,
                                                     CGBitmapContextReleaseDataCallback releaseCallback,
                                                     void* releaseInfo);
CG_EXTERN void* CGBitmapContextGetData(CGContextRef context);
CG_EXTERN size_t CGBitmapContextGetWidth(CGContextRef context);
CG_EXTERN size_t CGBitmapContextGetHeight(CGContextRef context);
CG_EXTERN size_t CGBitmapContextGetBitsPerComponent(CGContextRef context);
CG_EXTERN size_t CGBitmapContextGetBitsPerPixel(CGContextRef context);
CG_EXTERN size_t CGBitmapContextGetBytesPerRow(CGContextRef context);
CG_EXTERN CGColorSpaceRef CGBitmapContextGetColorSpace(CGContextRef context);
CG_EXTERN CGImageAlphaInfo CGBitmapContextGetAlphaInfo(CGContextRef context);
CG_EXTERN CGBitmapInfo CGBitmapContextGetBitmapInfo(CGContextRef context);
/* A new image with a copy of the pixels drawn so far. */
CG_EXTERN CGImageRef CGBitmapContextCreateImage(CGContextRef context);

CF_EXTERN_C_END

#endif /* ZEK_CG_CGBITMAPCONTEXT_H */
