/* Our CoreServices: file references, timing and the classic result codes. */
#ifndef ZEK_CS_CORESERVICES_H
#define ZEK_CS_CORESERVICES_H

#include <CoreFoundation/CoreFoundation.h>
#include <CoreServices/DriverServices.h>
#include <CoreServices/Files.h>
#include <CoreServices/MacErrors.h>
#include <CoreServices/Multiprocessing.h>

#endif /* ZEK_CS_CORESERVICES_H */
