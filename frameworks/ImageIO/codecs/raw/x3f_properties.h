// Sigma's X3F keeps its camera settings in a PROP section of UTF-16 name =
// value pairs, not in Exif; LibRaw no longer reads X3F and exiv2 never did.
// The few that ImageIO has keys for become {TIFF} and {Exif} entries.
#ifndef ZEK_IMAGEIO_CODECS_RAW_X3F_PROPERTIES_H
#define ZEK_IMAGEIO_CODECS_RAW_X3F_PROPERTIES_H

#include <CoreFoundation/CoreFoundation.h>

#include <cstdint>
#include <span>

namespace zekio::raw {

// Adds Make, Model ({TIFF}) and the exposure ({Exif}) of an X3F file;
// nothing when its directory or PROP section cannot be read.
void AddX3FProperties(std::span<const uint8_t> file, CFMutableDictionaryRef props) noexcept;

}  // namespace zekio::raw

#endif  // ZEK_IMAGEIO_CODECS_RAW_X3F_PROPERTIES_H
