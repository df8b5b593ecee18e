// The object layouts of our CoreGraphics kinds, shared by its source files.
#ifndef ZEK_COREGRAPHICS_CG_INTERNAL_H
#define ZEK_COREGRAPHICS_CG_INTERNAL_H

#include <CoreFoundation/ZEKCFRuntime.h>
#include <CoreGraphics/CoreGraphics.h>
#include <CoreGraphics/ZEKCGPrivate.h>

#include <cstddef>
#include <cstdint>
#include <vector>

struct ZEKCGColorSpace : zek::cf::Object {
  CGColorSpaceModel model = kCGColorSpaceModelUnknown;
  size_t components = 0;
  CFStringRef name = nullptr;  // a kCGColorSpace constant (immortal), or NULL
  CFDataRef icc = nullptr;     // owned: the profile it was made from, or NULL
  ~ZEKCGColorSpace() {
    if (icc != nullptr) CFRelease(icc);
  }
};

struct ZEKCGColor : zek::cf::Object {
  static constexpr size_t kMaxComponents = 8;
  CGColorSpaceRef space = nullptr;  // owned
  size_t count = 0;                 // colour components plus alpha
  CGFloat components[kMaxComponents] = {};
  ~ZEKCGColor() { CGColorSpaceRelease(space); }
};

struct ZEKCGDataProvider : zek::cf::Object {
  const uint8_t* bytes = nullptr;
  size_t size = 0;
  // At most one of these owns the bytes.
  void* info = nullptr;
  CGDataProviderReleaseDataCallback release_data = nullptr;
  CFDataRef data = nullptr;
  void* malloc_buffer = nullptr;
  ~ZEKCGDataProvider();
};

struct ZEKCGDataConsumer : zek::cf::Object {
  void* info = nullptr;
  CGDataConsumerCallbacks callbacks = {};
  ~ZEKCGDataConsumer() {
    if (callbacks.releaseConsumer != nullptr) callbacks.releaseConsumer(info);
  }
};

struct ZEKCGImage : zek::cf::Object {
  size_t width = 0;
  size_t height = 0;
  size_t bits_per_component = 0;
  size_t bits_per_pixel = 0;
  size_t bytes_per_row = 0;
  CGColorSpaceRef space = nullptr;  // owned; NULL only for alpha-only images
  CGBitmapInfo bitmap_info = 0;
  CGDataProviderRef provider = nullptr;  // owned
  const uint8_t* pixels = nullptr;       // inside the provider's bytes: top-left pixel
  size_t byte_count = 0;
  bool has_decode = false;
  CGFloat decode[2 * ZEKCGColor::kMaxComponents] = {};
  bool should_interpolate = false;
  CGColorRenderingIntent intent = kCGRenderingIntentDefault;
  ~ZEKCGImage() {
    CGColorSpaceRelease(space);
    CGDataProviderRelease(provider);
  }
};

namespace zek::cg {

// The byte count that a bitmap of this layout needs, or 0 when it
// overflows or a row does not fit in bytes_per_row.
size_t BitmapByteCount(size_t width, size_t height, size_t bits_per_pixel, size_t bytes_per_row);

// The one generic-RGB space behind CGColorCreateGenericRGB (borrowed).
CGColorSpaceRef GenericRGBSpace();
CGColorSpaceRef GenericGraySpace();
CGColorSpaceRef SRGBSpace();

// Builds the ICC profile of a named RGB or gray space; NULL for others.
CFDataRef CreateProfileForNamedSpace(CFStringRef name);

}  // namespace zek::cg

#endif  // ZEK_COREGRAPHICS_CG_INTERNAL_H
