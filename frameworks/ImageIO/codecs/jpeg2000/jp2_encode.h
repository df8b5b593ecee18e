// JPEG 2000 writing: openjpeg (loaded on first use) codes the codestream;
// the JP2 boxes around it are ours: signature, ftyp, the header (ihdr, colr
// with the image's ICC profile or the sRGB / grey enumeration, cdef for
// alpha, res with the capture resolution from DPIWidth/DPIHeight), the
// uuid Exif box (which carries Orientation), the XMP packet, then jp2c.
// XMP goes into its uuid box rather than an xml box: that is where the
// readers of JP2 metadata (exiv2 and with it our reader, exiftool's XMP
// group) look for it.
//
// Quality 1.0 is lossless (reversible 5/3 wavelet); below it the 9/7
// wavelet at a compression ratio of 1.5 x 2^(8 (1 - quality)): about 6:1 at
// the default 0.75, about 380:1 at 0.
#ifndef ZEK_IMAGEIO_CODECS_JPEG2000_JP2_ENCODE_H
#define ZEK_IMAGEIO_CODECS_JPEG2000_JP2_ENCODE_H

#include "codecs/jpeg2000/jp2_format.h"  // declares kJPEG2000Encoder

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace zekio::jp2 {

// What goes into the boxes besides the codestream.
struct BoxContents {
  uint32_t width = 0, height = 0;
  uint16_t components = 3;
  uint8_t bits = 8;
  bool grey = false, alpha = false;
  std::vector<uint8_t> icc;     // colr method 2 when not empty
  double dpi_x = 0, dpi_y = 0;  // res/resc when both are > 0
  std::vector<uint8_t> exif;    // TIFF structure
  std::string xmp;
};

// The whole JP2 file around `codestream`.
std::vector<uint8_t> WrapCodestream(const BoxContents& boxes, std::span<const uint8_t> codestream);

}  // namespace zekio::jp2

#endif  // ZEK_IMAGEIO_CODECS_JPEG2000_JP2_ENCODE_H
