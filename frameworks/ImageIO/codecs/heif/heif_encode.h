// HEIF-family writing through libheif (loaded on first use) and the
// encoders Debian builds it with: HEIC (HEVC, x265), and AVIF (AV1, aom)
// as our extra. A type whose encoder libheif lacks here gives no
// destination and is not in CopyTypeIdentifiers: the list says at run time
// which encoders exist.
//
// 8-bit RGB(A); quality 0..1 maps to the encoder's 0..100 (default 0.75),
// 1.0 is lossless; alpha is kept; the image's ICC profile, Exif (which
// carries Orientation: the pixels are stored as given, as the reader shows
// them) and XMP are written with it. several images are stored
// as an image collection (the first primary): libheif 1.15 writes no
// tracks, so public.heics reads back as public.heic.
#ifndef ZEK_IMAGEIO_CODECS_HEIF_HEIF_ENCODE_H
#define ZEK_IMAGEIO_CODECS_HEIF_HEIF_ENCODE_H

#include "codecs/heif/heif_format.h"  // declares kHEICEncoder, kHEICSEncoder and kAVIFEncoder

#endif  // ZEK_IMAGEIO_CODECS_HEIF_HEIF_ENCODE_H
