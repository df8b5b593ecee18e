// WebP: the format's facts and the descriptors the registries list.
#ifndef ZEK_IMAGEIO_CODECS_WEBP_WEBP_FORMAT_H
#define ZEK_IMAGEIO_CODECS_WEBP_WEBP_FORMAT_H

#include "common/codec.h"

namespace zekio {

extern const FormatDescriptor kWebPFormat;
extern const DecoderDescriptor kWebPDecoder;
extern const EncoderDescriptor kWebPEncoder;

}  // namespace zekio

#endif  // ZEK_IMAGEIO_CODECS_WEBP_WEBP_FORMAT_H
