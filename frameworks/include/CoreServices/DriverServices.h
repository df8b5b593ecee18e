/* Timing: a monotonic clock counted in nanoseconds. */
#ifndef ZEK_CS_DRIVERSERVICES_H
#define ZEK_CS_DRIVERSERVICES_H

#include <CoreFoundation/CFBase.h>

/* Nanoseconds on a monotonic clock with an arbitrary origin. */
typedef UInt64 AbsoluteTime;
typedef UInt64 Nanoseconds;
/* A positive duration counts milliseconds, a negative one microseconds. */
typedef SInt32 Duration;

enum {
  durationMicrosecond = -1,
  durationMillisecond = 1,
  durationSecond = 1000,
  durationMinute = 1000 * 60,
  durationHour = 1000 * 60 * 60,
  durationImmediate = 0
};

CF_EXTERN_C_BEGIN

CF_EXPORT AbsoluteTime UpTime(void);
CF_EXPORT AbsoluteTime AddDurationToAbsolute(Duration duration, AbsoluteTime absoluteTime);
CF_EXPORT AbsoluteTime AddAbsoluteToAbsolute(AbsoluteTime absoluteTime1, AbsoluteTime absoluteTime2);
/* 0 when the second time is later than the first. */
CF_EXPORT AbsoluteTime SubAbsoluteFromAbsolute(AbsoluteTime leftAbsoluteTime, AbsoluteTime rightAbsoluteTime);
CF_EXPORT Nanoseconds AbsoluteToNanoseconds(AbsoluteTime absoluteTime);
CF_EXPORT AbsoluteTime NanosecondsToAbsolute(Nanoseconds nanoseconds);

CF_EXTERN_C_END

#endif /* ZEK_CS_DRIVERSERVICES_H */
