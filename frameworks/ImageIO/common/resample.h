// Pixel geometry shared by the reading and writing sides: scaling and the
// eight Exif orientations. Inputs are borrowed; results are +1 references
// (nullptr on failure, including a null input). The results keep the input's
// colour space, bits per component and alpha kind where they are one of the
// layouts our decoders produce (8 or 16 bits, grey or RGB, with or without
// alpha); other layouts are drawn into 8-bit RGBA first.
#ifndef ZEK_IMAGEIO_COMMON_RESAMPLE_H
#define ZEK_IMAGEIO_COMMON_RESAMPLE_H

#include <CoreGraphics/CoreGraphics.h>

#include <cstddef>
#include <cstdint>

namespace zekio {

// A copy of `image` at `width` x `height` (both at least 1). Downscaling
// averages the covered area (box filter over exact pixel coverage, separable),
// upscaling interpolates linearly. Alpha is weighted so transparent pixels do
// not darken their neighbours.
CGImageRef CreateResampledImage(CGImageRef image, size_t width, size_t height) noexcept;

// `image` turned upright for Exif orientation 1..8 (5..8 swap width and
// height). Orientation 1 or an invalid code returns `image` retained.
CGImageRef CreateOrientedImage(CGImageRef image, int exif_orientation) noexcept;

// The size of a thumbnail whose longer side is at most `max_side`: the longer
// edge becomes `max_side`, the other rounds half to even, at least 1; never an
// upscale (max_side 0 or >= the longer edge keeps the size).
struct PixelSize {
  uint32_t width = 0;
  uint32_t height = 0;
};
PixelSize FitWithin(PixelSize size, uint32_t max_side) noexcept;

}  // namespace zekio

#endif  // ZEK_IMAGEIO_COMMON_RESAMPLE_H
