#include "codecs/sgi/sgi_format.h"

namespace zekio {

// Read only, as on the platform. No metadata.
const FormatDescriptor kSGIFormat = {
    .uti = "com.sgi.sgi-image",
    .short_name = "sgi",
    .extensions = {"sgi", "rgb", "rgba", "bw"},
    .sniff_priority = 92,
    .metadata = MetadataHome::None,
    .segmented_metadata = false,
    .stores_orientation = false,
    .many_images = false,
    .stores = {.sixteen_bit = true, .alpha = true},
};

}  // namespace zekio
