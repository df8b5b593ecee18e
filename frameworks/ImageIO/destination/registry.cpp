// The writable formats, in ImageIO's order. WebP and AVIF come last: a
// deliberate extension, since the platform reads them but cannot write
// them. Types whose library (or encoder) is missing give no destination.
#include "codecs/bmp/bmp_encode.h"
#include "codecs/gif/gif_encode.h"
#include "codecs/jpeg/jpeg_encode.h"
#include "codecs/openexr/exr_encode.h"
#include "codecs/png/png_encode.h"
#include "codecs/tiff/tiff_encode.h"
#include "codecs/webp/webp_encode.h"
#include "common/codec.h"

#include <cstring>

namespace zekio {
namespace {

const EncoderDescriptor* const kEncoders[] = {
    &kJPEGEncoder, &kPNGEncoder, &kGIFEncoder, &kTIFFEncoder, &kBMPEncoder, &kOpenEXREncoder, &kWebPEncoder,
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
    if (std::strcmp(e->uti, text) == 0) return Available(*e) ? e : nullptr;
  }
  return nullptr;
}

}  // namespace zekio
