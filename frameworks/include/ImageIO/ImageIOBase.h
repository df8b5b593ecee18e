/* Common macros of our ImageIO. The framework is linked weakly by its
   clients, as on the platform: every function and constant is declared weak
   with default visibility, so a symbol that the running system lacks (the
   legacy system build leaves out the newer keys) reads as a null address
   instead of failing the load. Plain C; no C++ in public headers. */
#ifndef ZEK_IMAGEIO_IMAGEIOBASE_H
#define ZEK_IMAGEIO_IMAGEIOBASE_H

#include <CoreFoundation/CoreFoundation.h>

#ifdef __cplusplus
#define IMAGEIO_EXTERN extern "C" __attribute__((weak, visibility("default")))
#else
#define IMAGEIO_EXTERN extern __attribute__((weak, visibility("default")))
#endif

#endif /* ZEK_IMAGEIO_IMAGEIOBASE_H */
