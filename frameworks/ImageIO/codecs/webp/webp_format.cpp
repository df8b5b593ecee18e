#include "codecs/webp/webp_format.h"

namespace zekio {

// The encoder writes the EXIF, XMP and ICCP chunks itself; an animation
// holds many frames and a loop count.
const FormatDescriptor kWebPFormat = {
    .uti = "org.webmproject.webp",
    .short_name = "webp",
    .extensions = {"webp"},
    .sniff_priority = 90,
    .metadata = MetadataHome::Embedded,
    .segmented_metadata = false,
    .stores_orientation = true,
    .many_images = true,
    .stores = {.icc = true, .xmp = true, .alpha = true, .loop_count = true},
};

}  // namespace zekio
