// WebP reading through libwebp and its demuxer: lossy, lossless, alpha,
// animations composed on the canvas, and the ICCP/EXIF/XMP chunks.
#ifndef ZEK_IMAGEIO_CODECS_WEBP_WEBP_DECODE_H
#define ZEK_IMAGEIO_CODECS_WEBP_WEBP_DECODE_H

#include "codecs/webp/webp_format.h"

#endif  // ZEK_IMAGEIO_CODECS_WEBP_WEBP_DECODE_H
