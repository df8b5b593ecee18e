#include "codecs/netpbm/netpbm_format.h"

namespace zekio {

// One type for the whole family, as the platform lists it: the magic number
// tells PBM, PGM, PPM, PAM and PFM apart. No metadata, no orientation.
const FormatDescriptor kNetpbmFormat = {
    .uti = "public.pbm",
    .short_name = "pbm",
    .extensions = {"pnm", "pbm", "pgm", "ppm"},
    .sniff_priority = 95,
    .metadata = MetadataHome::None,
    .segmented_metadata = false,
    .stores_orientation = false,
    .many_images = false,
    .stores = {.sixteen_bit = true, .alpha = true},
};

}  // namespace zekio
