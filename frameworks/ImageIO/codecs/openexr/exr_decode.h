// OpenEXR reading through OpenEXRCore (loaded on first use): scan-line and
// tiled parts (not deep ones), half, float and uint channels, RGB(A) or
// Y(A) or a single channel as grey. One image per part, in file order.
//
// Pixels: with ShouldAllowFloat, 32-bit float components in linear sRGB
// (or linear grey); otherwise 8 bits, each colour clamped to [0, 1] and
// sRGB-encoded, alpha clamped. Alpha, premultiplied in the file, comes out
// straight. Every header attribute is reported in {EXR} under its own name.
#ifndef ZEK_IMAGEIO_CODECS_OPENEXR_EXR_DECODE_H
#define ZEK_IMAGEIO_CODECS_OPENEXR_EXR_DECODE_H

#include "codecs/openexr/exr_format.h"

#endif  // ZEK_IMAGEIO_CODECS_OPENEXR_EXR_DECODE_H
