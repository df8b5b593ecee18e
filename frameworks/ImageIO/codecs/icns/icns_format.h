// Apple icon families: the format's facts and the descriptors the
// registries list.
#ifndef ZEK_IMAGEIO_CODECS_ICNS_ICNS_FORMAT_H
#define ZEK_IMAGEIO_CODECS_ICNS_ICNS_FORMAT_H

#include "common/codec.h"

namespace zekio {

extern const FormatDescriptor kICNSFormat;
extern const DecoderDescriptor kICNSDecoder;
extern const EncoderDescriptor kICNSEncoder;

// The squares the entry types name: 16, 32, 64, 128, 256, 512, 1024.
bool ICNSHoldsSize(uint32_t width, uint32_t height) noexcept;

}  // namespace zekio

#endif  // ZEK_IMAGEIO_CODECS_ICNS_ICNS_FORMAT_H
