// Radiance RGBE (.hdr): the format's facts and the descriptor the reader
// registry lists.
#ifndef ZEK_IMAGEIO_CODECS_RADIANCE_RADIANCE_FORMAT_H
#define ZEK_IMAGEIO_CODECS_RADIANCE_RADIANCE_FORMAT_H

#include "common/codec.h"

namespace zekio {

extern const FormatDescriptor kRadianceFormat;
extern const DecoderDescriptor kRadianceDecoder;

}  // namespace zekio

#endif  // ZEK_IMAGEIO_CODECS_RADIANCE_RADIANCE_FORMAT_H
