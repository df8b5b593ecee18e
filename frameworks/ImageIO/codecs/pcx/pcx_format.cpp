#include "codecs/pcx/pcx_format.h"

namespace zekio {

// An extra of ours (the platform reads no PCX), so the identifier is ours
// too: the format's maker's reverse-DNS name. Read only; no metadata.
const FormatDescriptor kPCXFormat = {
    .uti = "com.zsoft.pcx",
    .short_name = "pcx",
    .extensions = {"pcx", "pcc", nullptr, nullptr},
    .sniff_priority = 190,
    .metadata = MetadataHome::None,
    .segmented_metadata = false,
    .stores_orientation = false,
    .many_images = false,
    .stores = {.alpha = true},
};

}  // namespace zekio
