#include "codecs/gif/gif_format.h"

namespace zekio {

// No home for Exif, IPTC or XMP; frames with a loop count (NETSCAPE block),
// one transparent palette entry, and an ICC profile (ICCRGBG1 block).
const FormatDescriptor kGIFFormat = {
    .uti = "com.compuserve.gif",
    .short_name = "gif",
    .extensions = {"gif"},
    .sniff_priority = 30,
    .metadata = MetadataHome::None,
    .segmented_metadata = false,
    .stores_orientation = false,
    .many_images = true,
    .stores = {.icc = true, .alpha = true, .loop_count = true},
};

}  // namespace zekio
