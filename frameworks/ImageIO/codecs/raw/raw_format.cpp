/*
 * Builds the constant descriptors of the camera raw formats. One constexpr helper fills in the
 * traits they share, so each entry gives only its type identifier, short name and file extensions.
 * The raw decoder's macro pastes a format's name into k...Format to find its descriptor here, so
 * the constant names must match the names in that list.
 */
#include "codecs/raw/raw_format.h"

namespace zekio {
namespace {

// Sniffed before public.tiff (40): the TIFF-based raws pass TIFF's sniff too.
constexpr int kRawSniffPriority = 35;

// What every raw format shares: the metadata library reads its Exif, IPTC
// and XMP; one image; orientation stored in the file, never applied.
constexpr FormatDescriptor RawFormat(const char* uti, const char* short_name,
                                     std::array<const char*, 4> extensions) {
  // Extensions left out of the four slots are null pointers, so a reader of the array must expect
  // them. Members of stores that are not named keep their defaults.
  return {
      .uti = uti,
      .short_name = short_name,
      .extensions = extensions,
      .sniff_priority = kRawSniffPriority,
      .metadata = MetadataHome::Rewritten,
      .segmented_metadata = false,
      .stores_orientation = true,
      .many_images = false,
      .stores = {.xmp = true, .sixteen_bit = true},
  };
}

}  // namespace

// The arguments are all constants and the helper is constexpr, so these are set up before any
// run-time initialiser and can be pointed to from other descriptors.
const FormatDescriptor kDNGFormat = RawFormat("com.adobe.raw-image", "dng", {"dng"});
const FormatDescriptor kCR2Format = RawFormat("com.canon.cr2-raw-image", "cr2", {"cr2"});
const FormatDescriptor kCR3Format = RawFormat("com.canon.cr3-raw-image", "cr3", {"cr3"});
const FormatDescriptor kLeafFormat = RawFormat("com.leafamerica.raw-image", "mos", {"mos"});
const FormatDescriptor kHasselbladFormat = RawFormat("com.hasselblad.3fr-raw-image", "3fr", {"3fr"});
const FormatDescriptor kNEFFormat = RawFormat("com.nikon.raw-image", "nef", {"nef"});
const FormatDescriptor kNRWFormat = RawFormat("com.nikon.nrw-raw-image", "nrw", {"nrw"});
const FormatDescriptor kPEFFormat = RawFormat("com.pentax.raw-image", "pef", {"pef", "ptx"});
const FormatDescriptor kSRWFormat = RawFormat("com.samsung.raw-image", "srw", {"srw"});
const FormatDescriptor kSR2Format = RawFormat("com.sony.sr2-raw-image", "sr2", {"sr2"});
const FormatDescriptor kARWFormat = RawFormat("com.sony.arw-raw-image", "arw", {"arw"});
const FormatDescriptor kERFFormat = RawFormat("com.epson.raw-image", "erf", {"erf"});
// Three extensions share one type here, leaving one null slot; a fifth in any entry would not
// compile.
const FormatDescriptor kKodakRawFormat = RawFormat("com.kodak.raw-image", "dcr", {"dcr", "kdc", "k25"});
const FormatDescriptor kIIQFormat = RawFormat("com.phaseone.raw-image", "iiq", {"iiq"});
const FormatDescriptor kCRWFormat = RawFormat("com.canon.crw-raw-image", "crw", {"crw"});
const FormatDescriptor kRAFFormat = RawFormat("com.fuji.raw-image", "raf", {"raf"});
const FormatDescriptor kRW2Format = RawFormat("com.panasonic.rw2-raw-image", "rw2", {"rw2"});
const FormatDescriptor kRWLFormat = RawFormat("com.leica.rwl-raw-image", "rwl", {"rwl"});
const FormatDescriptor kMRWFormat = RawFormat("com.konicaminolta.raw-image", "mrw", {"mrw"});
const FormatDescriptor kORFFormat = RawFormat("com.olympus.raw-image", "orf", {"orf"});
// The platform reads no X3F; an identifier in the pattern of the others.
const FormatDescriptor kX3FFormat = RawFormat("com.sigma.x3f-raw-image", "x3f", {"x3f"});

}  // namespace zekio
