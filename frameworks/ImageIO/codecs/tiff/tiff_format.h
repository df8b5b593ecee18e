// TIFF: the format's facts and the descriptors the registries list.
#ifndef ZEK_IMAGEIO_CODECS_TIFF_TIFF_FORMAT_H
#define ZEK_IMAGEIO_CODECS_TIFF_TIFF_FORMAT_H

#include "common/codec.h"

namespace zekio {

extern const FormatDescriptor kTIFFFormat;
extern const DecoderDescriptor kTIFFDecoder;
extern const EncoderDescriptor kTIFFEncoder;

}  // namespace zekio

#endif  // ZEK_IMAGEIO_CODECS_TIFF_TIFF_FORMAT_H
