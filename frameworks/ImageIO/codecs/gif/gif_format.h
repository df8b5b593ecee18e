// GIF: the format's facts and the descriptors the registries list.
#ifndef ZEK_IMAGEIO_CODECS_GIF_GIF_FORMAT_H
#define ZEK_IMAGEIO_CODECS_GIF_GIF_FORMAT_H

#include "common/codec.h"

namespace zekio {

extern const FormatDescriptor kGIFFormat;
extern const DecoderDescriptor kGIFDecoder;
extern const EncoderDescriptor kGIFEncoder;

namespace gif {
// The application extension holding an ICC profile in its sub-blocks:
// identifier and authentication code, 11 bytes, no terminator.
inline constexpr char kProfileApplication[] = "ICCRGBG1012";
}  // namespace gif

}  // namespace zekio

#endif  // ZEK_IMAGEIO_CODECS_GIF_GIF_FORMAT_H
