/* Offscreen layers: here only an object of the kind, with its size. */
#ifndef ZEK_CG_CGLAYER_H
#define ZEK_CG_CGLAYER_H

#include <CoreGraphics/CGContext.h>

typedef struct ZEKCGLayer* CGLayerRef;

CF_EXTERN_C_BEGIN

CG_EXTERN CFTypeID CGLayerGetTypeID(void);
/* context may be NULL; auxiliaryInfo is ignored. */
CG_EXTERN CGLayerRef CGLayerCreateWithContext(CGContextRef context, CGSize size, CFDictionaryRef auxiliaryInfo);
CG_EXTERN CGSize CGLayerGetSize(CGLayerRef layer);
/* Retain and release accept NULL. */
CG_EXTERN CGLayerRef CGLayerRetain(CGLayerRef layer);
CG_EXTERN void CGLayerRelease(CGLayerRef layer);

CF_EXTERN_C_END

#endif /* ZEK_CG_CGLAYER_H */
