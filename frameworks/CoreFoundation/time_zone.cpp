// CFTimeZone: fixed offsets from GMT, and named zones through ICU.
#include "cf_internal.h"
#include "encoding.h"

#include <unicode/ucal.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

using namespace zek::cf;

// Makes and queries time zones of two kinds: a constant offset in seconds, or an ICU zone id whose
// offset depends on the date. A name is first tried as a GMT offset and only then given to ICU, so
// "UTC" yields a fixed zone named "GMT". Creation settles the kind; the offset and daylight
// queries branch on it and open a short-lived ICU calendar for a named zone. The object owns one
// reference to its name and drops it when destroyed, so whatever fills in the name must hand over
// a reference.
struct ZEKCFTimeZone : Object {
  ~ZEKCFTimeZone() {
    if (name != nullptr) CFRelease(name);
  }
  CFStringRef name = nullptr;
  // Selects which of the next two fields counts: offset when true, icu_id when false.
  bool fixed = true;
  double offset = 0;       // fixed zones
  std::u16string icu_id;   // named zones
};

namespace {

// "GMT+0130" style, as fixed zones are named.
CFStringRef FixedName(double offset) {
  // Retained because the destructor releases the name, whichever way it was made.
  if (offset == 0) return static_cast<CFStringRef>(CFRetain(CFSTR("GMT")));
  // Works on absolute minutes so that the sign is written apart: -5400 seconds gives 90, split
  // into 1 and 30, hence "GMT-0130".
  auto total = static_cast<long>(std::lround(std::fabs(offset) / 60));
  char text[32];
  std::snprintf(text, sizeof text, "GMT%c%02ld%02ld", offset < 0 ? '-' : '+', total / 60, total % 60);
  return CreateStringFromUTF8(text);
}

ZEKCFTimeZone* NewFixed(double offset) {
  auto* tz = Create<ZEKCFTimeZone>(kTimeZoneType);
  if (tz == nullptr) return nullptr;
  tz->offset = offset;
  tz->name = FixedName(offset);
  return tz;
}

// Offsets written "GMT", "UTC", "GMT+1", "GMT+01:30", "GMT-0800".
bool ParseFixedName(const std::string& name, double* offset) {
  if (name == "GMT" || name == "UTC" || name == "Z") return *offset = 0, true;
  // Five characters is the shortest signed form, "GMT+1", so name[3] and substr(4) below stay in
  // range.
  if (name.size() < 5 || (name.compare(0, 3, "GMT") != 0 && name.compare(0, 3, "UTC") != 0)) return false;
  char sign = name[3];
  if (sign != '+' && sign != '-') return false;
  int hours = 0, minutes = 0;
  std::string rest = name.substr(4);
  // Four plain digits are hours, then minutes: "0530" gives 5 and 30. Otherwise sscanf would read
  // 530 hours, which the limit below refuses.
  if (rest.size() == 4 && rest.find_first_not_of("0123456789") == std::string::npos) {
    hours = std::atoi(rest.substr(0, 2).c_str());
    minutes = std::atoi(rest.substr(2).c_str());
  } else if (std::sscanf(rest.c_str(), "%d:%d", &hours, &minutes) < 1) {
    return false;
  }
  if (hours > 18 || minutes > 59) return false;
  *offset = (sign == '-' ? -1 : 1) * (hours * 3600.0 + minutes * 60.0);
  return true;
}

// ICU counts milliseconds from 1970 and CF seconds from 2001, so the time is shifted, then scaled.
// Standard and daylight parts are added: 3600000 + 3600000 gives 7200 seconds. An ICU error gives
// 0, the same value as GMT.
double NamedOffset(const ZEKCFTimeZone* tz, CFAbsoluteTime at) {
  UErrorCode status = U_ZERO_ERROR;
  UCalendar* cal = ucal_open(tz->icu_id.data(), static_cast<int32_t>(tz->icu_id.size()), "", UCAL_GREGORIAN, &status);
  if (U_FAILURE(status)) return 0;
  ucal_setMillis(cal, (at + kCFAbsoluteTimeIntervalSince1970) * 1000.0, &status);
  int32_t zone = ucal_get(cal, UCAL_ZONE_OFFSET, &status);
  int32_t dst = ucal_get(cal, UCAL_DST_OFFSET, &status);
  ucal_close(cal);
  return U_SUCCESS(status) ? (zone + dst) / 1000.0 : 0;
}

Boolean TimeZoneEqual(CFTypeRef a, CFTypeRef b) {
  auto x = static_cast<const ZEKCFTimeZone*>(a), y = static_cast<const ZEKCFTimeZone*>(b);
  // Ids are compared as given, so two ICU aliases of one zone are unequal, and a fixed zone never
  // equals a named one.
  return x->fixed == y->fixed && (x->fixed ? x->offset == y->offset : x->icu_id == y->icu_id);
}
// Agrees with TimeZoneEqual: equal offsets produce the same FixedName text, and equal ids come
// from equal names.
CFHashCode TimeZoneHash(CFTypeRef cf) { return CFHash(static_cast<const ZEKCFTimeZone*>(cf)->name); }
CFStringRef TimeZoneDescription(CFTypeRef cf) {
  auto tz = static_cast<const ZEKCFTimeZone*>(cf);
  return CreateStringFromUTF8("<CFTimeZone " + UTF8Of(tz->name) + ">");
}

}  // namespace

const ClassDescriptor zek::cf::kTimeZoneClass = {"CFTimeZone", &Destroy<ZEKCFTimeZone>, &TimeZoneEqual,
                                                 &TimeZoneHash, &TimeZoneDescription};

CFTypeID CFTimeZoneGetTypeID(void) { return kTimeZoneType; }

// Takes up to 18 hours either way; the negated test also refuses NaN. 5415 seconds rounds to 90
// minutes and is stored as 5400.
CFTimeZoneRef CFTimeZoneCreateWithTimeIntervalFromGMT(CFAllocatorRef, CFTimeInterval ti) {
  // Whole minutes within a day, as the platform accepts.
  if (!(std::fabs(ti) <= 18 * 3600.0)) return nullptr;
  return NewFixed(std::round(ti / 60) * 60);
}

CFTimeZoneRef CFTimeZoneCreateWithName(CFAllocatorRef, CFStringRef name, Boolean) {
  if (!IsKind(name, kStringType)) return nullptr;
  std::string text = UTF8Of(name);
  double offset = 0;
  if (ParseFixedName(text, &offset)) return NewFixed(offset);
  std::u16string id = CharsOf(name);
  UChar canonical[128];
  UBool is_system = false;
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = ucal_getCanonicalTimeZoneID(id.data(), static_cast<int32_t>(id.size()), canonical, 128, &is_system,
                                               &status);
  // ICU is only asked whether it knows the id; the canonical spelling is dropped and the given one
  // kept.
  if (U_FAILURE(status) || length <= 0 || !is_system) return nullptr;
  auto* tz = Create<ZEKCFTimeZone>(kTimeZoneType);
  if (tz == nullptr) return nullptr;
  tz->fixed = false;
  tz->icu_id = id;
  tz->name = static_cast<CFStringRef>(CFRetain(name));
  // A mutable name could change later and stop matching icu_id and the hash, so a copy takes its
  // place.
  if (IsMutable(name)) {
    CFRelease(tz->name);
    tz->name = CFStringCreateCopy(nullptr, name);
  }
  return tz;
}

CFTimeZoneRef CFTimeZoneCopySystem(void) {
  UChar id[128];
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = ucal_getDefaultTimeZone(id, 128, &status);
  if (U_SUCCESS(status) && length > 0) {
    CFStringRef name = CFStringCreateWithCharacters(nullptr, reinterpret_cast<const UniChar*>(id), length);
    CFTimeZoneRef tz = CFTimeZoneCreateWithName(nullptr, name, false);
    CFRelease(name);
    if (tz != nullptr) return tz;
  }
  return NewFixed(0);
}

CFTimeZoneRef CFTimeZoneCopyDefault(void) { return CFTimeZoneCopySystem(); }

CFStringRef CFTimeZoneGetName(CFTimeZoneRef tz) { return IsKind(tz, kTimeZoneType) ? tz->name : nullptr; }

CFTimeInterval CFTimeZoneGetSecondsFromGMT(CFTimeZoneRef tz, CFAbsoluteTime at) {
  if (!IsKind(tz, kTimeZoneType)) return 0;
  return tz->fixed ? tz->offset : NamedOffset(tz, at);
}

Boolean CFTimeZoneIsDaylightSavingTime(CFTimeZoneRef tz, CFAbsoluteTime at) {
  if (!IsKind(tz, kTimeZoneType) || tz->fixed) return false;
  UErrorCode status = U_ZERO_ERROR;
  UCalendar* cal = ucal_open(tz->icu_id.data(), static_cast<int32_t>(tz->icu_id.size()), "", UCAL_GREGORIAN, &status);
  if (U_FAILURE(status)) return false;
  ucal_setMillis(cal, (at + kCFAbsoluteTimeIntervalSince1970) * 1000.0, &status);
  UBool dst = ucal_inDaylightTime(cal, &status);
  ucal_close(cal);
  return U_SUCCESS(status) && dst;
}
