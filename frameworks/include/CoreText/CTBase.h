/* Common macros of our CoreText. Clients link it weakly, as on the
   platform: every function is declared weak, so one that the running system
   lacks (the legacy system has no CTFontGetTypeID) reads as a null address.
   Plain C. */
#ifndef ZEK_CT_CTBASE_H
#define ZEK_CT_CTBASE_H

#include <CoreFoundation/CoreFoundation.h>
#include <CoreGraphics/CGBase.h>
#include <CoreGraphics/CGGeometry.h>

#ifdef __cplusplus
#define CT_EXPORT extern "C" __attribute__((weak, visibility("default")))
#else
#define CT_EXPORT extern __attribute__((weak, visibility("default")))
#endif

#endif /* ZEK_CT_CTBASE_H */
