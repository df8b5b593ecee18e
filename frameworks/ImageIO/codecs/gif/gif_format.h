// GIF: the format's facts and the descriptors the registries list.
#ifndef ZEK_IMAGEIO_CODECS_GIF_GIF_FORMAT_H
#define ZEK_IMAGEIO_CODECS_GIF_GIF_FORMAT_H

#include "common/codec.h"

namespace zekio {

extern const FormatDescriptor kGIFFormat;
extern const DecoderDescriptor kGIFDecoder;
extern const EncoderDescriptor kGIFEncoder;

}  // namespace zekio

#endif  // ZEK_IMAGEIO_CODECS_GIF_GIF_FORMAT_H
