// The table of tags.def as data: which exiv2 datum fills which ImageIO key
// of which dictionary, and how its value converts.
#ifndef ZEK_IMAGEIO_METADATA_TAGS_H
#define ZEK_IMAGEIO_METADATA_TAGS_H

#include <CoreFoundation/CoreFoundation.h>

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

namespace zekio::meta {

// Where a property lands. Top is the image's own level (Orientation);
// IPTCContact is the CreatorContactInfo dictionary nested in {IPTC}.
enum class Dict {
  Top,
  TIFF,
  Exif,
  ExifAux,
  GPS,
  IPTC,
  IPTCContact,
  DNG,
  CIFF,  // Canon's CRW only (PropertySink::KeepCiff)
  MakerCanon,
  MakerNikon,
  MakerFuji,
  MakerOlympus,
  MakerPentax,
  MakerMinolta,
  MakerApple,  // parsed by makernotes/, not from table rows
  kCount,
};

// How a value converts (reading: exiv2 -> CF; writing: CF -> exiv2).
enum class Kind {
  Int,          // one integer, SInt32 (SInt64 when it does not fit)
  Real,         // one number as Float64; a rational with a zero denominator is absent
  Text,         // a string, trailing NULs and spaces trimmed
  IntArray,     // an array of integers, even for one value
  RealArray,    // an array of Float64
  Version,      // "0230" -> (2, 3): the leading 0 dropped, a last 0 dropped
  Comment,      // an Exif comment: text without its 8-byte character-set prefix
  Orientation,  // an integer 1 to 8; anything else is absent
  Degrees,      // degrees, minutes, seconds -> positive decimal degrees
  ClockTime,    // hours, minutes, seconds -> "HH:MM:SS"
  TextList,     // repeated IPTC datasets or an XMP array -> array of strings
  IptcDate,     // IIM date -> "YYYYMMDD"
  IptcTime,     // IIM time -> "HHMMSS"
  XmpDate,      // ISO 8601 date -> "YYYYMMDD"
};

enum class Access { RO, RW };

struct TagRow {
  Dict dict;
  const char* source;      // exiv2 key: "Exif.Photo.FNumber", "Iptc...", "Xmp..."
  const CFStringRef* key;  // ImageIO key constant, or null when `text` names it
  const char* text;        // key text for keys without a constant
  Kind kind;
  Access access;
};

std::span<const TagRow> AllTags() noexcept;

// The rows whose source is `exiv2_key`, in table order (empty if none).
std::span<const TagRow* const> TagsForSource(std::string_view exiv2_key) noexcept;

// The ImageIO key of a row and of a dictionary (borrowed, immortal).
CFStringRef KeyOf(const TagRow& row) noexcept;
CFStringRef DictKey(Dict dict) noexcept;

}  // namespace zekio::meta

#endif  // ZEK_IMAGEIO_METADATA_TAGS_H
