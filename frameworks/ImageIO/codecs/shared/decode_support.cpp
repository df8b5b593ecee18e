/*
 * Gives image decoders their common steps: filling property dictionaries, judging declared sizes,
 * and turning decoded samples into a CGImage. Decoders typically allocate a Raster, write rows
 * into it and hand it to CreateImageFromRaster, which moves the samples into a PixelBuffer; float
 * images go straight to a data provider instead. Functions named Create return a reference the
 * caller must release, or null on failure. The property setters leave the key untouched when a
 * value cannot be made.
 */
#include "codecs/shared/decode_support.h"
#include "codecs/shared/refusal.h"

#include "common/icc.h"
#include "common/pixels.h"
#include "keys/keys_internal.h"

#include <ZEK/CFRef.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace zekio::codecs {

namespace {

// Lets zek::Ref hold a color space, so that the early returns in CreateLinearFloatImage do not
// leak it.
struct ColorSpaceTraits {
  static void Retain(CGColorSpaceRef s) noexcept { CGColorSpaceRetain(s); }
  static void Release(CGColorSpaceRef s) noexcept { CGColorSpaceRelease(s); }
};

// `info` is the heap-allocated vector itself, so deleting it frees the samples the provider
// pointed to.
void ReleaseFloats(void* info, const void*, size_t) { delete static_cast<std::vector<float>*>(info); }

}  // namespace

// The dictionary takes its own reference to the number, so the one created here is released. An
// earlier value under the key is replaced.
void SetInt32(CFMutableDictionaryRef dict, CFStringRef key, int32_t value) noexcept {
  CFNumberRef number = CFNumberCreate(nullptr, kCFNumberSInt32Type, &value);
  if (!number) return;
  CFDictionarySetValue(dict, key, number);
  CFRelease(number);
}

void SetFloat64(CFMutableDictionaryRef dict, CFStringRef key, double value) noexcept {
  CFNumberRef number = CFNumberCreate(nullptr, kCFNumberFloat64Type, &value);
  if (!number) return;
  CFDictionarySetValue(dict, key, number);
  CFRelease(number);
}

void SetFloat32(CFMutableDictionaryRef dict, CFStringRef key, float value) noexcept {
  CFNumberRef number = CFNumberCreate(nullptr, kCFNumberFloat32Type, &value);
  if (!number) return;
  CFDictionarySetValue(dict, key, number);
  CFRelease(number);
}

void SetBool(CFMutableDictionaryRef dict, CFStringRef key, bool value) noexcept {
  CFDictionarySetValue(dict, key, value ? kCFBooleanTrue : kCFBooleanFalse);
}

// Bytes that are not valid UTF-8 give no CFString, and the key is then not set. The text ends at
// the first NUL, as c_str() is read as a C string.
void SetString(CFMutableDictionaryRef dict, CFStringRef key, const std::string& utf8) noexcept {
  CFStringRef text = CFStringCreateWithCString(nullptr, utf8.c_str(), kCFStringEncodingUTF8);
  if (!text) return;
  CFDictionarySetValue(dict, key, text);
  CFRelease(text);
}

void SetResolution(CFMutableDictionaryRef dict, CFStringRef key, double value) noexcept {
  if (!std::isfinite(value) || value <= 0) return;
  if (value == std::floor(value) && value <= std::numeric_limits<int32_t>::max()) {
    SetInt32(dict, key, static_cast<int32_t>(value));
  } else {
    SetFloat64(dict, key, value);
  }
}

void AddPixelProperties(CFMutableDictionaryRef props, uint32_t width, uint32_t height, int32_t depth,
                        CFStringRef color_model, bool alpha) noexcept {
  SetInt32(props, k::kCGImagePropertyPixelWidth, static_cast<int32_t>(width));
  SetInt32(props, k::kCGImagePropertyPixelHeight, static_cast<int32_t>(height));
  SetInt32(props, k::kCGImagePropertyDepth, depth);
  CFDictionarySetValue(props, k::kCGImagePropertyColorModel, color_model);
  // The key is set for images with alpha and left out otherwise, not set to false.
  if (alpha) SetBool(props, k::kCGImagePropertyHasAlpha, true);
}

CFMutableDictionaryRef CreatePropertyDictionary() noexcept {
  return CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                   &kCFTypeDictionaryValueCallBacks);
}

namespace {
void CopyEntry(const void* key, const void* value, void* context) {
  CFDictionarySetValue(static_cast<CFMutableDictionaryRef>(context), key, value);
}
}  // namespace

// Entries of `sub` win over existing ones with the same key, and the other existing entries stay.
// A value under `key` that is not a dictionary is replaced outright.
void MergeSubDictionary(CFMutableDictionaryRef props, CFStringRef key, CFDictionaryRef sub) noexcept {
  const void* existing = CFDictionaryGetValue(props, key);
  if (existing && CFGetTypeID(existing) == CFDictionaryGetTypeID()) {
    // Works on a copy because the existing dictionary may be immutable or shared. If the copy
    // fails, `props` is unchanged.
    CFMutableDictionaryRef merged =
        CFDictionaryCreateMutableCopy(nullptr, 0, static_cast<CFDictionaryRef>(existing));
    if (!merged) return;
    CFDictionaryApplyFunction(sub, CopyEntry, merged);
    CFDictionarySetValue(props, key, merged);
    CFRelease(merged);
    return;
  }
  CFDictionarySetValue(props, key, sub);
}

void AddProfileName(std::span<const uint8_t> icc, CFMutableDictionaryRef props) noexcept {
  if (icc.empty()) return;
  CFStringRef name = CopyICCProfileDescription(icc);
  if (!name) return;
  if (CFStringGetLength(name) > 0) CFDictionarySetValue(props, k::kCGImagePropertyProfileName, name);
  CFRelease(name);
}

CFDataRef CreateData(std::span<const uint8_t> bytes) noexcept {
  if (bytes.empty()) return nullptr;
  return CFDataCreate(nullptr, bytes.data(), static_cast<CFIndex>(bytes.size()));
}

// Written as a negated comparison so that NaN also gives 0.1. A delay of 0.05 becomes 0.1, while
// 0.25 is returned as it is.
float ClampedDelay(float seconds) noexcept {
  if (!(seconds >= 0.1f)) return 0.1f;
  return seconds;
}

std::optional<uint64_t> CheckedMul(uint64_t a, uint64_t b) noexcept {
  uint64_t out = 0;
  if (__builtin_mul_overflow(a, b, &out)) return std::nullopt;
  return out;
}

// Stricter than HeaderSizeReadable, which tests each side but not the area: a long, wide image can
// pass there and fail here.
bool SizeAllowed(uint64_t width, uint64_t height, const Limits& limits) noexcept {
  if (width == 0 || height == 0) return false;
  if (width > limits.max_dimension || height > limits.max_dimension) return false;
  auto area = CheckedMul(width, height);
  return area && *area <= limits.max_pixels_per_image;
}

bool HeaderSizeReadable(uint64_t width, uint64_t height, const Limits& limits) noexcept {
  return width >= 1 && height >= 1 && width <= limits.max_dimension && height <= limits.max_dimension;
}

bool TooLargeForItsData(uint64_t pixels, uint64_t backed_pixels, const Limits& limits) noexcept {
  if (pixels <= limits.free_pixels) return false;
  // Dividing avoids the overflow that multiplying backed_pixels could cause. With a ratio of 10,
  // an image of 1000 pixels needs at least 100 backed ones.
  if (backed_pixels >= pixels / limits.max_pixels_per_backed_pixel) return false;
  NoteRefusal(kTooLargeForItsData);
  return true;
}

// The size fields are set after the memory is there, so a failed call leaves them as they were.
// Samples start at zero, which the SGI reader relies on for rows its data lacks.
bool Raster::Allocate(uint32_t w, uint32_t h, uint8_t ch, uint8_t b) noexcept {
  if (ch < 1 || ch > 4 || (b != 8 && b != 16)) return false;
  // Whoever asks, no raster is larger than an image may be.
  if (!PixelCountAllowed(w, h)) return false;
  auto row = CheckedMul(w, uint64_t{ch} * (b / 8));
  if (!row) return false;
  auto total = CheckedMul(*row, h);
  // Caps the buffer at 2^34 bytes, 16 GiB, whatever the pixel count allows.
  if (!total || *total > (uint64_t{1} << 34)) return false;
  try {
    // assign can throw when memory runs out, and an exception leaving a noexcept function would
    // end the process.
    pixels.assign(static_cast<size_t>(*total), 0);
  } catch (...) {
    pixels.clear();
    return false;
  }
  width = w;
  height = h;
  channels = ch;
  bits = b;
  return true;
}

// `rgba` must hold width * height * 4 bytes with no padding between rows. Without alpha, the
// fourth byte of each pixel is dropped and the image is stored as RGB.
CGImageRef CreateImageFromCanvas(const uint8_t* rgba, uint32_t width, uint32_t height, bool alpha,
                                 std::span<const uint8_t> icc) noexcept {
  Raster raster;
  if (rgba == nullptr || !raster.Allocate(width, height, alpha ? 4 : 3, 8)) return nullptr;
  const size_t pixels = size_t{width} * height;
  if (alpha) {
    std::memcpy(raster.pixels.data(), rgba, pixels * 4);
  } else {
    uint8_t* to = raster.pixels.data();
    for (size_t i = 0; i < pixels; ++i, rgba += 4, to += 3) std::memcpy(to, rgba, 3);
  }
  return CreateImageFromRaster(std::move(raster), icc);
}

// Takes over the raster's samples without copying them, so the caller must not use the raster's
// pixels afterwards. An empty raster, or one with fewer bytes than its size needs, gives null.
CGImageRef CreateImageFromRaster(Raster&& raster, std::span<const uint8_t> icc) noexcept {
  if (raster.width == 0 || raster.height == 0 || raster.pixels.size() < raster.stride() * raster.height)
    return nullptr;
  static constexpr PixelLayout kLayouts[2][4] = {
      {PixelLayout::Grey8, PixelLayout::GreyAlpha8, PixelLayout::RGB8, PixelLayout::RGBA8},
      {PixelLayout::Grey16, PixelLayout::GreyAlpha16, PixelLayout::RGB16, PixelLayout::RGBA16}};
  PixelBuffer buffer;
  buffer.width = raster.width;
  buffer.height = raster.height;
  // The first index is the sample size, the second the channel count less one: 16 bits and 3
  // channels pick [1][2], RGB16. Channels must be 1 to 4, which Allocate ensures.
  buffer.layout = kLayouts[raster.bits == 16 ? 1 : 0][raster.channels - 1];
  buffer.stride = raster.stride();
  buffer.data = std::move(raster.pixels);
  // Null when there is no profile, hence the test before the release.
  CFDataRef icc_data = CreateData(icc);
  CGColorSpaceRef space = CreateColorSpaceForLayout(buffer.layout, icc_data);
  if (icc_data) CFRelease(icc_data);
  CGImageRef image = CreateImageFromPixels(std::move(buffer), space);
  if (space) CGColorSpaceRelease(space);
  return image;
}

// `channels` must agree with the flags: 1 for grey or 3 for RGB, plus 1 with alpha. Samples are
// interleaved, and extra values at the end are tolerated.
CGImageRef CreateLinearFloatImage(uint32_t width, uint32_t height, size_t channels, bool grey, bool alpha,
                                  std::vector<float>&& values) noexcept {
  if (width == 0 || height == 0 || values.size() < size_t{width} * height * channels) return nullptr;
  auto space = zek::Ref<CGColorSpaceRef, ColorSpaceTraits>::Adopt(
      CGColorSpaceCreateWithName(grey ? kCGColorSpaceLinearGray : kCGColorSpaceLinearSRGB));
  if (!space) return nullptr;
  // The provider reads the floats in place long after this call returns, so they move to a heap
  // vector that ReleaseFloats deletes later.
  auto* owned = new (std::nothrow) std::vector<float>(std::move(values));
  if (owned == nullptr) return nullptr;
  CGDataProviderRef provider =
      CGDataProviderCreateWithData(owned, owned->data(), owned->size() * sizeof(float), &ReleaseFloats);
  if (provider == nullptr) {
    // With no provider the callback will never run, so the vector is freed by hand.
    delete owned;
    return nullptr;
  }
  // kCGImageAlphaLast means the color values are not premultiplied by alpha.
  const CGBitmapInfo info =
      (alpha ? kCGImageAlphaLast : kCGImageAlphaNone) | kCGBitmapFloatComponents | kCGBitmapByteOrder32Host;
  // With 4 channels a pixel is 128 bits, so a row of 10 pixels takes 160 bytes.
  CGImageRef image = CGImageCreate(width, height, 32, 32 * channels, size_t{width} * channels * sizeof(float),
                                   space.get(), info, provider, nullptr, false, kCGRenderingIntentDefault);
  // The image holds its own reference to the provider. If no image was made, this release drops
  // the last one and frees the floats.
  CGDataProviderRelease(provider);
  return image;
}

}  // namespace zekio::codecs
