// Reading grey, grey+alpha, RGB and RGBA TIFF pages straight from their
// strips or tiles, sample for sample. libtiff's RGBA reader premultiplies
// alpha into 8 bits, and undoing that loses levels on semi-transparent
// pixels; here unassociated alpha stays exactly as stored and associated
// alpha is undone once, at the file's own precision.
#ifndef ZEK_IMAGEIO_CODECS_TIFF_TIFF_DIRECT_H
#define ZEK_IMAGEIO_CODECS_TIFF_TIFF_DIRECT_H

#include "codecs/shared/decode_support.h"

#include <tiffio.h>

#include <cstdint>

namespace zekio::tiff {

// How one page stores its samples, as far as the direct reader cares.
struct SampleLayout {
  uint32_t width = 0;
  uint32_t height = 0;
  uint16_t bits = 8;           // per sample: 8 or 16 (unsigned), 32 or 64 (float)
  bool is_float = false;
  uint16_t samples = 1;        // per pixel, extra samples included
  uint8_t colour_samples = 1;  // 1 (grey) or 3 (RGB)
  bool alpha = false;          // the first extra sample is alpha
  bool associated = false;     // and it is premultiplied into the colour
  bool min_is_white = false;   // grey where 0 is white
  bool planar = false;         // one plane per sample instead of interleaved
  bool tiled = false;
};

// True when ReadDirect handles this layout.
bool CanReadDirect(const SampleLayout& layout) noexcept;

// Decodes the current directory of `tif` into `out`: 16-bit output when the
// samples are wider than 8 bits and `wide` is set, 8-bit otherwise;
// `factor` > 1 reduces it by that as each row of strips or tiles arrives (a
// thumbnail). Strips or tiles that fail to decode stay zero (a damaged or
// truncated file keeps what it has); false when none decodes or a size is
// refused.
bool ReadDirect(TIFF* tif, const SampleLayout& layout, bool wide, uint32_t factor, codecs::Raster* out) noexcept;

}  // namespace zekio::tiff

#endif  // ZEK_IMAGEIO_CODECS_TIFF_TIFF_DIRECT_H
