/* Read-only byte sources for images. Every provider here holds its bytes
   directly in memory. */
#ifndef ZEK_CG_CGDATAPROVIDER_H
#define ZEK_CG_CGDATAPROVIDER_H

#include <CoreGraphics/CGBase.h>

typedef struct ZEKCGDataProvider* CGDataProviderRef;

/* Called once when the provider is finalized, with the arguments it was
   made with. */
typedef void (*CGDataProviderReleaseDataCallback)(void* info, const void* data, size_t size);

CF_EXTERN_C_BEGIN

CG_EXTERN CFTypeID CGDataProviderGetTypeID(void);
/* Zero copy: the provider reads `data` in place until it calls
   releaseData (which may be NULL). */
CG_EXTERN CGDataProviderRef CGDataProviderCreateWithData(void* info, const void* data, size_t size,
                                                         CGDataProviderReleaseDataCallback releaseData);
/* Retains `data`; no copy. */
CG_EXTERN CGDataProviderRef CGDataProviderCreateWithCFData(CFDataRef data);
/* Reads the whole file now; NULL when it cannot be read. */
CG_EXTERN CGDataProviderRef CGDataProviderCreateWithFilename(const char* filename);
CG_EXTERN CGDataProviderRef CGDataProviderCreateWithURL(CFURLRef url);
/* A new CFData with a copy of the bytes. */
CG_EXTERN CFDataRef CGDataProviderCopyData(CGDataProviderRef provider);
/* Retain and release accept NULL. */
CG_EXTERN CGDataProviderRef CGDataProviderRetain(CGDataProviderRef provider);
CG_EXTERN void CGDataProviderRelease(CGDataProviderRef provider);

CF_EXTERN_C_END

#endif /* ZEK_CG_CGDATAPROVIDER_H */
