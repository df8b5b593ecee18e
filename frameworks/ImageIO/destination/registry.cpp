// The writer registry: the writable formats, in ImageIO's order. WebP and
// AVIF come last, as deliberate extensions: the platform reads them but
// cannot write them. Types whose library (or encoder) is missing give no
// destination.
#include "codecs/bmp/bmp_format.h"
#include "codecs/gif/gif_format.h"
#include "codecs/heif/heif_format.h"
#include "codecs/icns/icns_format.h"
#include "codecs/ico/ico_format.h"
#include "codecs/jpeg/jpeg_format.h"
#include "codecs/jpeg2000/jp2_format.h"
#include "codecs/netpbm/netpbm_format.h"
#include "codecs/openexr/exr_format.h"
#include "codecs/png/png_format.h"
#include "codecs/psd/psd_format.h"
#include "codecs/tga/tga_format.h"
#include "codecs/tiff/tiff_format.h"
#include "codecs/webp/webp_format.h"
#include "common/codec.h"

#include <cstring>

namespace zekio {
namespace {

const EncoderDescriptor* const kEncoders[] = {
    &kJPEGEncoder, &kPNGEncoder,  &kGIFEncoder, &kTIFFEncoder,    &kJPEG2000Encoder, &kHEICEncoder,
    &kHEICSEncoder, &kICOEncoder, &kBMPEncoder, &kICNSEncoder, &kPSDEncoder, &kTGAEncoder, &kOpenEXREncoder, &kNetpbmEncoder,
    &kWebPEncoder,  &kAVIFEncoder,
};

}  // namespace

std::span<const EncoderDescriptor* const> AllEncoders() noexcept { return kEncoders; }

bool Available(const EncoderDescriptor& descriptor) noexcept {
  return descriptor.available == nullptr || descriptor.available();
}

const EncoderDescriptor* EncoderForUTI(CFStringRef uti) noexcept {
  if (!uti || CFGetTypeID(uti) != CFStringGetTypeID()) return nullptr;
  char text[64];
  if (!CFStringGetCString(uti, text, sizeof text, kCFStringEncodingUTF8)) return nullptr;
  for (const EncoderDescriptor* e : kEncoders) {
    if (std::strcmp(e->format->uti, text) == 0) return Available(*e) ? e : nullptr;
  }
  return nullptr;
}

}  // namespace zekio
