/* Drawing contexts. Only bitmap contexts exist here (CGBitmapContext.h).
   User space has its origin at the bottom-left corner, y upward. */
#ifndef ZEK_CG_CGCONTEXT_H
#define ZEK_CG_CGCONTEXT_H

#include <CoreGraphics/CGColor.h>
#include <CoreGraphics/CGGeometry.h>
#include <CoreGraphics/CGImage.h>

typedef struct ZEKCGContext* CGContextRef;

typedef int32_t CGInterpolationQuality;
enum {
  kCGInterpolationDefault = 0, /* bilinear, averaged when shrinking */
  kCGInterpolationNone = 1,    /* nearest pixel */
  kCGInterpolationLow = 2,
  kCGInterpolationMedium = 4,
  kCGInterpolationHigh = 3
};

CF_EXTERN_C_BEGIN

CG_EXTERN CFTypeID CGContextGetTypeID(void);
/* Retain and release accept NULL. */
CG_EXTERN CGContextRef CGContextRetain(CGContextRef c);
CG_EXTERN void CGContextRelease(CGContextRef c);

/* Graphics state: the transform, the fill colour and the interpolation
   quality. */
CG_EXTERN void CGContextSaveGState(CGContextRef c);
CG_EXTERN void CGContextRestoreGState(CGContextRef c);
CG_EXTERN void CGContextTranslateCTM(CGContextRef c, CGFloat tx, CGFloat ty);
CG_EXTERN void CGContextScaleCTM(CGContextRef c, CGFloat sx, CGFloat sy);
CG_EXTERN void CGContextRotateCTM(CGContextRef c, CGFloat angle);
CG_EXTERN void CGContextConcatCTM(CGContextRef c, CGAffineTransform transform);
CG_EXTERN CGAffineTransform CGContextGetCTM(CGContextRef c);
CG_EXTERN void CGContextSetInterpolationQuality(CGContextRef c, CGInterpolationQuality quality);
CG_EXTERN CGInterpolationQuality CGContextGetInterpolationQuality(CGContextRef c);
CG_EXTERN void CGContextSetRGBFillColor(CGContextRef c, CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha);
CG_EXTERN void CGContextSetGrayFillColor(CGContextRef c, CGFloat gray, CGFloat alpha);
CG_EXTERN void CGContextSetFillColorWithColor(CGContextRef c, CGColorRef color);

/* Painting, source over. Only rectangles that the transform keeps
   axis-aligned are filled exactly; images take any transform. */
CG_EXTERN void CGContextFillRect(CGContextRef c, CGRect rect);
/* Sets the pixels in rect to transparent black (no compositing). */
CG_EXTERN void CGContextClearRect(CGContextRef c, CGRect rect);
/* Draws the whole image scaled to fill rect. */
CG_EXTERN void CGContextDrawImage(CGContextRef c, CGRect rect, CGImageRef image);
CG_EXTERN void CGContextFlush(CGContextRef c);

CF_EXTERN_C_END

#endif /* ZEK_CG_CGCONTEXT_H */
