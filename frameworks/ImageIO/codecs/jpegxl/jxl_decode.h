// JPEG XL reading through libjxl (loaded on first use), bare codestreams
// and the box container. One image per displayed frame (frames composited
// as the file asks); an animation's frames carry DelayTime (seconds) and
// the container LoopCount (0: forever). Pixels are as coded: the
// codestream's orientation is reported as Orientation, not applied. The
// Exif and XMP boxes (Brotli-compressed ones too) are read like any other
// Exif and XMP, into the first image's properties.
#ifndef ZEK_IMAGEIO_CODECS_JPEGXL_JXL_DECODE_H
#define ZEK_IMAGEIO_CODECS_JPEGXL_JXL_DECODE_H

#include "codecs/jpegxl/jxl_format.h"

#endif  // ZEK_IMAGEIO_CODECS_JPEGXL_JXL_DECODE_H
