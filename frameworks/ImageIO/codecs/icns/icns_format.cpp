#include "codecs/icns/icns_format.h"

namespace zekio {

// One image per icon entry (read: PNG, JPEG 2000 or packed RGB with its
// mask; written: PNG); no home for metadata, pixels are stored upright.
const FormatDescriptor kICNSFormat = {
    .uti = "com.apple.icns",
    .short_name = "icns",
    .extensions = {"icns"},
    .sniff_priority = 95,
    .metadata = MetadataHome::None,
    .segmented_metadata = false,
    .stores_orientation = false,
    .many_images = true,
    .stores = {.alpha = true},
    .holds_size = ICNSHoldsSize,
};

}  // namespace zekio
