// JPEG 2000 reading through openjpeg (loaded on first use): JP2 files and
// bare codestreams, grey, grey+alpha, RGB(A) and sYCC, 1 to 16 bits per
// component; small requests decode at a reduced resolution level. Exif, IPTC
// and XMP come from the metadata layer, which reads JP2 boxes itself.
#ifndef ZEK_IMAGEIO_CODECS_JPEG2000_JP2_DECODE_H
#define ZEK_IMAGEIO_CODECS_JPEG2000_JP2_DECODE_H

#include "codecs/jpeg2000/jp2_format.h"

#endif  // ZEK_IMAGEIO_CODECS_JPEG2000_JP2_DECODE_H
