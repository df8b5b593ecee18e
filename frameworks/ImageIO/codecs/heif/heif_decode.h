// HEIF-family reading through libheif (loaded on first use): HEIC and other
// HEIF brands as public.heic, AVIF as public.avif, image sequences as
// public.heics and public.avis. One image per top-level item, in file
// order; the primary one says PrimaryImage. libheif 1.15 reads no tracks:
// a sequence gives its still images only (none when it has none).
//
// Orientation: pixels and PixelWidth/PixelHeight are as coded (irot, imir
// and clap are not applied), and Orientation comes from the image's Exif
// (or XMP) as stored, so a caller that honours Orientation rotates exactly
// once. A file that rotates only through irot, with no metadata orientation,
// shows as coded.
#ifndef ZEK_IMAGEIO_CODECS_HEIF_HEIF_DECODE_H
#define ZEK_IMAGEIO_CODECS_HEIF_HEIF_DECODE_H

#include "codecs/heif/heif_format.h"

#endif  // ZEK_IMAGEIO_CODECS_HEIF_HEIF_DECODE_H
