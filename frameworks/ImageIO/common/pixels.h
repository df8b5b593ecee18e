// Decoded pixels on their way into a CGImage, and back out of one. Every
// image our decoders make has one of the layouts below: 8 or 16 bits per
// component (16-bit samples in the machine's byte order), grey or RGB, alpha
// last and not premultiplied (kCGImageAlphaLast), or no alpha (RGB as 24 or
// 32 bits per pixel, the 32-bit form with kCGImageAlphaNoneSkipLast).
#ifndef ZEK_IMAGEIO_COMMON_PIXELS_H
#define ZEK_IMAGEIO_COMMON_PIXELS_H

#include <CoreGraphics/CoreGraphics.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zekio {

enum class PixelLayout : uint8_t {
  Grey8,
  GreyAlpha8,
  RGB8,
  RGBX8,  // 4 bytes per pixel, the fourth ignored
  RGBA8,
  Grey16,
  GreyAlpha16,
  RGB16,
  RGBA16,
};

struct LayoutInfo {
  uint8_t channels;  // stored components per pixel, padding included
  uint8_t bits;      // per component
  bool alpha;
  bool grey;
};
LayoutInfo InfoOf(PixelLayout layout) noexcept;
inline size_t BytesPerPixel(PixelLayout layout) noexcept {
  const LayoutInfo info = InfoOf(layout);
  return size_t{info.channels} * (info.bits / 8);
}

// A tightly packed pixel buffer that a decoder fills row by row.
struct PixelBuffer {
  uint32_t width = 0;
  uint32_t height = 0;
  PixelLayout layout = PixelLayout::RGB8;
  size_t stride = 0;
  std::vector<uint8_t> data;

  // False when the size overflows, breaks the pixel limit or memory runs out.
  bool Allocate(uint32_t w, uint32_t h, PixelLayout l) noexcept;
  uint8_t* row(uint32_t y) noexcept { return data.data() + stride * y; }
  const uint8_t* row(uint32_t y) const noexcept { return data.data() + stride * y; }
};

// True when w x h stays within the limits (and each side is at least 1).
bool PixelCountAllowed(uint64_t width, uint64_t height) noexcept;

// The image over the buffer's memory, which moves into the image without a
// copy. `space` is borrowed; nullptr chooses sRGB or device grey. A space
// whose component count does not fit the layout is replaced the same way.
// +1, or nullptr.
CGImageRef CreateImageFromPixels(PixelBuffer&& buffer, CGColorSpaceRef space) noexcept;

// A colour space from an ICC profile when it suits `layout` (+1), else the
// default for the layout (+1). `icc` may be null.
CGColorSpaceRef CreateColorSpaceForLayout(PixelLayout layout, CFDataRef icc) noexcept;

// The pixels of any image in one of our layouts: kept as they are when the
// image already has one, otherwise converted (premultiplied alpha undone,
// alpha-first and skip-first reordered, 16-bit big-endian swapped; other
// depths give false).
bool ReadImagePixels(CGImageRef image, PixelBuffer* out) noexcept;

// An image's own pixels, borrowed (valid while the image lives), when they
// are already in one of our layouts; false when they would need converting.
struct PixelView {
  const uint8_t* base = nullptr;
  size_t stride = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  PixelLayout layout = PixelLayout::RGB8;
};
bool BorrowImagePixels(CGImageRef image, PixelView* view) noexcept;

}  // namespace zekio

#endif  // ZEK_IMAGEIO_COMMON_PIXELS_H
