#include "codecs/png/png_format.h"

namespace zekio {

// The encoder writes the Exif block (eXIf) itself; readers of PNG ignore an
// orientation, so pixels are written upright.
const FormatDescriptor kPNGFormat = {
    .uti = "public.png",
    .short_name = "png",
    .extensions = {"png"},
    .sniff_priority = 20,
    .metadata = MetadataHome::Embedded,
    .segmented_metadata = false,
    .stores_orientation = false,
    .many_images = true,  // as an animation (APNG)
    .stores = {.icc = true, .xmp = true, .sixteen_bit = true, .alpha = true, .loop_count = true},
};

}  // namespace zekio
