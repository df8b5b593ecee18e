// BMP: the format's facts and the descriptors the registries list.
#ifndef ZEK_IMAGEIO_CODECS_BMP_BMP_FORMAT_H
#define ZEK_IMAGEIO_CODECS_BMP_BMP_FORMAT_H

#include "common/codec.h"

namespace zekio {

extern const FormatDescriptor kBMPFormat;
extern const DecoderDescriptor kBMPDecoder;
extern const EncoderDescriptor kBMPEncoder;

// What reader and writer share of the file layout.
namespace bmp {
inline constexpr uint32_t kV5HeaderSize = 124;
// bV5CSType of a profile stored in the file (PROFILE_EMBEDDED).
inline constexpr uint32_t kEmbeddedProfile = 0x4D424544;  // 'MBED'
}  // namespace bmp

}  // namespace zekio

#endif  // ZEK_IMAGEIO_CODECS_BMP_BMP_FORMAT_H
