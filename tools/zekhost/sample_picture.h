// The demo's own photograph-like picture: a landscape at sunset with
// gradients (sky, haze), shapes (sun, ridges, a house) and texture (clouds,
// ripples, grass), rendered in code so the project needs no sample file.
#ifndef ZEKHOST_SAMPLE_PICTURE_H
#define ZEKHOST_SAMPLE_PICTURE_H

#include <CoreGraphics/CoreGraphics.h>

#include <cstdint>
#include <vector>

namespace zekhost {

// Interleaved 8-bit RGB, rows top to bottom, width * 3 bytes each.
std::vector<uint8_t> RenderSamplePixels(int width, int height);

// The picture as a new CGImage (a +1 reference), or nullptr when CoreGraphics
// cannot make it.
CGImageRef CreateSamplePicture(int width, int height);

}  // namespace zekhost

#endif
