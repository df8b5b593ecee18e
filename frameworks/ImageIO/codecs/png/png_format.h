// PNG: the format's facts and the descriptors the registries list.
#ifndef ZEK_IMAGEIO_CODECS_PNG_PNG_FORMAT_H
#define ZEK_IMAGEIO_CODECS_PNG_PNG_FORMAT_H

#include "common/codec.h"

namespace zekio {

extern const FormatDescriptor kPNGFormat;
extern const DecoderDescriptor kPNGDecoder;
extern const EncoderDescriptor kPNGEncoder;

}  // namespace zekio

#endif  // ZEK_IMAGEIO_CODECS_PNG_PNG_FORMAT_H
