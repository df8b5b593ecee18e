// SGI image files: the format's facts and the descriptor the reader
// registry lists.
#ifndef ZEK_IMAGEIO_CODECS_SGI_SGI_FORMAT_H
#define ZEK_IMAGEIO_CODECS_SGI_SGI_FORMAT_H

#include "common/codec.h"

namespace zekio {

extern const FormatDescriptor kSGIFormat;
extern const DecoderDescriptor kSGIDecoder;

}  // namespace zekio

#endif  // ZEK_IMAGEIO_CODECS_SGI_SGI_FORMAT_H
