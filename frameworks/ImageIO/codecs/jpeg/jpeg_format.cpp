#include "codecs/jpeg/jpeg_format.h"

namespace zekio {

// Exif, IPTC and XMP live in APPn segments of at most 64 KiB each, which
// exiv2 rewrites; the Exif may carry a JPEG thumbnail.
const FormatDescriptor kJPEGFormat = {
    .uti = "public.jpeg",
    .short_name = "jpeg",
    .extensions = {"jpg", "jpeg", "jpe"},
    .sniff_priority = 10,
    .metadata = MetadataHome::Rewritten,
    .segmented_metadata = true,
    .stores_orientation = true,
    .many_images = false,
    .stores = {.icc = true, .xmp = true, .exif_thumbnail = true},
};

}  // namespace zekio
