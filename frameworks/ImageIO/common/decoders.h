// The decoder descriptors of every readable format. Each codec defines its
// own in codecs/<format>/ (include this header there, so the definition has
// external linkage and the declared attributes). They are declared weak: a
// codec that is not built yet reads as a null address and the registry skips
// it, so the library always links.
#ifndef ZEK_IMAGEIO_COMMON_DECODERS_H
#define ZEK_IMAGEIO_COMMON_DECODERS_H

#include "common/codec.h"

#define ZEKIO_DECODER(name) extern const DecoderDescriptor name __attribute__((weak, visibility("hidden")));

namespace zekio {

ZEKIO_DECODER(kJPEGDecoder)
ZEKIO_DECODER(kPNGDecoder)
ZEKIO_DECODER(kGIFDecoder)
ZEKIO_DECODER(kTIFFDecoder)
ZEKIO_DECODER(kJPEG2000Decoder)
ZEKIO_DECODER(kJPEGXLDecoder)
ZEKIO_DECODER(kAVIFDecoder)
ZEKIO_DECODER(kAVISDecoder)
ZEKIO_DECODER(kHEIFDecoder)
ZEKIO_DECODER(kHEICSDecoder)
ZEKIO_DECODER(kBMPDecoder)
ZEKIO_DECODER(kWebPDecoder)
ZEKIO_DECODER(kOpenEXRDecoder)

}  // namespace zekio

#undef ZEKIO_DECODER

#endif  // ZEK_IMAGEIO_COMMON_DECODERS_H
