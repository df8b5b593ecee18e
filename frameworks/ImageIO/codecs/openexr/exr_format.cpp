#include "codecs/openexr/exr_format.h"

namespace zekio {

// Half-float channels and attributes of its own: no home for Exif, IPTC or
// XMP, and no orientation (pixels are written upright).
const FormatDescriptor kOpenEXRFormat = {
    .uti = "com.ilm.openexr-image",
    .short_name = "exr",
    .extensions = {"exr"},
    .sniff_priority = 85,
    .metadata = MetadataHome::None,
    .segmented_metadata = false,
    .stores_orientation = false,
    .many_images = false,
    .stores = {.sixteen_bit = true, .alpha = true},
};

}  // namespace zekio
