// Photoshop documents (PSD and large-document PSB): the format's facts and
// the descriptors the registries list.
#ifndef ZEK_IMAGEIO_CODECS_PSD_PSD_FORMAT_H
#define ZEK_IMAGEIO_CODECS_PSD_PSD_FORMAT_H

#include "common/codec.h"

namespace zekio {

extern const FormatDescriptor kPSDFormat;
extern const DecoderDescriptor kPSDDecoder;
extern const EncoderDescriptor kPSDEncoder;

}  // namespace zekio

#endif  // ZEK_IMAGEIO_CODECS_PSD_PSD_FORMAT_H
