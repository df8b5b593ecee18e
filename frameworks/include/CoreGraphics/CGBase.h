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

/* The coordinate and component type: double on a 64-bit machine, float on a
   32-bit one (where a CGRect is four 4-byte floats, 16 bytes). */
#if defined(__LP64__)
typedef double CGFloat;
#define CGFLOAT_IS_DOUBLE 1
#define CGFLOAT_MIN DBL_MIN
#define CGFLOAT_MAX DBL_MAX
#else
typedef float CGFloat;
#define CGFLOAT_IS_DOUBLE 0
#define CGFLOAT_MIN FLT_MIN
#define CGFLOAT_MAX FLT_MAX
#endif

#endif /* ZEK_CG_CGBASE_H */
