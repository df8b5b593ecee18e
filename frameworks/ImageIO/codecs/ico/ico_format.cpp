#include "codecs/ico/ico_format.h"

namespace zekio {

// One image per directory entry, each a BMP or a PNG; no home for metadata,
// pixels are written upright.
const FormatDescriptor kICOFormat = {
    .uti = "com.microsoft.ico",
    .short_name = "ico",
    .extensions = {"ico"},
    .sniff_priority = 95,
    .metadata = MetadataHome::None,
    .segmented_metadata = false,
    .stores_orientation = false,
    .many_images = true,
    .stores = {.alpha = true},
};

// An icon whose entries also carry a hot spot. Read only.
const FormatDescriptor kCURFormat = {
    .uti = "com.microsoft.cur",
    .short_name = "cur",
    .extensions = {"cur"},
    .sniff_priority = 95,
    .metadata = MetadataHome::None,
    .segmented_metadata = false,
    .stores_orientation = false,
    .many_images = true,
    .stores = {.alpha = true},
};

}  // namespace zekio
