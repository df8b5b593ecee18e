// CFDate and the Gregorian calendar functions.
//
// Fields out of range are not errors: they carry arithmetically, so month
// 13 is January of the next year, month 0 December of the year before, day
// 0 the last day of the previous month, hour 24 the next day, and negative
// values count back. Only CFGregorianDateIsValid checks ranges.
#include "calendar.h"
#include "cf_internal.h"

#include <sys/time.h>

#include <cmath>
#include <cstdio>

using namespace zek::cf;

// Stores an instant as seconds from 2001-01-01 GMT in a double and converts between such instants
// and calendar fields. LocalSeconds turns fields into wall-clock seconds and FieldsOfLocalSeconds
// does the reverse, both by way of the day counts in calendar.h. Time zones enter through OffsetAt
// alone, which is added on the way to fields and subtracted on the way back. Descriptions, unit
// arithmetic and day numbers are built on these conversions.
struct ZEKCFDate : Object {
  explicit ZEKCFDate(CFAbsoluteTime t) : at(t) {}
  CFAbsoluteTime at;
};

// Equals kReferenceDay in seconds: 11323 * 86400.
const CFTimeInterval kCFAbsoluteTimeIntervalSince1970 = 978307200.0;
const CFTimeInterval kCFAbsoluteTimeIntervalSince1904 = 3061152000.0;

namespace {

Boolean DateEqual(CFTypeRef a, CFTypeRef b) {
  return static_cast<const ZEKCFDate*>(a)->at == static_cast<const ZEKCFDate*>(b)->at;
}
// Uses the whole second, so dates within one second share a hash. 0.0 and -0.0, which DateEqual
// treats as equal, both become integer 0.
CFHashCode DateHash(CFTypeRef cf) {
  return MixHash(static_cast<uint64_t>(static_cast<int64_t>(std::floor(static_cast<const ZEKCFDate*>(cf)->at))));
}
CFStringRef DateDescription(CFTypeRef cf) {
  CFGregorianDate g = CFAbsoluteTimeGetGregorianDate(static_cast<const ZEKCFDate*>(cf)->at, nullptr);
  char text[96];
  // The fields come from a conversion without a zone, which is why the fixed +0000 is right.
  // Seconds are floored because rounding could print 60.
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d +0000", static_cast<int>(g.year), g.month, g.day,
                g.hour, g.minute, static_cast<int>(std::floor(g.second)));
  return CreateStringFromUTF8(text);
}

bool IsLeap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
// m must be 1..12, as it indexes the table; callers check or normalize the month first.
int DaysInMonth(int64_t y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// Seconds of the local wall clock from the reference date, fields carried.
double LocalSeconds(const CFGregorianDate& g) {
  int64_t month0 = static_cast<int64_t>(g.month) - 1;
  // Floor division carries in both directions. Month 0 of 2024 gives month0 = -1, a carry of -1
  // and so month 12 of 2023; truncating division would carry 0 and leave month 0.
  int64_t year = g.year + FloorDiv(month0, 12);
  int64_t month = month0 - FloorDiv(month0, 12) * 12 + 1;
  // Counting from the first of the month lets any day value carry by plain addition, whatever the
  // length of the month.
  int64_t days = DaysFromCivil(year, month, 1) + (g.day - 1) - kReferenceDay;
  return static_cast<double>(days * 86400 + static_cast<int64_t>(g.hour) * 3600 + static_cast<int64_t>(g.minute) * 60) +
         g.second;
}

// The negated comparison also catches NaN, so such input returns all-zero fields, with month and
// day 0.
CFGregorianDate FieldsOfLocalSeconds(double t) {
  CFGregorianDate g{};
  // Beyond about 2^62 seconds the fields cannot be represented.
  if (!(std::fabs(t) < 4.0e18)) return g;
  double whole = std::floor(t);
  double fraction = t - whole;
  auto seconds = static_cast<int64_t>(whole);
  // Flooring keeps in_day within 0..86399 before 2001 too: t = -0.5 gives second -1, fraction 0.5,
  // day -1 and in_day 86399, that is 2000-12-31 23:59:59.5.
  int64_t days = FloorDiv(seconds, 86400);
  int64_t in_day = seconds - days * 86400;
  Civil c = CivilFromDays(days + kReferenceDay);
  g.year = static_cast<SInt32>(c.year);
  g.month = static_cast<SInt8>(c.month);
  g.day = static_cast<SInt8>(c.day);
  g.hour = static_cast<SInt8>(in_day / 3600);
  g.minute = static_cast<SInt8>((in_day / 60) % 60);
  g.second = static_cast<double>(in_day % 60) + fraction;
  return g;
}

double OffsetAt(CFTimeZoneRef tz, CFAbsoluteTime at) { return tz != nullptr ? CFTimeZoneGetSecondsFromGMT(tz, at) : 0; }

}  // namespace

const ClassDescriptor zek::cf::kDateClass = {"CFDate", &Destroy<ZEKCFDate>, &DateEqual, &DateHash, &DateDescription};

CFAbsoluteTime CFAbsoluteTimeGetCurrent(void) {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  return static_cast<double>(tv.tv_sec) - kCFAbsoluteTimeIntervalSince1970 + tv.tv_usec * 1e-6;
}

CFTypeID CFDateGetTypeID(void) { return kDateType; }
CFDateRef CFDateCreate(CFAllocatorRef, CFAbsoluteTime at) { return Create<ZEKCFDate>(kDateType, at); }
// Anything that is not a date reads as 0, the reference instant, and the interval and comparison
// functions below inherit this.
CFAbsoluteTime CFDateGetAbsoluteTime(CFDateRef the_date) { return IsKind(the_date, kDateType) ? the_date->at : 0; }
CFTimeInterval CFDateGetTimeIntervalSinceDate(CFDateRef the_date, CFDateRef other_date) {
  return CFDateGetAbsoluteTime(the_date) - CFDateGetAbsoluteTime(other_date);
}
CFComparisonResult CFDateCompare(CFDateRef the_date, CFDateRef other_date, void*) {
  double a = CFDateGetAbsoluteTime(the_date), b = CFDateGetAbsoluteTime(other_date);
  return a < b ? kCFCompareLessThan : (a > b ? kCFCompareGreaterThan : kCFCompareEqualTo);
}

Boolean CFGregorianDateIsValid(CFGregorianDate gdate, CFOptionFlags unit_flags) {
  if ((unit_flags & kCFGregorianUnitsMonths) && (gdate.month < 1 || gdate.month > 12)) return false;
  // The month is checked even when its flag is absent, because DaysInMonth cannot take one outside
  // 1..12.
  if ((unit_flags & kCFGregorianUnitsDays) &&
      (gdate.day < 1 || gdate.month < 1 || gdate.month > 12 || gdate.day > DaysInMonth(gdate.year, gdate.month)))
    return false;
  if ((unit_flags & kCFGregorianUnitsHours) && (gdate.hour < 0 || gdate.hour > 23)) return false;
  if ((unit_flags & kCFGregorianUnitsMinutes) && (gdate.minute < 0 || gdate.minute > 59)) return false;
  // Written as a negated range so that NaN counts as invalid.
  if ((unit_flags & kCFGregorianUnitsSeconds) && !(gdate.second >= 0 && gdate.second < 60)) return false;
  return true;
}

CFAbsoluteTime CFGregorianDateGetAbsoluteTime(CFGregorianDate gdate, CFTimeZoneRef tz) {
  double local = LocalSeconds(gdate);
  if (tz == nullptr) return local;
  // The offset belongs to the instant, which we are computing: settle it in
  // two steps (enough for one daylight-saving change nearby).
  double guess = local - OffsetAt(tz, local);
  return local - OffsetAt(tz, guess);
}

CFGregorianDate CFAbsoluteTimeGetGregorianDate(CFAbsoluteTime at, CFTimeZoneRef tz) {
  return FieldsOfLocalSeconds(at + OffsetAt(tz, at));
}

CFAbsoluteTime CFAbsoluteTimeAddGregorianUnits(CFAbsoluteTime at, CFTimeZoneRef tz, CFGregorianUnits units) {
  CFGregorianDate g = CFAbsoluteTimeGetGregorianDate(at, tz);
  // Years and months move the calendar date; the rest are plain seconds.
  int64_t month0 = static_cast<int64_t>(g.month) - 1 + units.months + static_cast<int64_t>(units.years) * 12;
  CFGregorianDate moved = g;
  moved.year = static_cast<SInt32>(g.year + FloorDiv(month0, 12));
  moved.month = static_cast<SInt8>(month0 - FloorDiv(month0, 12) * 12 + 1);
  int days_in_month = DaysInMonth(moved.year, moved.month);
  // Without this clamp the extra days would carry: 31 January 2023 plus one month would come out
  // as 3 March instead of 28 February. It must follow the year and month move, since the limit
  // depends on both.
  if (moved.day > days_in_month) moved.day = static_cast<SInt8>(days_in_month);
  CFAbsoluteTime base = CFGregorianDateGetAbsoluteTime(moved, tz);
  // Added after the zone conversion, a day is always 86400 seconds, so the local hour can shift
  // when a daylight-saving change lies between.
  return base + static_cast<double>(units.days) * 86400 + static_cast<double>(units.hours) * 3600 +
         static_cast<double>(units.minutes) * 60 + units.seconds;
}

SInt32 CFAbsoluteTimeGetDayOfWeek(CFAbsoluteTime at, CFTimeZoneRef tz) {
  double local = at + OffsetAt(tz, at);
  if (!(std::fabs(local) < 4.0e18)) return 0;
  int64_t days = FloorDiv(static_cast<int64_t>(std::floor(local)), 86400);
  // The double modulo keeps the result in 1..7 for days before the reference: day -1 gives 6 + 1 =
  // 7, a Sunday. The 0 returned above for unusable times lies outside that range.
  return static_cast<SInt32>(((days % 7) + 7) % 7 + 1);  // the reference day was a Monday
}

SInt32 CFAbsoluteTimeGetDayOfYear(CFAbsoluteTime at, CFTimeZoneRef tz) {
  CFGregorianDate g = CFAbsoluteTimeGetGregorianDate(at, tz);
  // Subtracting day counts takes care of leap years: 1 March is day 61 in 2024 and day 60 in 2023.
  return static_cast<SInt32>(DaysFromCivil(g.year, g.month, g.day) - DaysFromCivil(g.year, 1, 1) + 1);
}
