// AVIF and AVIS and HEIF and HEICS: the format's facts and the descriptors the registries list.
#ifndef ZEK_IMAGEIO_CODECS_HEIF_HEIF_FORMAT_H
#define ZEK_IMAGEIO_CODECS_HEIF_HEIF_FORMAT_H

#include "common/codec.h"

namespace zekio {

extern const FormatDescriptor kAVIFFormat;
extern const DecoderDescriptor kAVIFDecoder;
extern const FormatDescriptor kAVISFormat;
extern const DecoderDescriptor kAVISDecoder;
extern const FormatDescriptor kHEIFFormat;
extern const DecoderDescriptor kHEIFDecoder;
extern const FormatDescriptor kHEICSFormat;
extern const DecoderDescriptor kHEICSDecoder;
// Writers (heif_encode.cpp): HEIC and HEICS with HEVC, AVIF with AV1.
extern const EncoderDescriptor kHEICEncoder;
extern const EncoderDescriptor kHEICSEncoder;
extern const EncoderDescriptor kAVIFEncoder;

}  // namespace zekio

#endif  // ZEK_IMAGEIO_CODECS_HEIF_HEIF_FORMAT_H
