// Pixel buffers to CGImages without a copy, and any CGImage back to one of
// our layouts.
#include "common/pixels.h"

#include "common/codec.h"

#include <CoreGraphics/ZEKCGPrivate.h>
#include <ZEK/CFRef.h>

#include <cstring>
#include <limits>
#include <new>

namespace zekio {
namespace {

// Channels, bits per component, alpha, grey. InfoOf indexes this table by the numeric value of
// PixelLayout, so the rows must stay in the order of the enumerators.
constexpr LayoutInfo kLayouts[] = {
    {1, 8, false, true},  {2, 8, true, true},  {3, 8, false, false},
    {4, 8, false, false}, {4, 8, true, false}, {1, 16, false, true},
    {2, 16, true, true},  {3, 16, false, false}, {4, 16, true, false},
};

// Runs when the data provider lets go of its bytes. `info` is the heap vector that
// CreateImageFromPixels handed over, and deleting it frees the pixels.
void ReleasePixelVector(void* info, const void*, size_t) { delete static_cast<std::vector<uint8_t>*>(info); }

struct ColorSpaceTraits {
  static void Retain(CGColorSpaceRef s) noexcept { CGColorSpaceRetain(s); }
  static void Release(CGColorSpaceRef s) noexcept { CGColorSpaceRelease(s); }
};
using ColorSpaceRef = zek::Ref<CGColorSpaceRef, ColorSpaceTraits>;

// Returns a reference the caller must release. Colour falls back to device RGB when the named sRGB
// space cannot be made.
CGColorSpaceRef CreateDefaultSpace(bool grey) noexcept {
  if (grey) return CGColorSpaceCreateDeviceGray();
  CGColorSpaceRef srgb = CGColorSpaceCreateWithName(kCGColorSpaceSRGB);
  return srgb != nullptr ? srgb : CGColorSpaceCreateDeviceRGB();
}

// Adding half of alpha rounds to the nearest value: 64 at alpha 128 gives (16320 + 64) / 128 =
// 128. A value above its alpha would pass 255 and is clamped: 200 at alpha 100 gives 510, so 255.
// Alpha 0 gives 0, which also avoids the division by zero.
uint8_t Unpremultiply8(uint8_t value, uint8_t alpha) noexcept {
  if (alpha == 0) return 0;
  const unsigned v = (unsigned{value} * 255u + alpha / 2u) / alpha;
  return static_cast<uint8_t>(v > 255u ? 255u : v);
}

// The same rounding and clamping on the 16-bit scale: 16384 at alpha 32768 gives 32768.
uint16_t Unpremultiply16(uint16_t value, uint16_t alpha) noexcept {
  if (alpha == 0) return 0;
  const uint64_t v = (uint64_t{value} * 65535u + alpha / 2u) / alpha;
  return static_cast<uint16_t>(v > 65535u ? 65535u : v);
}

}  // namespace

LayoutInfo InfoOf(PixelLayout layout) noexcept { return kLayouts[static_cast<size_t>(layout)]; }

bool PixelCountAllowed(uint64_t width, uint64_t height) noexcept {
  const Limits& limits = DefaultLimits();
  if (width == 0 || height == 0) return false;
  // Must come before the product below, since it is what keeps that product small. With the
  // default limits 65536 x 4096 is exactly 2^28 pixels and passes, while 65536 x 4097 does not.
  if (width > limits.max_dimension || height > limits.max_dimension) return false;
  return width * height <= limits.max_pixels_per_image;  // both < 2^17: no overflow
}

// Makes a zero-filled buffer with no padding between rows. The size is checked before any memory
// is requested, and the fields are set only after the allocation worked, so on failure width,
// height, layout and stride keep their old values.
bool PixelBuffer::Allocate(uint32_t w, uint32_t h, PixelLayout l) noexcept {
  if (!PixelCountAllowed(w, h)) return false;
  const size_t row_bytes = size_t{w} * BytesPerPixel(l);
  try {
    data.assign(row_bytes * h, 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  width = w;
  height = h;
  layout = l;
  stride = row_bytes;
  return true;
}

// Returns a reference the caller must release. A profile is used only if its colour model suits
// the layout; a CMYK profile on RGB pixels, for example, is dropped for the default space, as is
// one that cannot be read.
CGColorSpaceRef CreateColorSpaceForLayout(PixelLayout layout, CFDataRef icc) noexcept {
  const bool grey = InfoOf(layout).grey;
  if (icc != nullptr) {
    CGColorSpaceRef space = CGColorSpaceCreateWithICCData(icc);
    if (space != nullptr) {
      const CGColorSpaceModel want = grey ? kCGColorSpaceModelMonochrome : kCGColorSpaceModelRGB;
      if (CGColorSpaceGetModel(space) == want) return space;
      CGColorSpaceRelease(space);
    }
  }
  return CreateDefaultSpace(grey);
}

// Hands the pixel vector to the image instead of copying it. `space` stays the caller's: a
// reference of its own is taken here, and a null space or one with the wrong number of components
// is replaced by the default.
CGImageRef CreateImageFromPixels(PixelBuffer&& buffer, CGColorSpaceRef space) noexcept {
  if (buffer.width == 0 || buffer.height == 0 || buffer.data.empty()) return nullptr;
  const LayoutInfo info = InfoOf(buffer.layout);
  const size_t colour_components = info.grey ? 1 : 3;

  ColorSpaceRef chosen = ColorSpaceRef::Retain(space);
  if (!chosen || CGColorSpaceGetNumberOfComponents(chosen.get()) != colour_components) {
    chosen = ColorSpaceRef::Adopt(CreateDefaultSpace(info.grey));
  }
  if (!chosen) return nullptr;

  CGBitmapInfo bitmap_info = kCGImageAlphaNone;
  if (info.alpha) {
    bitmap_info = kCGImageAlphaLast;
  } else if (buffer.layout == PixelLayout::RGBX8) {
    bitmap_info = kCGImageAlphaNoneSkipLast;
  }
  // 16-bit samples are held in the host's byte order, which is also how ReadImagePixels writes
  // them.
  if (info.bits == 16) bitmap_info |= kCGBitmapByteOrder16Host;

  // The vector needs a heap address that outlives this call, because the provider refers to it
  // until ReleasePixelVector runs. From here on `buffer` no longer holds the pixels.
  std::vector<uint8_t>* owned = new (std::nothrow) std::vector<uint8_t>(std::move(buffer.data));
  if (owned == nullptr) return nullptr;
  CGDataProviderRef provider = CGDataProviderCreateWithData(owned, owned->data(), owned->size(), &ReleasePixelVector);
  if (provider == nullptr) {
    delete owned;
    return nullptr;
  }
  CGImageRef image = CGImageCreate(buffer.width, buffer.height, info.bits, size_t{info.channels} * info.bits,
                                   buffer.stride, chosen.get(), bitmap_info, provider, nullptr, true,
                                   kCGRenderingIntentDefault);
  // The image holds its own reference to the provider. If CGImageCreate failed, this is the last
  // reference and frees the pixels too.
  CGDataProviderRelease(provider);
  return image;
}

namespace {

// What an image's pixels are, in terms of our layouts.
struct Stored {
  size_t width, height, stride, bpc, colours, in_channels;
  // `has_extra` means any channel beyond colour, including a skipped one; `alpha` is set only
  // where that channel carries opacity.
  bool has_extra, alpha, premultiplied, extra_first, reversed, swap16;
  PixelLayout layout;
  const uint8_t* base;
  bool plain;  // already in `layout`, no conversion needed
};

// Describes an image's pixels without converting them, for both readers below. Accepts 8-bit or
// 16-bit integer components with one or three colour channels, and writes `*st` only on success.
bool Inspect(CGImageRef image, Stored* st) noexcept {
  if (image == nullptr) return false;
  const size_t width = CGImageGetWidth(image);
  const size_t height = CGImageGetHeight(image);
  const size_t bpc = CGImageGetBitsPerComponent(image);
  const size_t bpp = CGImageGetBitsPerPixel(image);
  const size_t stride = CGImageGetBytesPerRow(image);
  const CGBitmapInfo bitmap_info = CGImageGetBitmapInfo(image);
  const CGImageAlphaInfo alpha_info = CGImageGetAlphaInfo(image);
  const CGColorSpaceRef space = CGImageGetColorSpace(image);
  if (space == nullptr || (bpc != 8 && bpc != 16) || (bitmap_info & kCGBitmapFloatComponents) != 0) return false;
  const size_t colours = CGColorSpaceGetNumberOfComponents(space);
  if (colours != 1 && colours != 3) return false;
  // Both readers narrow the size to 32 bits, so larger values must be refused here.
  if (width > std::numeric_limits<uint32_t>::max() || height > std::numeric_limits<uint32_t>::max()) return false;

  const bool has_extra = alpha_info != kCGImageAlphaNone;
  const bool alpha = alpha_info == kCGImageAlphaLast || alpha_info == kCGImageAlphaFirst ||
                     alpha_info == kCGImageAlphaPremultipliedLast || alpha_info == kCGImageAlphaPremultipliedFirst;
  const bool premultiplied =
      alpha_info == kCGImageAlphaPremultipliedLast || alpha_info == kCGImageAlphaPremultipliedFirst;
  const bool extra_first = alpha_info == kCGImageAlphaFirst || alpha_info == kCGImageAlphaPremultipliedFirst ||
                           alpha_info == kCGImageAlphaNoneSkipFirst;
  if (alpha_info == kCGImageAlphaOnly) return false;
  const size_t in_channels = colours + (has_extra ? 1 : 0);
  // Pixels must be exactly their channels, with no spare bits: RGB without an extra channel at 8
  // bits has to be 24 bits per pixel, not 32.
  if (bpp != in_channels * bpc) return false;

  const CGImageByteOrderInfo order = bitmap_info & kCGBitmapByteOrderMask;
  // 32-bit little-endian words of 8-bit components store the pixel reversed.
  const bool reversed = bpc == 8 && in_channels == 4 && order == kCGImageByteOrder32Little;
  // Anything not marked 16-bit little-endian is read as big-endian, including the default order,
  // so its bytes are swapped for a little-endian host.
  const bool swap16 = bpc == 16 && order != kCGImageByteOrder16Little;

  PixelLayout layout;
  if (colours == 1) {
    layout = bpc == 8 ? (alpha ? PixelLayout::GreyAlpha8 : PixelLayout::Grey8)
                      : (alpha ? PixelLayout::GreyAlpha16 : PixelLayout::Grey16);
  } else if (bpc == 8) {
    layout = alpha ? PixelLayout::RGBA8 : (has_extra ? PixelLayout::RGBX8 : PixelLayout::RGB8);
  } else {
    // There is no 16-bit layout with a skipped channel, so such an image maps to RGB16 and its
    // extra channel is dropped in the conversion. Grey with a skipped channel goes to Grey8 or
    // Grey16 in the same way.
    layout = alpha ? PixelLayout::RGBA16 : PixelLayout::RGB16;
  }

  const auto* base = static_cast<const uint8_t*>(ZEKCGImageGetBytePtr(image));
  if (base == nullptr) return false;
  const size_t in_pixel_bytes = in_channels * (bpc / 8);
  if (stride < width * in_pixel_bytes) return false;
  // The last row needs only its pixels, not its padding: 10 RGB8 pixels by 4 rows at stride 32
  // need 32 * 3 + 30 = 126 bytes.
  const size_t needed = stride * (height - 1) + width * in_pixel_bytes;
  if (ZEKCGImageGetByteCount(image) < needed) return false;
  // Comparing channel counts keeps an image whose extra channel is dropped from passing as plain,
  // where a straight row copy would put its pixels in the wrong places.
  const size_t out_channels = InfoOf(layout).channels;
  *st = Stored{width, height, stride, bpc, colours, in_channels, has_extra, alpha, premultiplied, extra_first,
               reversed, swap16, layout, base,
               !reversed && !swap16 && !premultiplied && !extra_first && out_channels == in_channels};
  return true;
}

}  // namespace

// Gives a view of the image's own bytes with the image's stride, so the view must not outlive the
// image. Returns false, with `*view` untouched, when the pixels would need converting;
// ReadImagePixels handles those.
bool BorrowImagePixels(CGImageRef image, PixelView* view) noexcept {
  Stored st;
  if (view == nullptr || !Inspect(image, &st) || !st.plain) return false;
  *view = PixelView{st.base, st.stride, static_cast<uint32_t>(st.width), static_cast<uint32_t>(st.height), st.layout};
  return true;
}

// Copies any image Inspect accepts into `out` with colour first, alpha last and not premultiplied,
// and 16-bit samples in host order. Allocate applies the pixel limits, so an image over them fails
// here even though BorrowImagePixels could still lend it.
bool ReadImagePixels(CGImageRef image, PixelBuffer* out) noexcept {
  Stored st;
  if (out == nullptr || !Inspect(image, &st)) return false;
  const size_t width = st.width, height = st.height, stride = st.stride, bpc = st.bpc, colours = st.colours,
               in_channels = st.in_channels;
  const bool has_extra = st.has_extra, alpha = st.alpha, premultiplied = st.premultiplied,
             extra_first = st.extra_first, reversed = st.reversed, swap16 = st.swap16;
  const PixelLayout layout = st.layout;
  const uint8_t* base = st.base;
  const size_t in_pixel_bytes = in_channels * (bpc / 8);
  if (!out->Allocate(static_cast<uint32_t>(width), static_cast<uint32_t>(height), layout)) return false;

  const size_t out_channels = InfoOf(layout).channels;
  const bool plain = st.plain;
  for (size_t y = 0; y < height; ++y) {
    const uint8_t* src = base + stride * y;
    uint8_t* dst = out->row(static_cast<uint32_t>(y));
    if (plain) {
      // Copies only the pixels, since the source stride may include padding that `out` does not
      // have.
      std::memcpy(dst, src, width * in_pixel_bytes);
      continue;
    }
    for (size_t x = 0; x < width; ++x) {
      // Gather the components in stored order, then put colour first.
      uint32_t c[4] = {0, 0, 0, 0};
      for (size_t i = 0; i < in_channels; ++i) {
        // For little-endian premultiplied ARGB the bytes 10, 20, 30, 255 are gathered as 255, 30,
        // 20, 10. With the extra channel first, colour then becomes 30, 20, 10 and alpha 255.
        const size_t at = reversed ? in_channels - 1 - i : i;
        if (bpc == 8) {
          c[i] = src[x * in_channels + at];
        } else {
          uint16_t v;
          // memcpy because the source address may not be aligned for a 16-bit read.
          std::memcpy(&v, src + (x * in_channels + at) * 2, 2);
          if (swap16) v = static_cast<uint16_t>((v >> 8) | (v << 8));
          c[i] = v;
        }
      }
      uint32_t colour[3] = {0, 0, 0};
      uint32_t extra = bpc == 8 ? 255u : 65535u;
      for (size_t i = 0; i < colours; ++i) colour[i] = c[extra_first ? i + 1 : i];
      if (has_extra) extra = c[extra_first ? 0 : colours];
      // Needs `extra` already read, since alpha is the divisor. `premultiplied` is set only for
      // layouts that have alpha.
      if (premultiplied) {
        for (size_t i = 0; i < colours; ++i) {
          colour[i] = bpc == 8 ? Unpremultiply8(static_cast<uint8_t>(colour[i]), static_cast<uint8_t>(extra))
                               : Unpremultiply16(static_cast<uint16_t>(colour[i]), static_cast<uint16_t>(extra));
        }
      }
      uint32_t result[4];
      for (size_t i = 0; i < colours; ++i) result[i] = colour[i];
      // A skipped channel is written as fully opaque here, whatever the source held; rows copied
      // as plain keep the stored byte.
      if (out_channels > colours) result[colours] = alpha ? extra : (bpc == 8 ? 255u : 65535u);
      for (size_t i = 0; i < out_channels; ++i) {
        if (bpc == 8) {
          dst[x * out_channels + i] = static_cast<uint8_t>(result[i]);
        } else {
          const uint16_t v = static_cast<uint16_t>(result[i]);
          std::memcpy(dst + (x * out_channels + i) * 2, &v, 2);
        }
      }
    }
  }
  return true;
}

}  // namespace zekio
