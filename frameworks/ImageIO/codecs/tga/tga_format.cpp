#include "codecs/tga/tga_format.h"

namespace zekio {

// No signature: sniffed last, by the sense of its header fields. No home
// for metadata; pixels are written upright.
const FormatDescriptor kTGAFormat = {
    .uti = "com.truevision.tga-image",
    .short_name = "tga",
    .extensions = {"tga", "icb", "vda", "vst"},
    .sniff_priority = 200,
    .metadata = MetadataHome::None,
    .segmented_metadata = false,
    .stores_orientation = false,
    .many_images = false,
    .stores = {.alpha = true},
};

}  // namespace zekio
