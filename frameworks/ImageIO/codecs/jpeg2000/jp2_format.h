// JPEG2000: the format's facts and the descriptors the registries list.
#ifndef ZEK_IMAGEIO_CODECS_JPEG2000_JP2_FORMAT_H
#define ZEK_IMAGEIO_CODECS_JPEG2000_JP2_FORMAT_H

#include "common/codec.h"

namespace zekio {

extern const FormatDescriptor kJPEG2000Format;
extern const DecoderDescriptor kJPEG2000Decoder;
extern const EncoderDescriptor kJPEG2000Encoder;  // jp2_encode.cpp

}  // namespace zekio

#endif  // ZEK_IMAGEIO_CODECS_JPEG2000_JP2_FORMAT_H
