#include "codecs/radiance/radiance_format.h"

namespace zekio {

// Read only, as on the platform. No metadata.
const FormatDescriptor kRadianceFormat = {
    .uti = "public.radiance",
    .short_name = "hdr",
    .extensions = {"hdr", "pic", "rgbe", "xyze"},
    .sniff_priority = 93,
    .metadata = MetadataHome::None,
    .segmented_metadata = false,
    .stores_orientation = false,
    .many_images = false,
    .stores = {},
};

}  // namespace zekio
