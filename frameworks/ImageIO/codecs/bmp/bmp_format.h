// BMP: the format's facts and the descriptors the registries list.
#ifndef ZEK_IMAGEIO_CODECS_BMP_BMP_FORMAT_H
#define ZEK_IMAGEIO_CODECS_BMP_BMP_FORMAT_H

#include "common/codec.h"

namespace zekio {

extern const FormatDescriptor kBMPFormat;
extern const DecoderDescriptor kBMPDecoder;
extern const EncoderDescriptor kBMPEncoder;

}  // namespace zekio

#endif  // ZEK_IMAGEIO_CODECS_BMP_BMP_FORMAT_H
