/* Common macros and the scalar type of our CoreGraphics. Clients link the
   framework weakly, as on the platform: every function and constant is
   declared weak with default visibility, so a symbol that the running
   system lacks reads as a null address instead of failing the load.
   Plain C; no C++ in public headers. */
#ifndef ZEK_CG_CGBASE_H
#define ZEK_CG_CGBASE_H

#include <CoreFoundation/CoreFoundation.h>
#include <float.h>
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define CG_EXTERN extern "C" __attribute__((weak, visibility("default")))
#else
#define CG_EXTERN extern __attribute__((weak, visibility("default")))
#endif
#define CG_INLINE static __inline__ __attribute__((always_inline))

/* The coordinate and component type: double on this 64-bit ABI. */
typedef double CGFloat;
#define CGFLOAT_IS_DOUBLE 1
#define CGFLOAT_MIN DBL_MIN
#define CGFLOAT_MAX DBL_MAX

#endif /* ZEK_CG_CGBASE_H */
