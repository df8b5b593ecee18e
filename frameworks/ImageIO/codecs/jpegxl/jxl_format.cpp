#include "codecs/jpegxl/jxl_format.h"

namespace zekio {

// Exif and XMP travel in boxes of the container; the codestream stores the
// orientation, animation frames and their loop count.
const FormatDescriptor kJPEGXLFormat = {
    .uti = "public.jpeg-xl",
    .short_name = "jxl",
    .extensions = {"jxl"},
    .sniff_priority = 55,
    .metadata = MetadataHome::Embedded,
    .segmented_metadata = false,
    .stores_orientation = true,
    .many_images = true,
    .stores = {.icc = true, .xmp = true, .sixteen_bit = true, .alpha = true, .loop_count = true},
};

}  // namespace zekio
