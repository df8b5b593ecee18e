// JPEG: the format's facts and the descriptors the registries list.
#ifndef ZEK_IMAGEIO_CODECS_JPEG_JPEG_FORMAT_H
#define ZEK_IMAGEIO_CODECS_JPEG_JPEG_FORMAT_H

#include "common/codec.h"

namespace zekio {

extern const FormatDescriptor kJPEGFormat;
extern const DecoderDescriptor kJPEGDecoder;
extern const EncoderDescriptor kJPEGEncoder;

}  // namespace zekio

#endif  // ZEK_IMAGEIO_CODECS_JPEG_JPEG_FORMAT_H
