#include "codecs/heif/heif_format.h"

namespace zekio {

// AVIF files share the HEIF container; listed (and sniffed) before
// public.heic, and only AVIF brands are claimed.
const FormatDescriptor kAVIFFormat = {
    .uti = "public.avif",
    .short_name = "avif",
    .extensions = {"avif"},
    .sniff_priority = 60,
    .metadata = MetadataHome::Embedded,
    .segmented_metadata = false,
    .stores_orientation = true,
    .many_images = true,
    .stores = {.icc = true, .xmp = true, .sixteen_bit = true, .alpha = true},
};

// An AVIF image sequence: the avis brand (or msf1 with AV1 items).
const FormatDescriptor kAVISFormat = {
    .uti = "public.avis",
    .short_name = "avis",
    .extensions = {"avis"},
    .sniff_priority = 65,
    .metadata = MetadataHome::Embedded,
    .segmented_metadata = false,
    .stores_orientation = true,
    .many_images = true,
    .stores = {.icc = true, .xmp = true, .sixteen_bit = true, .alpha = true},
};

// Exif and XMP are items of the container, which an encoder writes
// itself; orientation is stored (irot/imir, and in the Exif).
const FormatDescriptor kHEIFFormat = {
    .uti = "public.heic",
    .short_name = "heic",
    .extensions = {"heic", "heif", "hif"},
    .sniff_priority = 70,
    .metadata = MetadataHome::Embedded,
    .segmented_metadata = false,
    .stores_orientation = true,
    .many_images = true,
    .stores = {.icc = true, .xmp = true, .sixteen_bit = true, .alpha = true},
};

// An HEVC image sequence: the hevc/hevx brands (or msf1 with HEVC items).
const FormatDescriptor kHEICSFormat = {
    .uti = "public.heics",
    .short_name = "heics",
    .extensions = {"heics", "heifs"},
    .sniff_priority = 75,
    .metadata = MetadataHome::Embedded,
    .segmented_metadata = false,
    .stores_orientation = true,
    .many_images = true,
    .stores = {.icc = true, .xmp = true, .sixteen_bit = true, .alpha = true},
};

}  // namespace zekio
