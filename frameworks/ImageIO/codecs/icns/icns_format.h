// Apple icon families: the format's facts and the descriptors the
// registries list.
#ifndef ZEK_IMAGEIO_CODECS_ICNS_ICNS_FORMAT_H
#define ZEK_IMAGEIO_CODECS_ICNS_ICNS_FORMAT_H

#include "common/codec.h"

namespace zekio {

extern const FormatDescriptor kICNSFormat;
extern const DecoderDescriptor kICNSDecoder;

}  // namespace zekio

#endif  // ZEK_IMAGEIO_CODECS_ICNS_ICNS_FORMAT_H
