// UpTime, durations (positive milliseconds, negative microseconds) and
// MPDelayUntil.
#include <CoreServices/CoreServices.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>

namespace {

// Checks the arithmetic on Duration and AbsoluteTime values, then the live clock, then sleeping
// until a deadline. The arithmetic tests use fixed inputs. The clock tests compare UpTime with
// steady_clock or with itself, and rely on lower bounds, with generous upper bounds so that a busy
// machine does not fail them.
TEST(Timing, DurationsCountMillisecondsOrNegativeMicroseconds) {
  struct Case {
    Duration duration;
    UInt64 added_ns;
  };
  // A duration of -1500 means 1500 microseconds, or 1,500,000 ns. The two extremes need 64-bit
  // arithmetic: the smallest value cannot even be negated in 32 bits.
  const Case cases[] = {
      {0, 0},
      {1, 1'000'000},
      {durationSecond, 1'000'000'000},
      {-1, 1'000},
      {-1500, 1'500'000},
      {std::numeric_limits<Duration>::max(), 2'147'483'647ull * 1'000'000},
      {std::numeric_limits<Duration>::min(), 2'147'483'648ull * 1'000},
  };
  const AbsoluteTime start = 123'456'789;
  for (const Case& c : cases) {
    EXPECT_EQ(AddDurationToAbsolute(c.duration, start), start + c.added_ns) << c.duration;
  }
  // Only 5 ns remain below the maximum, so adding 1,000,000 would wrap to a small, early time.
  const AbsoluteTime near_end = std::numeric_limits<UInt64>::max() - 5;
  EXPECT_EQ(AddDurationToAbsolute(1, near_end), std::numeric_limits<UInt64>::max()) << "saturates";
  EXPECT_EQ(SubAbsoluteFromAbsolute(10, 3), 7u);
  // The type is unsigned, so 3 - 10 must stop at 0 and not wrap.
  EXPECT_EQ(SubAbsoluteFromAbsolute(3, 10), 0u);
}

TEST(Timing, UpTimeFollowsAMonotonicNanosecondClock) {
  // Taken before wall_start, so the span from a to the final sample covers the whole 5 ms.
  const AbsoluteTime a = UpTime();
  const auto wall_start = std::chrono::steady_clock::now();
  AbsoluteTime b = a;
  while (std::chrono::steady_clock::now() - wall_start < std::chrono::milliseconds(5)) {
    const AbsoluteTime now = UpTime();
    ASSERT_GE(now, b);
    b = now;
  }
  // The last sample in the loop may predate the wall clock's 5 ms; take one
  // after it, from the same monotonic clock.
  const AbsoluteTime end = UpTime();
  ASSERT_GE(end, b);
  b = end;
  EXPECT_GE(AbsoluteToNanoseconds(b - a), 5'000'000u);
  EXPECT_LT(AbsoluteToNanoseconds(b - a), 5'000'000'000u);
}

TEST(Timing, DelayUntilSleepsAtLeastTheDuration) {
  // The last value is 3000 microseconds, or 3 ms.
  for (Duration d : {Duration{1}, Duration{20}, Duration{-3000}}) {
    AbsoluteTime until = AddDurationToAbsolute(d, UpTime());
    EXPECT_EQ(MPDelayUntil(&until), noErr);
    EXPECT_GE(UpTime(), until) << d;
  }
}

TEST(Timing, DelayUntilThePastReturnsAtOnceAndNullIsAnError) {
  AbsoluteTime past = UpTime() / 2;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(MPDelayUntil(&past), noErr);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
  EXPECT_EQ(MPDelayUntil(nullptr), paramErr);
}

}  // namespace
