#include "codecs/jpeg2000/jp2_format.h"

namespace zekio {

// The encoder writes the Exif (uuid) and XMP (xml) boxes itself.
const FormatDescriptor kJPEG2000Format = {
    .uti = "public.jpeg-2000",
    .short_name = "jp2",
    .extensions = {"jp2", "j2k", "jpf"},
    .sniff_priority = 50,
    .metadata = MetadataHome::Embedded,
    .segmented_metadata = false,
    .stores_orientation = true,
    .many_images = false,
    .stores = {.icc = true, .xmp = true, .sixteen_bit = true, .alpha = true},
};

}  // namespace zekio
