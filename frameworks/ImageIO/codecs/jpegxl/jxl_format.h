// JPEGXL: the format's facts and the descriptors the registries list.
#ifndef ZEK_IMAGEIO_CODECS_JPEGXL_JXL_FORMAT_H
#define ZEK_IMAGEIO_CODECS_JPEGXL_JXL_FORMAT_H

#include "common/codec.h"

namespace zekio {

extern const FormatDescriptor kJPEGXLFormat;
extern const DecoderDescriptor kJPEGXLDecoder;

}  // namespace zekio

#endif  // ZEK_IMAGEIO_CODECS_JPEGXL_JXL_FORMAT_H
