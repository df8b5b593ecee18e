// OpenEXR: the format's facts and the descriptors the registries list.
#ifndef ZEK_IMAGEIO_CODECS_OPENEXR_EXR_FORMAT_H
#define ZEK_IMAGEIO_CODECS_OPENEXR_EXR_FORMAT_H

#include "common/codec.h"

namespace zekio {

extern const FormatDescriptor kOpenEXRFormat;
extern const DecoderDescriptor kOpenEXRDecoder;
extern const EncoderDescriptor kOpenEXREncoder;

}  // namespace zekio

#endif  // ZEK_IMAGEIO_CODECS_OPENEXR_EXR_FORMAT_H
