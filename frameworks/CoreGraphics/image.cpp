// Images: a checked layout over a data provider's bytes.
#include <cmath>
#include <cstdlib>
#include <limits>

#include "cg_internal.h"

namespace {

// Describes pixels held by a data provider without copying them. CGImageCreate checks the layout
// and the provider's size; copies and crops start from an image already checked and reuse its
// provider. NewImage is the common last step: it retains the colour space and provider and stores
// a pointer into the provider's bytes, so the image keeps its own pixels alive. BitmapByteCount
// holds the size arithmetic that the checks and the crops share.
constexpr zek::cf::ClassDescriptor kImageClass = {"CGImage", &zek::cf::Destroy<ZEKCGImage>, nullptr, nullptr,
                                                  nullptr};

bool MulOverflows(size_t a, size_t b, size_t& out) { return __builtin_mul_overflow(a, b, &out); }

// Components that a pixel stores: the space's, plus one for alpha or an
// ignored slot; alpha alone has one.
size_t StoredComponents(CGColorSpaceRef space, CGImageAlphaInfo alpha) {
  if (alpha == kCGImageAlphaOnly) return 1;
  const size_t colour = space == nullptr ? 0 : space->components;
  // RGB gives 3 without alpha and 4 with alpha or a skipped slot.
  return alpha == kCGImageAlphaNone ? colour : colour + 1;
}

// Accepts a layout only if its flags are known, its components fit in a pixel and its byte count
// can be computed. NewImage checks nothing itself, so this must run first for any layout that
// comes from a caller.
bool ValidLayout(size_t width, size_t height, size_t bpc, size_t bpp, size_t bpr, CGColorSpaceRef space,
                 CGBitmapInfo info) {
  if (width == 0 || height == 0) return false;
  if (bpc != 1 && bpc != 2 && bpc != 4 && bpc != 5 && bpc != 8 && bpc != 16 && bpc != 32) return false;
  const CGImageAlphaInfo alpha = info & kCGBitmapAlphaInfoMask;
  if (alpha > kCGImageAlphaOnly) return false;
  // The byte order values ascend, so one comparison with the largest rejects every undefined one.
  if ((info & kCGBitmapByteOrderMask) > kCGImageByteOrder32Big) return false;
  if ((info & kCGBitmapFloatComponents) && bpc != 16 && bpc != 32) return false;
  // Any bit outside the three known groups is refused rather than ignored.
  if (info & ~(kCGBitmapAlphaInfoMask | kCGBitmapByteOrderMask | kCGBitmapFloatComponents)) return false;
  // Only an alpha-only image may lack a colour space.
  if (space == nullptr && alpha != kCGImageAlphaOnly) return false;
  if (space != nullptr && space->components == 0) return false;
  size_t needed_bits;
  // Pixels may be wider than their components need: RGB at 8 bits needs 24 and may sit in 32. An
  // overflowing product is refused as well.
  if (MulOverflows(StoredComponents(space, alpha), bpc, needed_bits) || bpp < needed_bits) return false;
  return zek::cg::BitmapByteCount(width, height, bpp, bpr) != 0;
}

// The caller sets decode, interpolation and intent afterwards. Pixels must point into the
// provider's bytes, with byte_count bytes available from there.
ZEKCGImage* NewImage(size_t width, size_t height, size_t bpc, size_t bpp, size_t bpr, CGColorSpaceRef space,
                     CGBitmapInfo info, CGDataProviderRef provider, const uint8_t* pixels, size_t byte_count) {
  auto* image = zek::cf::Create<ZEKCGImage>(CGImageGetTypeID());
  if (image == nullptr) return nullptr;
  image->width = width;
  image->height = height;
  image->bits_per_component = bpc;
  image->bits_per_pixel = bpp;
  image->bytes_per_row = bpr;
  image->space = CGColorSpaceRetain(space);
  image->bitmap_info = info;
  image->provider = CGDataProviderRetain(provider);
  image->pixels = pixels;
  image->byte_count = byte_count;
  return image;
}

}  // namespace

namespace zek::cg {

// Counts the bytes from the first pixel to the end of the last, leaving out padding after the
// final row. With width 3, height 2, 24 bits and 12 bytes per row, a row needs 9 bytes and the
// total is 12 + 9 = 21, not 24. Zero means an empty size, a stride too short for a row, or
// overflow.
size_t BitmapByteCount(size_t width, size_t height, size_t bits_per_pixel, size_t bytes_per_row) {
  size_t row_bits;
  if (width == 0 || height == 0 || MulOverflows(width, bits_per_pixel, row_bits)) return 0;
  // Rounds up to whole bytes, so 10 bits take 2. Adding the remainder test avoids the overflow
  // that row_bits + 7 could cause.
  const size_t row_bytes = row_bits / 8 + (row_bits % 8 != 0);
  if (bytes_per_row < row_bytes) return 0;
  size_t before_last;
  if (MulOverflows(bytes_per_row, height - 1, before_last)) return 0;
  if (before_last > std::numeric_limits<size_t>::max() - row_bytes) return 0;
  return before_last + row_bytes;
}

}  // namespace zek::cg

CFTypeID CGImageGetTypeID(void) {
  static const CFTypeID id = zek::cf::RegisterClass(kImageClass);
  return id;
}

CGImageRef CGImageCreate(size_t width, size_t height, size_t bitsPerComponent, size_t bitsPerPixel,
                         size_t bytesPerRow, CGColorSpaceRef space, CGBitmapInfo bitmapInfo,
                         CGDataProviderRef provider, const CGFloat* decode, bool shouldInterpolate,
                         CGColorRenderingIntent intent) {
  if (provider == nullptr) return nullptr;
  if (!ValidLayout(width, height, bitsPerComponent, bitsPerPixel, bytesPerRow, space, bitmapInfo)) return nullptr;
  const size_t byte_count = zek::cg::BitmapByteCount(width, height, bitsPerPixel, bytesPerRow);
  // A larger provider is fine. A smaller one would let readers run past its end.
  if (provider->size < byte_count) return nullptr;
  ZEKCGImage* image = NewImage(width, height, bitsPerComponent, bitsPerPixel, bytesPerRow, space, bitmapInfo,
                               provider, provider->bytes, byte_count);
  if (image == nullptr) return nullptr;
  if (decode != nullptr) {
    const size_t colour = space == nullptr ? 1 : space->components;
    image->has_decode = true;
    // There are two values per component, so RGB reads six and the caller's array must hold that
    // many. The second bound keeps the copy within the limit for colour components.
    for (size_t i = 0; i < 2 * colour && i < 2 * ZEKCGColor::kMaxComponents; ++i) image->decode[i] = decode[i];
  }
  image->should_interpolate = shouldInterpolate;
  image->intent = intent;
  return image;
}

// Takes over a malloc buffer whatever the outcome: once pixels is non-null, the caller must not
// free it, even if null is returned.
CGImageRef ZEKCGImageCreateWithMallocBuffer(size_t width, size_t height, size_t bitsPerComponent,
                                            size_t bitsPerPixel, size_t bytesPerRow, CGColorSpaceRef space,
                                            CGBitmapInfo bitmapInfo, void* pixels, size_t size) {
  if (pixels == nullptr) return nullptr;
  auto* provider = zek::cf::Create<ZEKCGDataProvider>(CGDataProviderGetTypeID());
  if (provider == nullptr) {
    std::free(pixels);
    return nullptr;
  }
  provider->malloc_buffer = pixels;
  provider->bytes = static_cast<const uint8_t*>(pixels);
  provider->size = size;
  // The image retains the provider itself, so on success the release below drops only the local
  // reference and the buffer stays.
  CGImageRef image = CGImageCreate(width, height, bitsPerComponent, bitsPerPixel, bytesPerRow, space, bitmapInfo,
                                   provider, nullptr, true, kCGRenderingIntentDefault);
  CGDataProviderRelease(provider);  // frees the buffer too when the image was not made
  return image;
}

CGImageRef CGImageCreateCopy(CGImageRef image) {
  if (image == nullptr) return nullptr;
  // The copy is a new object over the same provider and pixels.
  return CGImageCreateCopyWithColorSpace(image, image->space);
}

CGImageRef CGImageCreateCopyWithColorSpace(CGImageRef image, CGColorSpaceRef space) {
  if (image == nullptr || space == nullptr || image->space == nullptr) return nullptr;
  // The pixel values are relabelled, not converted, so the new space must have as many components.
  // RGB data can be retagged from sRGB to Display P3, but not to CMYK.
  if (space->components != image->space->components) return nullptr;
  ZEKCGImage* copy = NewImage(image->width, image->height, image->bits_per_component, image->bits_per_pixel,
                              image->bytes_per_row, space, image->bitmap_info, image->provider, image->pixels,
                              image->byte_count);
  if (copy == nullptr) return nullptr;
  copy->has_decode = image->has_decode;
  std::copy(std::begin(image->decode), std::end(image->decode), copy->decode);
  copy->should_interpolate = image->should_interpolate;
  copy->intent = image->intent;
  return copy;
}

CGImageRef CGImageCreateWithImageInRect(CGImageRef image, CGRect rect) {
  // A crop starts at a byte address, so pixels must fill whole bytes.
  if (image == nullptr || image->bits_per_pixel % 8 != 0) return nullptr;
  rect = CGRectStandardize(rect);
  // This also turns away null rectangles, whose origin is infinite, and NaN, which would make the
  // casts to size_t below undefined.
  if (!std::isfinite(rect.origin.x) || !std::isfinite(rect.origin.y) || !std::isfinite(rect.size.width) ||
      !std::isfinite(rect.size.height)) {
    return nullptr;
  }
  // Whole pixels that the rect touches, inside the image.
  // In double whatever the width of CGFloat.
  const double rx = rect.origin.x, ry = rect.origin.y, rw = rect.size.width, rh = rect.size.height;
  // Floor on the near edge and ceil on the far edge keep partly covered pixels: x 1.5 with width 2
  // spans 1 to 4, three pixels. Clamping to the image keeps the results non-negative and in range.
  const double left = std::max(0.0, std::floor(rx));
  const double top = std::max(0.0, std::floor(ry));
  const double right = std::min(static_cast<double>(image->width), std::ceil(rx + rw));
  const double bottom = std::min(static_cast<double>(image->height), std::ceil(ry + rh));
  // The rectangle lies outside the image or has no area that reaches a pixel.
  if (right <= left || bottom <= top) return nullptr;
  const auto x = static_cast<size_t>(left);
  const auto y = static_cast<size_t>(top);
  const auto width = static_cast<size_t>(right - left);
  const auto height = static_cast<size_t>(bottom - top);
  // For x 1, y 2, 40 bytes per row and 32 bits per pixel, the offset is 2 * 40 + 1 * 4 = 84.
  const size_t offset = y * image->bytes_per_row + x * (image->bits_per_pixel / 8);
  // The crop keeps the parent's stride, so its rows are not contiguous and the count must be
  // worked out again for the new width and height.
  const size_t byte_count =
      zek::cg::BitmapByteCount(width, height, image->bits_per_pixel, image->bytes_per_row);
  ZEKCGImage* part = NewImage(width, height, image->bits_per_component, image->bits_per_pixel,
                              image->bytes_per_row, image->space, image->bitmap_info, image->provider,
                              image->pixels + offset, byte_count);
  if (part == nullptr) return nullptr;
  part->has_decode = image->has_decode;
  std::copy(std::begin(image->decode), std::end(image->decode), part->decode);
  part->should_interpolate = image->should_interpolate;
  part->intent = image->intent;
  return part;
}

size_t CGImageGetWidth(CGImageRef image) { return image == nullptr ? 0 : image->width; }
size_t CGImageGetHeight(CGImageRef image) { return image == nullptr ? 0 : image->height; }
size_t CGImageGetBitsPerComponent(CGImageRef image) { return image == nullptr ? 0 : image->bits_per_component; }
size_t CGImageGetBitsPerPixel(CGImageRef image) { return image == nullptr ? 0 : image->bits_per_pixel; }
size_t CGImageGetBytesPerRow(CGImageRef image) { return image == nullptr ? 0 : image->bytes_per_row; }
CGColorSpaceRef CGImageGetColorSpace(CGImageRef image) { return image == nullptr ? nullptr : image->space; }

CGImageAlphaInfo CGImageGetAlphaInfo(CGImageRef image) {
  return image == nullptr ? CGImageAlphaInfo{kCGImageAlphaNone} : (image->bitmap_info & kCGBitmapAlphaInfoMask);
}

CGBitmapInfo CGImageGetBitmapInfo(CGImageRef image) { return image == nullptr ? 0 : image->bitmap_info; }

CGImageByteOrderInfo CGImageGetByteOrderInfo(CGImageRef image) {
  return image == nullptr ? CGImageByteOrderInfo{kCGImageByteOrderDefault} : (image->bitmap_info & kCGImageByteOrderMask);
}

// For a crop this is the provider of the whole image. ZEKCGImageGetBytePtr gives the crop's own
// first pixel.
CGDataProviderRef CGImageGetDataProvider(CGImageRef image) { return image == nullptr ? nullptr : image->provider; }

const CGFloat* CGImageGetDecode(CGImageRef image) {
  // Null means that no decode array was given, so callers must test for it before reading.
  return image == nullptr || !image->has_decode ? nullptr : image->decode;
}

bool CGImageGetShouldInterpolate(CGImageRef image) { return image != nullptr && image->should_interpolate; }

CGColorRenderingIntent CGImageGetRenderingIntent(CGImageRef image) {
  return image == nullptr ? kCGRenderingIntentDefault : image->intent;
}

bool CGImageIsMask(CGImageRef) { return false; }

const void* ZEKCGImageGetBytePtr(CGImageRef image) { return image == nullptr ? nullptr : image->pixels; }

// Padding after the last row is not counted, so this can be less than height times bytes per row.
size_t ZEKCGImageGetByteCount(CGImageRef image) { return image == nullptr ? 0 : image->byte_count; }

CGImageRef CGImageRetain(CGImageRef image) {
  if (image != nullptr) CFRetain(image);
  return image;
}

void CGImageRelease(CGImageRef image) {
  if (image != nullptr) CFRelease(image);
}
