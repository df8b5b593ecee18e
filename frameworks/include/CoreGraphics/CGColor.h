/* Colours: components in a colour space, alpha last. */
#ifndef ZEK_CG_CGCOLOR_H
#define ZEK_CG_CGCOLOR_H

#include <CoreGraphics/CGColorSpace.h>

typedef struct ZEKCGColor* CGColorRef;

CF_EXTERN_C_BEGIN

CG_EXTERN CFTypeID CGColorGetTypeID(void);
/* components: the space's components followed by alpha. */
CG_EXTERN CGColorRef CGColorCreate(CGColorSpaceRef space, const CGFloat* components);
/* In the generic RGB space; components are clamped to 0...1. */
CG_EXTERN CGColorRef CGColorCreateGenericRGB(CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha);
CG_EXTERN CGColorRef CGColorCreateSRGB(CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha);
CG_EXTERN CGColorRef CGColorCreateGenericGray(CGFloat gray, CGFloat alpha);
CG_EXTERN CGColorRef CGColorCreateCopyWithAlpha(CGColorRef color, CGFloat alpha);
/* The count includes alpha. */
CG_EXTERN size_t CGColorGetNumberOfComponents(CGColorRef color);
CG_EXTERN const CGFloat* CGColorGetComponents(CGColorRef color);
CG_EXTERN CGFloat CGColorGetAlpha(CGColorRef color);
CG_EXTERN CGColorSpaceRef CGColorGetColorSpace(CGColorRef color);
CG_EXTERN bool CGColorEqualToColor(CGColorRef color1, CGColorRef color2);
/* Retain and release accept NULL. */
CG_EXTERN CGColorRef CGColorRetain(CGColorRef color);
CG_EXTERN void CGColorRelease(CGColorRef color);

CF_EXTERN_C_END

#endif /* ZEK_CG_CGCOLOR_H */
