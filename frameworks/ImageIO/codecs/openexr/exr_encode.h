// OpenEXR writing: one scan-line part of half-float channels (R, G, B and A,
// or Y and A for grey images), ZIP-compressed, lossless at half precision.
// 8- and 16-bit images are taken as sRGB-encoded and written linear; float
// images as they are. Colour is premultiplied by alpha, as the format
// wants. {EXR} entries become header attributes (strings, integers, floats,
// pairs of numbers); the structural ones the writer sets itself are skipped.
#ifndef ZEK_IMAGEIO_CODECS_OPENEXR_EXR_ENCODE_H
#define ZEK_IMAGEIO_CODECS_OPENEXR_EXR_ENCODE_H

#include "common/codec.h"

namespace zekio {


}  // namespace zekio

#endif  // ZEK_IMAGEIO_CODECS_OPENEXR_EXR_ENCODE_H
