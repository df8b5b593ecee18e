// Windows icons and cursors: the formats' facts and the descriptors the
// registries list. Both share one directory layout and one reader.
#ifndef ZEK_IMAGEIO_CODECS_ICO_ICO_FORMAT_H
#define ZEK_IMAGEIO_CODECS_ICO_ICO_FORMAT_H

#include "common/codec.h"

namespace zekio {

extern const FormatDescriptor kICOFormat;
extern const FormatDescriptor kCURFormat;
extern const DecoderDescriptor kICODecoder;
extern const DecoderDescriptor kCURDecoder;
extern const EncoderDescriptor kICOEncoder;

}  // namespace zekio

#endif  // ZEK_IMAGEIO_CODECS_ICO_ICO_FORMAT_H
