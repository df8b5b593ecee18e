// Dates and the Gregorian calendar.
#include "leak_check.h"

#include <cmath>

namespace {

// Checks the conversion between calendar fields and absolute time, which is counted in seconds
// from the first moment of 2001 in GMT. Each conversion test builds its records through one helper
// and compares the result with a literal count, with the fields it began from, or with the
// conversion of an equivalent record. A null zone stands for GMT. Results of Create and Copy calls
// that should succeed are adopted by a CFRef, which releases them at the end of the scope.
class DateTest : public LeakCheckedTest {};

// Narrows the four small fields to SInt8 without checking them against the calendar, so month 13
// or minute -1 reaches the library as written. The carry test depends on that. Arguments must
// still fit in -128 to 127.
CFGregorianDate G(SInt32 y, int mo, int d, int h, int mi, double s) {
  CFGregorianDate g;
  g.year = y;
  g.month = static_cast<SInt8>(mo);
  g.day = static_cast<SInt8>(d);
  g.hour = static_cast<SInt8>(h);
  g.minute = static_cast<SInt8>(mi);
  g.second = s;
  return g;
}

TEST_F(DateTest, AbsoluteTimeCountsFromTheReferenceDateInGMT) {
  struct Case {
    CFGregorianDate date;
    double at;
  };
  // The counts can be derived by hand: 1970 lies 11323 days before 2001, and 11323 * 86400 is
  // 978307200. For 2004-02-29, 1095 + 31 + 28 days and half a day make 99748800.
  const Case cases[] = {
      {G(2001, 1, 1, 0, 0, 0), 0},
      {G(2000, 12, 31, 23, 59, 59), -1},
      {G(1970, 1, 1, 0, 0, 0), -978307200},
      {G(2004, 2, 29, 12, 0, 0), 99748800},    // a leap day
      {G(2100, 3, 1, 0, 0, 0), 3129235200},   // 2100 is not a leap year
      {G(1600, 3, 1, 0, 0, 0), -12649219200},  // proleptic, a 400-year leap year
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(CFGregorianDateGetAbsoluteTime(c.date, nullptr), c.at) << c.date.year;
    // The way back starts from the literal, not from the result above, so two opposite errors
    // cannot cancel out.
    CFGregorianDate back = CFAbsoluteTimeGetGregorianDate(c.at, nullptr);
    EXPECT_EQ(back.year, c.date.year);
    EXPECT_EQ(back.month, c.date.month);
    EXPECT_EQ(back.day, c.date.day);
    EXPECT_EQ(back.hour, c.date.hour);
    EXPECT_EQ(back.minute, c.date.minute);
    EXPECT_DOUBLE_EQ(back.second, c.date.second);
  }
}

TEST_F(DateTest, FieldsRoundTripWithFractionalSeconds) {
  // At this date, near 5.8e8 seconds, neighbouring doubles are about 1.2e-7 apart. The fraction .9
  // therefore comes back slightly changed, and the tolerance of 1e-6 leaves room for it.
  CFGregorianDate in = G(2019, 7, 14, 16, 45, 30.9);
  CFAbsoluteTime at = CFGregorianDateGetAbsoluteTime(in, nullptr);
  auto date = CFRef<CFDateRef>::Adopt(CFDateCreate(nullptr, at));
  CFGregorianDate out = CFAbsoluteTimeGetGregorianDate(CFDateGetAbsoluteTime(date.get()), nullptr);
  EXPECT_EQ(out.year, 2019);
  EXPECT_EQ(out.month, 7);
  EXPECT_EQ(out.day, 14);
  EXPECT_EQ(out.hour, 16);
  EXPECT_EQ(out.minute, 45);
  EXPECT_NEAR(out.second, 30.9, 1e-6);  // seconds keep their fraction, within a double's precision
  EXPECT_TRUE(CFGregorianDateIsValid(out, kCFGregorianAllUnits));
}

TEST_F(DateTest, OutOfRangeFieldsCarryArithmetically) {
  struct Case {
    const char* what;
    CFGregorianDate given;
    CFGregorianDate same_as;
  };
  const Case cases[] = {
      {"month 13 is January next year", G(2020, 13, 5, 0, 0, 0), G(2021, 1, 5, 0, 0, 0)},
      {"month 0 is December last year", G(2020, 0, 5, 0, 0, 0), G(2019, 12, 5, 0, 0, 0)},
      {"month -1 is November last year", G(2020, -1, 5, 0, 0, 0), G(2019, 11, 5, 0, 0, 0)},
      {"day 0 is the last of the previous month", G(2020, 3, 0, 0, 0, 0), G(2020, 2, 29, 0, 0, 0)},
      {"day 32 of January", G(2021, 1, 32, 0, 0, 0), G(2021, 2, 1, 0, 0, 0)},
      {"February 30 of a common year", G(2021, 2, 30, 0, 0, 0), G(2021, 3, 2, 0, 0, 0)},
      {"hour 24", G(2020, 12, 31, 24, 0, 0), G(2021, 1, 1, 0, 0, 0)},
      {"minute -1", G(2021, 1, 1, 0, -1, 0), G(2020, 12, 31, 23, 59, 0)},
      {"second 61", G(2021, 1, 1, 0, 0, 61), G(2021, 1, 1, 0, 1, 1)},
      {"negative second", G(2021, 1, 1, 0, 0, -0.5), G(2020, 12, 31, 23, 59, 59.5)},
  };
  for (const Case& c : cases) {
    // Validation and conversion are separate: a record may be refused here and still convert
    // below.
    EXPECT_FALSE(CFGregorianDateIsValid(c.given, kCFGregorianAllUnits)) << c.what;
    EXPECT_DOUBLE_EQ(CFGregorianDateGetAbsoluteTime(c.given, nullptr), CFGregorianDateGetAbsoluteTime(c.same_as, nullptr))
        << c.what;
  }
}

TEST_F(DateTest, TimeZonesShiftTheWallClock) {
  auto plus2 = CFRef<CFTimeZoneRef>::Adopt(CFTimeZoneCreateWithTimeIntervalFromGMT(nullptr, 7200));
  ASSERT_TRUE(plus2);
  EXPECT_EQ(UTF8(CFTimeZoneGetName(plus2.get())), "GMT+0200");
  // Two o'clock at two hours ahead of GMT is midnight GMT, hence absolute time 0. The next check
  // runs the same pair backwards.
  CFAbsoluteTime at = CFGregorianDateGetAbsoluteTime(G(2001, 1, 1, 2, 0, 0), plus2.get());
  EXPECT_DOUBLE_EQ(at, 0);
  CFGregorianDate local = CFAbsoluteTimeGetGregorianDate(0, plus2.get());
  EXPECT_EQ(local.hour, 2);
  auto named = CFRef<CFTimeZoneRef>::Adopt(CFTimeZoneCreateWithName(nullptr, CFSTR("Europe/Berlin"), false));
  ASSERT_TRUE(named);
  // The offset belongs to an instant, not to the zone alone: Berlin is two hours ahead in July and
  // one in January.
  EXPECT_DOUBLE_EQ(CFTimeZoneGetSecondsFromGMT(named.get(), CFGregorianDateGetAbsoluteTime(G(2020, 7, 1, 0, 0, 0), nullptr)), 7200);
  EXPECT_DOUBLE_EQ(CFTimeZoneGetSecondsFromGMT(named.get(), CFGregorianDateGetAbsoluteTime(G(2020, 1, 1, 0, 0, 0), nullptr)), 3600);
  EXPECT_FALSE(CFTimeZoneCreateWithName(nullptr, CFSTR("Nowhere/Atlantis"), false));
  auto system = CFRef<CFTimeZoneRef>::Adopt(CFTimeZoneCopySystem());
  EXPECT_TRUE(system);
}

TEST_F(DateTest, DatesCompareAndNowIsAfterTheReferenceDate) {
  auto a = CFRef<CFDateRef>::Adopt(CFDateCreate(nullptr, 10));
  auto b = CFRef<CFDateRef>::Adopt(CFDateCreate(nullptr, 10));
  // Two separate objects hold the same time, so equality must come from the value and not from the
  // pointer.
  EXPECT_TRUE(CFEqual(a.get(), b.get()));
  EXPECT_EQ(CFDateCompare(a.get(), b.get(), nullptr), kCFCompareEqualTo);
  EXPECT_GT(CFAbsoluteTimeGetCurrent(), 6e8);  // after 2020
  EXPECT_EQ(CFAbsoluteTimeGetDayOfWeek(0, nullptr), 1);  // 2001-01-01 was a Monday
  EXPECT_EQ(CFAbsoluteTimeGetDayOfYear(CFGregorianDateGetAbsoluteTime(G(2020, 12, 31, 0, 0, 0), nullptr), nullptr), 366);
}

}  // namespace
