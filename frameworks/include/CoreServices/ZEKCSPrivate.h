/* Test support of our CoreServices. Not part of the platform's API. */
#ifndef ZEK_CS_ZEKCSPRIVATE_H
#define ZEK_CS_ZEKCSPRIVATE_H

#include <CoreServices/Files.h>

CF_EXTERN_C_BEGIN

/* How many paths the FSRef table holds before it reuses its oldest entry
   (whose FSRefs then read as stale). */
CF_EXPORT CFIndex ZEKCSGetFSRefTableCapacity(void);

CF_EXTERN_C_END

#endif /* ZEK_CS_ZEKCSPRIVATE_H */
