// Camera raw files through LibRaw (loaded on first use), one descriptor per
// type identifier the platform names. One image per file, at the sensor's
// output size, white-balanced as the camera saw it, in sRGB primaries and
// curve, 16 bits per component. Pixels are as the sensor lies: Orientation
// comes from the file (its metadata, or LibRaw's reading of it) and is never
// applied here, so a caller that honours it rotates exactly once.
//
// A file LibRaw cannot open (a format or camera it does not know) still has
// its type and one image whose properties the metadata library reads; that
// image's status is kCGImageStatusInvalidData and it has no pixels. So has a
// Phase One file that does not hold the sensor data it declares, which is
// not given to LibRaw at all (its Phase One reader loops on damaged ones);
// its size comes from our reading of the Phase One directory.
//
// Thumbnails: a request for N px or less uses the file's embedded preview
// when its long side reaches N, else a half-size decode when that is still
// at least N, else a full decode.
#ifndef ZEK_IMAGEIO_CODECS_RAW_RAW_DECODE_H
#define ZEK_IMAGEIO_CODECS_RAW_RAW_DECODE_H

#include "codecs/raw/raw_format.h"  // declares the raw descriptors

#endif  // ZEK_IMAGEIO_CODECS_RAW_RAW_DECODE_H
