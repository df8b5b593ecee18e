// The composite group of info: answers worked out from the platform's
// dictionaries, kept apart from them (they are zekhost's, not the file's).
//   GPSLatitude, GPSLongitude  signed decimal degrees (south and west negative)
//   GPSAltitude                metres, negative below sea level
//   CaptureDate                ISO 8601 from DateTimeOriginal (else
//                              DateTimeDigitized, else the TIFF DateTime), with
//                              its sub-seconds and offset only when the file
//                              stores them; never the machine's time zone
//   UprightWidth, UprightHeight  the size as shown (orientations 5-8 swap)
// An entry the file gives no ground for is left out.
#ifndef ZEKHOST_COMPOSITE_H
#define ZEKHOST_COMPOSITE_H

#include "value_model.h"

namespace zekhost {

// The group's name, in JSON, the tree and -t (composite.GPSLatitude).
inline constexpr const char* kCompositeGroup = "composite";

// The composite entries of one image's properties, as a dictionary node.
Node CompositeOf(const Node& image);

// "2024:05:18 19:42:07" with sub-seconds "12" and offset "+02:00" as
// "2024-05-18T19:42:07.12+02:00"; "" when `exif_date` is no Exif date. A
// sub-second or offset text of another shape is left out.
std::string IsoDate(const std::string& exif_date, const std::string& subseconds, const std::string& offset);

}  // namespace zekhost

#endif  // ZEKHOST_COMPOSITE_H
