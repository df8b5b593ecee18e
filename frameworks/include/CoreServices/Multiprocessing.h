/* Thread delays. */
#ifndef ZEK_CS_MULTIPROCESSING_H
#define ZEK_CS_MULTIPROCESSING_H

#include <CoreServices/DriverServices.h>

CF_EXTERN_C_BEGIN

/* Sleeps until UpTime() reaches *expirationTime (at once when it has).
   paramErr for NULL, else noErr. */
CF_EXPORT OSStatus MPDelayUntil(AbsoluteTime* expirationTime);

CF_EXTERN_C_END

#endif /* ZEK_CS_MULTIPROCESSING_H */
