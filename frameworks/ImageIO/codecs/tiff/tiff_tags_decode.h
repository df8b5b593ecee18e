// The {TIFF} and {Exif} dictionaries of one TIFF page read straight from its
// IFD with libtiff. The first page's metadata comes from the metadata layer;
// this reader serves the pages after it, beside that layer's reading of
// their own IFDs (GPS, IPTC, XMP, the rest of the Exif).
#ifndef ZEK_IMAGEIO_CODECS_TIFF_TIFF_TAGS_DECODE_H
#define ZEK_IMAGEIO_CODECS_TIFF_TIFF_TAGS_DECODE_H

#include <CoreFoundation/CoreFoundation.h>

#include <tiffio.h>

#include <cstdint>
#include <span>

namespace zekio::tiff {

// Adds the current directory's baseline tags as {TIFF}, its orientation as
// the top-level Orientation (only the tags its entries in `file` hold), and the common tags of its Exif IFD as {Exif}.
// Leaves `tif` on the Exif directory when it read one: use a handle of its
// own for this call.
void AddPageTags(TIFF* tif, std::span<const uint8_t> file, CFMutableDictionaryRef props) noexcept;

}  // namespace zekio::tiff

#endif  // ZEK_IMAGEIO_CODECS_TIFF_TIFF_TAGS_DECODE_H
