#include "codecs/tiff/tiff_format.h"

namespace zekio {

// exiv2 rewrites a TIFF keeping only its first directory, so the pages
// after the first are appended once the metadata is in.
const FormatDescriptor kTIFFFormat = {
    .uti = "public.tiff",
    .short_name = "tiff",
    .extensions = {"tif", "tiff"},
    .sniff_priority = 40,
    .metadata = MetadataHome::Rewritten,
    .segmented_metadata = false,
    .stores_orientation = true,
    .many_images = true,
    .stores = {.icc = true, .xmp = true, .sixteen_bit = true, .alpha = true},
};

}  // namespace zekio
