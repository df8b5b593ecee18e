// GIF reading through giflib: every frame composed onto the logical screen
// with its disposal and transparency, as a browser plays it; the ICC
// profile of the ICCRGBG1 application extension.
#ifndef ZEK_IMAGEIO_CODECS_GIF_GIF_DECODE_H
#define ZEK_IMAGEIO_CODECS_GIF_GIF_DECODE_H

#include "codecs/gif/gif_format.h"

#endif  // ZEK_IMAGEIO_CODECS_GIF_GIF_DECODE_H
