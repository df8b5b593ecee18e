#include "codecs/bmp/bmp_format.h"

namespace zekio {

// No home for metadata but an ICC profile (V5 header), no orientation:
// pixels are written upright.
const FormatDescriptor kBMPFormat = {
    .uti = "com.microsoft.bmp",
    .short_name = "bmp",
    .extensions = {"bmp", "dib"},
    .sniff_priority = 80,
    .metadata = MetadataHome::None,
    .segmented_metadata = false,
    .stores_orientation = false,
    .many_images = false,
    .stores = {.icc = true, .alpha = true},
};

}  // namespace zekio
