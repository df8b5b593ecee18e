/* Bitmap images: immutable pixels read through a data provider. */
#ifndef ZEK_CG_CGIMAGE_H
#define ZEK_CG_CGIMAGE_H

#include <CoreGraphics/CGColorSpace.h>
#include <CoreGraphics/CGDataProvider.h>
#include <CoreGraphics/CGGeometry.h>

typedef struct ZEKCGImage* CGImageRef;

typedef uint32_t CGImageAlphaInfo;
typedef uint32_t CGImageByteOrderInfo;
typedef uint32_t CGBitmapInfo;

/* One enumeration for all three, so that alpha, byte order and float flags
   can be or-ed together without mixing enumeration types. */
enum {
  kCGImageAlphaNone = 0,               /* no alpha: RGB */
  kCGImageAlphaPremultipliedLast = 1,  /* RGBA, colour multiplied by alpha */
  kCGImageAlphaPremultipliedFirst = 2, /* ARGB, colour multiplied by alpha */
  kCGImageAlphaLast = 3,               /* RGBA, straight */
  kCGImageAlphaFirst = 4,              /* ARGB, straight */
  kCGImageAlphaNoneSkipLast = 5,       /* RGBX: the last component is ignored */
  kCGImageAlphaNoneSkipFirst = 6,      /* XRGB: the first component is ignored */
  kCGImageAlphaOnly = 7,               /* alpha alone, no colour */

  kCGImageByteOrderMask = 0x7000,
  kCGImageByteOrderDefault = 0 << 12, /* big-endian components */
  kCGImageByteOrder16Little = 1 << 12,
  kCGImageByteOrder32Little = 2 << 12,
  kCGImageByteOrder16Big = 3 << 12,
  kCGImageByteOrder32Big = 4 << 12,

  kCGBitmapAlphaInfoMask = 0x1F,
  kCGBitmapFloatInfoMask = 0xF00,
  kCGBitmapFloatComponents = 1 << 8,
  kCGBitmapByteOrderMask = kCGImageByteOrderMask,
  kCGBitmapByteOrderDefault = kCGImageByteOrderDefault,
  kCGBitmapByteOrder16Little = kCGImageByteOrder16Little,
  kCGBitmapByteOrder32Little = kCGImageByteOrder32Little,
  kCGBitmapByteOrder16Big = kCGImageByteOrder16Big,
  kCGBitmapByteOrder32Big = kCGImageByteOrder32Big
};

#define kCGBitmapByteOrder16Host kCGBitmapByteOrder16Little
#define kCGBitmapByteOrder32Host kCGBitmapByteOrder32Little

CF_EXTERN_C_BEGIN

CG_EXTERN CFTypeID CGImageGetTypeID(void);

/* NULL unless the layout is consistent: width and height > 0; bits per
   component 1, 2, 4, 5, 8, 16 or 32; bits per pixel at least the
   components (with alpha) times bits per component; bytes per row holding a
   whole row; a provider with at least bytesPerRow * (height - 1) + the last
   row's bytes; a colour space that is not NULL. decode, when given, holds
   two values per component. */
CG_EXTERN CGImageRef CGImageCreate(size_t width, size_t height, size_t bitsPerComponent, size_t bitsPerPixel,
                                   size_t bytesPerRow, CGColorSpaceRef space, CGBitmapInfo bitmapInfo,
                                   CGDataProviderRef provider, const CGFloat* decode, bool shouldInterpolate,
                                   CGColorRenderingIntent intent);
CG_EXTERN CGImageRef CGImageCreateCopy(CGImageRef image);
/* Same pixels, another space with the same number of components; NULL
   otherwise. */
CG_EXTERN CGImageRef CGImageCreateCopyWithColorSpace(CGImageRef image, CGColorSpaceRef space);
/* The part of the image inside rect (pixel units, origin top-left), shared
   with the original; NULL when they do not meet. */
CG_EXTERN CGImageRef CGImageCreateWithImageInRect(CGImageRef image, CGRect rect);

CG_EXTERN size_t CGImageGetWidth(CGImageRef image);
CG_EXTERN size_t CGImageGetHeight(CGImageRef image);
CG_EXTERN size_t CGImageGetBitsPerComponent(CGImageRef image);
CG_EXTERN size_t CGImageGetBitsPerPixel(CGImageRef image);
CG_EXTERN size_t CGImageGetBytesPerRow(CGImageRef image);
CG_EXTERN CGColorSpaceRef CGImageGetColorSpace(CGImageRef image);
CG_EXTERN CGImageAlphaInfo CGImageGetAlphaInfo(CGImageRef image);
CG_EXTERN CGBitmapInfo CGImageGetBitmapInfo(CGImageRef image);
CG_EXTERN CGImageByteOrderInfo CGImageGetByteOrderInfo(CGImageRef image);
CG_EXTERN CGDataProviderRef CGImageGetDataProvider(CGImageRef image);
/* NULL when the image was made without a decode array. */
CG_EXTERN const CGFloat* CGImageGetDecode(CGImageRef image);
CG_EXTERN bool CGImageGetShouldInterpolate(CGImageRef image);
CG_EXTERN CGColorRenderingIntent CGImageGetRenderingIntent(CGImageRef image);
CG_EXTERN bool CGImageIsMask(CGImageRef image);

/* Retain and release accept NULL. */
CG_EXTERN CGImageRef CGImageRetain(CGImageRef image);
CG_EXTERN void CGImageRelease(CGImageRef image);

CF_EXTERN_C_END

#endif /* ZEK_CG_CGIMAGE_H */
