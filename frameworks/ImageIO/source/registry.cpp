// The readable formats, in the platform's CopyTypeIdentifiers order, which is
// also the order in which the source sniffs them.
#include "common/codec.h"
#include "common/decoders.h"

#include <array>
#include <cstring>

namespace zekio {
namespace {

// HEIF-family files share one container; the platform lists public.avif
// before public.heic, and each of the four HEIF readers claims only its own
// main brands. OpenEXR comes after the Microsoft and Adobe types there.
const DecoderDescriptor* const kDecoderOrder[] = {
    &kJPEGDecoder,  &kPNGDecoder,  &kGIFDecoder,  &kTIFFDecoder,  &kJPEG2000Decoder, &kJPEGXLDecoder,
    &kAVIFDecoder,  &kAVISDecoder, &kHEIFDecoder, &kHEICSDecoder, &kBMPDecoder,      &kOpenEXRDecoder,
    &kWebPDecoder,
};
constexpr size_t kMaxDecoders = std::size(kDecoderOrder);

struct Registry {
  std::array<const DecoderDescriptor*, kMaxDecoders> present{};
  size_t count = 0;
};

const Registry& PresentDecoders() noexcept {
  static const Registry registry = [] {
    Registry r;
    for (const DecoderDescriptor* d : kDecoderOrder) {
      if (d != nullptr) r.present[r.count++] = d;
    }
    return r;
  }();
  return registry;
}

}  // namespace

std::span<const DecoderDescriptor* const> AllDecoders() noexcept {
  const Registry& r = PresentDecoders();
  return {r.present.data(), r.count};
}

const DecoderDescriptor* DecoderForUTI(CFStringRef uti) noexcept {
  if (uti == nullptr || CFGetTypeID(uti) != CFStringGetTypeID()) return nullptr;
  char text[128];
  if (!CFStringGetCString(uti, text, sizeof text, kCFStringEncodingUTF8)) return nullptr;
  for (const DecoderDescriptor* d : AllDecoders()) {
    if (std::strcmp(d->uti, text) == 0) return d;
  }
  return nullptr;
}

bool Available(const DecoderDescriptor& descriptor) noexcept {
  return descriptor.available == nullptr || descriptor.available();
}

}  // namespace zekio
