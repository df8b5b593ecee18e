// The writable formats, in ImageIO's order. WebP comes last: a deliberate
// extension, since the platform reads WebP but cannot write it.
#include "codecs/bmp/bmp_encode.h"
#include "codecs/gif/gif_encode.h"
#include "codecs/jpeg/jpeg_encode.h"
#include "codecs/png/png_encode.h"
#include "codecs/tiff/tiff_encode.h"
#include "codecs/webp/webp_encode.h"
#include "common/codec.h"

#include <cstring>

namespace zekio {
namespace {

const EncoderDescriptor* const kEncoders[] = {
    &kJPEGEncoder, &kPNGEncoder, &kGIFEncoder, &kTIFFEncoder, &kBMPEncoder, &kWebPEncoder,
};

}  // namespace

std::span<const EncoderDescriptor* const> AllEncoders() noexcept { return kEncoders; }

const EncoderDescriptor* EncoderForUTI(CFStringRef uti) noexcept {
  if (!uti || CFGetTypeID(uti) != CFStringGetTypeID()) return nullptr;
  char text[64];
  if (!CFStringGetCString(uti, text, sizeof text, kCFStringEncodingUTF8)) return nullptr;
  for (const EncoderDescriptor* e : kEncoders) {
    if (std::strcmp(e->uti, text) == 0) return e;
  }
  return nullptr;
}

}  // namespace zekio
