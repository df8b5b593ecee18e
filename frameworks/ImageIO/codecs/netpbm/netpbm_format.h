// Netpbm (PBM, PGM, PPM, PAM) and PFM: the format's facts and descriptors.
#ifndef ZEK_IMAGEIO_CODECS_NETPBM_NETPBM_FORMAT_H
#define ZEK_IMAGEIO_CODECS_NETPBM_NETPBM_FORMAT_H

#include "common/codec.h"

namespace zekio {

extern const FormatDescriptor kNetpbmFormat;
extern const DecoderDescriptor kNetpbmDecoder;
extern const EncoderDescriptor kNetpbmEncoder;

}  // namespace zekio

#endif  // ZEK_IMAGEIO_CODECS_NETPBM_NETPBM_FORMAT_H
