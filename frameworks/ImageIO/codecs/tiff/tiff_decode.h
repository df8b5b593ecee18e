// TIFF reading through libtiff: one image per IFD of the main chain, any
// compression libtiff decodes, strips or tiles, 8/16-bit, float, palette,
// grey, RGB(A), CMYK (delivered as RGB) and BigTIFF.
#ifndef ZEK_IMAGEIO_CODECS_TIFF_TIFF_DECODE_H
#define ZEK_IMAGEIO_CODECS_TIFF_TIFF_DECODE_H

#include "codecs/tiff/tiff_format.h"

#endif  // ZEK_IMAGEIO_CODECS_TIFF_TIFF_DECODE_H
