// PCX: the format's facts and the descriptor the reader registry lists.
#ifndef ZEK_IMAGEIO_CODECS_PCX_PCX_FORMAT_H
#define ZEK_IMAGEIO_CODECS_PCX_PCX_FORMAT_H

#include "common/codec.h"

namespace zekio {

extern const FormatDescriptor kPCXFormat;
extern const DecoderDescriptor kPCXDecoder;

}  // namespace zekio

#endif  // ZEK_IMAGEIO_CODECS_PCX_PCX_FORMAT_H
