// The reader registry: the readable formats, in the platform's
// CopyTypeIdentifiers order. A new readable format is a folder under codecs/
// and one row here; sniffing follows each format's sniff_priority.
#include "codecs/bmp/bmp_format.h"
#include "codecs/gif/gif_format.h"
#include "codecs/heif/heif_format.h"
#include "codecs/icns/icns_format.h"
#include "codecs/ico/ico_format.h"
#include "codecs/jpeg/jpeg_format.h"
#include "codecs/jpeg2000/jp2_format.h"
#include "codecs/jpegxl/jxl_format.h"
#include "codecs/netpbm/netpbm_format.h"
#include "codecs/openexr/exr_format.h"
#include "codecs/pcx/pcx_format.h"
#include "codecs/png/png_format.h"
#include "codecs/psd/psd_format.h"
#include "codecs/radiance/radiance_format.h"
#include "codecs/raw/raw_format.h"
#include "codecs/sgi/sgi_format.h"
#include "codecs/tga/tga_format.h"
#include "codecs/tiff/tiff_format.h"
#include "codecs/webp/webp_format.h"
#include "common/codec.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>

namespace zekio {
namespace {

// HEIF-family files share one container; the platform lists public.avif
// before public.heic, and each of the four HEIF readers claims only its own
// main brands. OpenEXR comes after the Microsoft and Adobe types there. The
// camera raw types sit where the platform lists them: most right after GIF,
// CRW to Phase One's IIQ after the HEIF types.
const DecoderDescriptor* const kDecoders[] = {
    &kJPEGDecoder,     &kPNGDecoder,      &kGIFDecoder,   &kDNGDecoder,      &kCR2Decoder,       &kCR3Decoder,
    &kLeafDecoder,     &kHasselbladDecoder, &kNEFDecoder, &kNRWDecoder,      &kPEFDecoder,       &kSRWDecoder,
    &kSR2Decoder,      &kARWDecoder,      &kERFDecoder,   &kKodakRawDecoder, &kTIFFDecoder,      &kJPEG2000Decoder,
    &kJPEGXLDecoder,   &kAVIFDecoder,     &kAVISDecoder,  &kHEIFDecoder,     &kHEICSDecoder,     &kCRWDecoder,
    &kRAFDecoder,      &kRW2Decoder,      &kRWLDecoder,   &kMRWDecoder,      &kORFDecoder,       &kIIQDecoder,
    &kX3FDecoder,      &kICODecoder,      &kBMPDecoder,   &kICNSDecoder,     &kPSDDecoder,      &kCURDecoder,       &kTGADecoder,
    &kOpenEXRDecoder,  &kWebPDecoder,     &kSGIDecoder,   &kRadianceDecoder, &kNetpbmDecoder,    &kPCXDecoder,
};

using SniffingOrder = std::array<const DecoderDescriptor*, std::size(kDecoders)>;

SniffingOrder SortBySniffPriority() noexcept {
  SniffingOrder order;
  std::copy(std::begin(kDecoders), std::end(kDecoders), order.begin());
  std::stable_sort(order.begin(), order.end(), [](const DecoderDescriptor* a, const DecoderDescriptor* b) {
    return a->format->sniff_priority < b->format->sniff_priority;
  });
  return order;
}

}  // namespace

std::span<const DecoderDescriptor* const> AllDecoders() noexcept { return kDecoders; }

std::span<const DecoderDescriptor* const> DecodersInSniffingOrder() noexcept {
  static const SniffingOrder order = SortBySniffPriority();
  return order;
}

const DecoderDescriptor* DecoderForUTI(CFStringRef uti) noexcept {
  if (uti == nullptr || CFGetTypeID(uti) != CFStringGetTypeID()) return nullptr;
  char text[128];
  if (!CFStringGetCString(uti, text, sizeof text, kCFStringEncodingUTF8)) return nullptr;
  for (const DecoderDescriptor* d : kDecoders) {
    if (std::strcmp(d->format->uti, text) == 0) return d;
  }
  return nullptr;
}

bool Available(const DecoderDescriptor& descriptor) noexcept {
  return descriptor.available == nullptr || descriptor.available();
}

}  // namespace zekio
