// Targa: the format's facts and the descriptors the registries list.
#ifndef ZEK_IMAGEIO_CODECS_TGA_TGA_FORMAT_H
#define ZEK_IMAGEIO_CODECS_TGA_TGA_FORMAT_H

#include "common/codec.h"

namespace zekio {

extern const FormatDescriptor kTGAFormat;
extern const DecoderDescriptor kTGADecoder;
extern const EncoderDescriptor kTGAEncoder;

}  // namespace zekio

#endif  // ZEK_IMAGEIO_CODECS_TGA_TGA_FORMAT_H
