// BMP reading with our own parser: OS/2 and Windows headers up to V5,
// 1/4/8-bit palettes, RLE4/RLE8, 16/32-bit bit fields with alpha, 24-bit,
// top-down rows, and the V5 embedded ICC profile. Every size a header
// claims is checked against the bytes that are there.
#ifndef ZEK_IMAGEIO_CODECS_BMP_BMP_DECODE_H
#define ZEK_IMAGEIO_CODECS_BMP_BMP_DECODE_H

#include "codecs/bmp/bmp_format.h"

#endif  // ZEK_IMAGEIO_CODECS_BMP_BMP_DECODE_H
