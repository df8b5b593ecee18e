// UpTime and friends: nanoseconds of CLOCK_MONOTONIC, which never jumps
// with the wall clock, so waits are not stretched or cut by clock changes.
#include <CoreServices/DriverServices.h>
#include <CoreServices/MacErrors.h>
#include <CoreServices/Multiprocessing.h>

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <limits>

namespace {

constexpr UInt64 kNanosecondsPerSecond = 1'000'000'000;

UInt64 SaturatingAdd(UInt64 a, UInt64 b) {
  return a > std::numeric_limits<UInt64>::max() - b ? std::numeric_limits<UInt64>::max() : a + b;
}

}  // namespace

AbsoluteTime UpTime(void) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<UInt64>(now.tv_sec) * kNanosecondsPerSecond + static_cast<UInt64>(now.tv_nsec);
}

AbsoluteTime AddDurationToAbsolute(Duration duration, AbsoluteTime absoluteTime) {
  if (duration >= 0) return SaturatingAdd(absoluteTime, static_cast<UInt64>(duration) * 1'000'000);
  // Negative: microseconds. Widen before negating so INT32_MIN is safe.
  return SaturatingAdd(absoluteTime, static_cast<UInt64>(-static_cast<int64_t>(duration)) * 1'000);
}

AbsoluteTime AddAbsoluteToAbsolute(AbsoluteTime absoluteTime1, AbsoluteTime absoluteTime2) {
  return SaturatingAdd(absoluteTime1, absoluteTime2);
}

AbsoluteTime SubAbsoluteFromAbsolute(AbsoluteTime leftAbsoluteTime, AbsoluteTime rightAbsoluteTime) {
  return leftAbsoluteTime > rightAbsoluteTime ? leftAbsoluteTime - rightAbsoluteTime : 0;
}

Nanoseconds AbsoluteToNanoseconds(AbsoluteTime absoluteTime) { return absoluteTime; }

AbsoluteTime NanosecondsToAbsolute(Nanoseconds nanoseconds) { return nanoseconds; }

OSStatus MPDelayUntil(AbsoluteTime* expirationTime) {
  if (expirationTime == nullptr) return paramErr;
  timespec until{};
  until.tv_sec = static_cast<time_t>(*expirationTime / kNanosecondsPerSecond);
  until.tv_nsec = static_cast<long>(*expirationTime % kNanosecondsPerSecond);
  // An absolute deadline resumes correctly after a signal interrupts it.
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
  }
  return noErr;
}
