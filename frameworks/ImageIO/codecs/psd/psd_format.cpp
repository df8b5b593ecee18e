#include "codecs/psd/psd_format.h"

namespace zekio {

// Exif, IPTC and XMP live in image resources, which the metadata library
// reads and rewrites; the ICC profile is a resource of its own. PSB shares
// the type: its files differ only in the version field.
const FormatDescriptor kPSDFormat = {
    .uti = "com.adobe.photoshop-image",
    .short_name = "psd",
    .extensions = {"psd", "psb"},
    .sniff_priority = 90,
    .metadata = MetadataHome::Rewritten,
    .segmented_metadata = false,
    .stores_orientation = false,
    .many_images = false,
    .stores = {.icc = true, .xmp = true, .sixteen_bit = true, .alpha = true},
};

}  // namespace zekio
