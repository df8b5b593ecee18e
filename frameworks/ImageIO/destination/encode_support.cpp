// Reading destination images: CGImage pixels in any layout CGImage allows
// into the encoders' bitmaps, and the per-image settings.
#include "destination/encode_support.h"

#include "common/resample.h"
#include "keys/keys_internal.h"

#include <CoreGraphics/ZEKCGPrivate.h>
#include <ZEK/CFRef.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zekio {
namespace {

using zek::CFRef;

// How the source image lays out one pixel.
struct SourceLayout {
  uint32_t width = 0, height = 0;
  size_t bits_per_component = 0;
  size_t bytes_per_row = 0;
  int colour_components = 0;  // 1 grey, 3 RGB
  int slots = 0;              // components stored per pixel, alpha or padding included
  bool has_alpha = false;
  bool alpha_first = false;   // alpha (or padding) before the colour
  bool padding = false;       // a skipped slot instead of alpha
  bool premultiplied = false;
  bool little_endian = false;  // multi-byte samples
  bool reversed = false;       // 8-bit slots stored in reverse within a 16- or 32-bit word
  bool is_float = false;
};

// Fills `l` from the image's CoreGraphics attributes and refuses what Convert has no path for.
// Success promises at least one row and column and one to four slots, which Convert's four-element
// arrays and the `height - 1` in BitmapFromImage depend on. On failure `l` may be half filled.
bool DescribeLayout(CGImageRef image, SourceLayout* l, std::string* error) {
  if (CGImageIsMask(image)) {
    *error = "image masks cannot be written";
    return false;
  }
  l->width = static_cast<uint32_t>(CGImageGetWidth(image));
  l->height = static_cast<uint32_t>(CGImageGetHeight(image));
  l->bits_per_component = CGImageGetBitsPerComponent(image);
  l->bytes_per_row = CGImageGetBytesPerRow(image);
  const size_t bits_per_pixel = CGImageGetBitsPerPixel(image);
  const CGBitmapInfo info = CGImageGetBitmapInfo(image);
  const CGImageAlphaInfo alpha = CGImageGetAlphaInfo(image);
  const uint32_t order = info & kCGBitmapByteOrderMask;
  l->is_float = (info & kCGBitmapFloatComponents) != 0;

  switch (CGColorSpaceGetModel(CGImageGetColorSpace(image))) {
    case kCGColorSpaceModelMonochrome:
      l->colour_components = 1;
      break;
    case kCGColorSpaceModelRGB:
      l->colour_components = 3;
      break;
    default:
      *error = "only grey and RGB images can be written";
      return false;
  }
  // A skipped slot is recorded apart from alpha: it still takes up room in the pixel, but its
  // value never reaches the bitmap.
  switch (alpha) {
    case kCGImageAlphaNone:
      break;
    case kCGImageAlphaPremultipliedLast:
    case kCGImageAlphaPremultipliedFirst:
      l->premultiplied = true;
      [[fallthrough]];
    case kCGImageAlphaLast:
    case kCGImageAlphaFirst:
      l->has_alpha = true;
      l->alpha_first = alpha == kCGImageAlphaPremultipliedFirst || alpha == kCGImageAlphaFirst;
      break;
    case kCGImageAlphaNoneSkipLast:
    case kCGImageAlphaNoneSkipFirst:
      l->padding = true;
      l->alpha_first = alpha == kCGImageAlphaNoneSkipFirst;
      break;
    default:
      *error = "alpha-only images cannot be written";
      return false;
  }
  l->slots = l->colour_components + (l->has_alpha || l->padding ? 1 : 0);

  const size_t bpc = l->bits_per_component;
  // 8- and 16-bit samples must be integers and 32-bit ones floats. The pixel must also be exactly
  // its slots: 8-bit RGB with a skipped slot is 4 slots and 32 bits, while 32 bits with no alpha
  // or padding is refused.
  const bool sized = (bpc == 8 || bpc == 16) ? !l->is_float : (bpc == 32 && l->is_float);
  if (!sized || bits_per_pixel != bpc * static_cast<size_t>(l->slots)) {
    *error = "pixel layout not supported for writing";
    return false;
  }
  if (bpc == 8) {
    // Word byte orders reverse the slots of a pixel that fills the word.
    if (order == kCGBitmapByteOrder32Little || order == kCGBitmapByteOrder16Little) {
      // An alpha-first RGB pixel in a 32-bit little-endian word lies in memory as B, G, R, A; read
      // backwards it gives A, R, G, B, the order `alpha_first` describes.
      const size_t word = order == kCGBitmapByteOrder32Little ? 32 : 16;
      if (bits_per_pixel != word) {
        *error = "byte order does not match the pixel size";
        return false;
      }
      l->reversed = true;
    }
  } else {
    const size_t sample = bpc;  // 16-bit samples or 32-bit floats
    if (order == kCGBitmapByteOrder16Little || order == kCGBitmapByteOrder32Little) {
      // A 16-bit order goes only with 16-bit samples and a 32-bit order only with floats. Any
      // other order value leaves `little_endian` false, so samples are read high byte first.
      if ((order == kCGBitmapByteOrder16Little) != (sample == 16)) {
        *error = "byte order does not match the component size";
        return false;
      }
      l->little_endian = true;
    }
  }
  // Rows may be longer than their pixels but not shorter: three 24-bit pixels need (72 + 7) / 8 =
  // 9 bytes.
  if (l->width == 0 || l->height == 0 || l->bytes_per_row < (bits_per_pixel * l->width + 7) / 8) {
    *error = "image has no pixels";
    return false;
  }
  return true;
}

// Building the value from single bytes works at any alignment and gives the same result whatever
// the machine's own order.
inline uint16_t Load16(const uint8_t* p, bool little) {
  return little ? static_cast<uint16_t>(p[0] | (p[1] << 8)) : static_cast<uint16_t>((p[0] << 8) | p[1]);
}

// Maps a float sample onto the 16-bit range, clipping what lies outside 0..1. 0.5 becomes 32767.5,
// which lround takes to 32768.
inline uint16_t LoadFloat(const uint8_t* p, bool little) {
  uint8_t b[4];
  if (little) {
    std::memcpy(b, p, 4);
  } else {
    b[0] = p[3], b[1] = p[2], b[2] = p[1], b[3] = p[0];
  }
  float f;
  std::memcpy(&f, b, 4);  // our machine is little-endian
  // Written as a negated test so that NaN, which fails every comparison, also becomes 0.
  if (!(f > 0)) return 0;
  if (f >= 1) return 65535;
  return static_cast<uint16_t>(std::lround(f * 65535.0f));
}

// Converts one pixel's slots into `out` (colour then alpha), un-premultiplied.
template <typename T>
inline void Unpremultiply(T* c, int n, uint32_t a, uint32_t max) {
  // Full alpha means the stored colour is already the plain colour, so the divisions are skipped.
  if (a == max) return;
  for (int i = 0; i < n; ++i) {
    // Adding half of `a` rounds to nearest: colour 64 at alpha 128 gives (64 * 255 + 64) / 128 =
    // 128. The minimum catches a colour larger than its alpha, and zero alpha gives black instead
    // of a division by zero. At 16 bits the largest sum, 65535 * 65535 + 32767, still fits in 32
    // bits.
    c[i] = a == 0 ? 0 : static_cast<T>(std::min<uint32_t>(max, (c[i] * max + a / 2) / a));
  }
}

// Copies the pixels into memory owned by `out`, slot by slot: gather the stored slots, pick out
// the colour, undo premultiplication, then put alpha last. `l` must have passed DescribeLayout and
// `data` must cover every row. Only a failed allocation returns false.
bool Convert(const SourceLayout& l, const uint8_t* data, Bitmap* out) {
  const PixelKind kind = l.colour_components == 1 ? (l.has_alpha ? PixelKind::GreyAlpha : PixelKind::Grey)
                                                  : (l.has_alpha ? PixelKind::RGBA : PixelKind::RGB);
  // Float samples end up as 16-bit integers, so there are just two output depths.
  const uint8_t bits = l.bits_per_component == 8 ? 8 : 16;
  if (!out->Allocate(l.width, l.height, kind, bits)) return false;
  const int nc = l.colour_components;
  const int slots = l.slots;
  // A leading padding slot moves the colour along just as leading alpha does. `alpha_at` is used
  // only when there is real alpha.
  const int colour_at = l.alpha_first ? 1 : 0;
  const int alpha_at = l.alpha_first ? 0 : nc;
  const size_t sample_bytes = l.bits_per_component / 8;
  const size_t pixel_bytes = sample_bytes * static_cast<size_t>(slots);
  for (uint32_t y = 0; y < l.height; ++y) {
    // Stepping by the stored row length passes over any bytes after the last pixel of a row.
    const uint8_t* src = data + l.bytes_per_row * y;
    uint8_t* dst = out->mutable_row(y);
    for (uint32_t x = 0; x < l.width; ++x, src += pixel_bytes) {
      if (bits == 8) {
        uint8_t s[4];
        for (int i = 0; i < slots; ++i) s[i] = l.reversed ? src[slots - 1 - i] : src[i];
        uint8_t c[4];
        for (int i = 0; i < nc; ++i) c[i] = s[colour_at + i];
        if (l.has_alpha) {
          const uint8_t a = s[alpha_at];
          if (l.premultiplied) Unpremultiply<uint8_t>(c, nc, a, 255);
          c[nc] = a;
        }
        std::memcpy(dst, c, static_cast<size_t>(out->channels()));
        dst += out->channels();
      } else {
        uint16_t s[4];
        for (int i = 0; i < slots; ++i) {
          const uint8_t* p = src + sample_bytes * static_cast<size_t>(i);
          s[i] = l.is_float ? LoadFloat(p, l.little_endian) : Load16(p, l.little_endian);
        }
        uint16_t c[4];
        for (int i = 0; i < nc; ++i) c[i] = s[colour_at + i];
        if (l.has_alpha) {
          const uint16_t a = s[alpha_at];
          if (l.premultiplied) Unpremultiply<uint16_t>(c, nc, a, 65535);
          c[nc] = a;
        }
        std::memcpy(dst, c, 2 * static_cast<size_t>(out->channels()));
        dst += 2 * out->channels();
      }
    }
  }
  return true;
}

// True when the image's own memory already is a Bitmap layout.
bool Borrowable(const SourceLayout& l) {
  // Each of these needs its samples changed or dropped, so the pixels have to go through Convert.
  if (l.padding || l.premultiplied || l.is_float) return false;
  if (l.has_alpha && l.alpha_first) return false;
  if (l.bits_per_component == 8) return !l.reversed || l.slots == 1;
  return l.little_endian;  // 16-bit samples in our machine's order
}

}  // namespace

// Booleans count as 1 or 0. NaN and infinities count as absent, so callers can compare, clamp and
// cast the result without testing for them.
std::optional<double> GetNumber(CFDictionaryRef dict, CFStringRef key) noexcept {
  if (!dict || !key) return std::nullopt;
  const CFTypeRef v = CFDictionaryGetValue(dict, key);
  if (!v) return std::nullopt;
  if (CFGetTypeID(v) == CFNumberGetTypeID()) {
    double d = 0;
    if (!CFNumberGetValue(static_cast<CFNumberRef>(v), kCFNumberDoubleType, &d) || !std::isfinite(d)) {
      return std::nullopt;
    }
    return d;
  }
  if (CFGetTypeID(v) == CFBooleanGetTypeID()) return CFBooleanGetValue(static_cast<CFBooleanRef>(v)) ? 1.0 : 0.0;
  return std::nullopt;
}

// Any number other than zero is true, since the lookup goes through GetNumber.
std::optional<bool> GetBool(CFDictionaryRef dict, CFStringRef key) noexcept {
  const std::optional<double> n = GetNumber(dict, key);
  if (!n) return std::nullopt;
  return *n != 0;
}

std::optional<std::string> GetString(CFDictionaryRef dict, CFStringRef key) noexcept {
  if (!dict || !key) return std::nullopt;
  const CFTypeRef v = CFDictionaryGetValue(dict, key);
  if (!v || CFGetTypeID(v) != CFStringGetTypeID()) return std::nullopt;
  const auto s = static_cast<CFStringRef>(v);
  // The extra byte is for the terminating NUL that CFStringGetCString writes.
  const CFIndex max = CFStringGetMaximumSizeForEncoding(CFStringGetLength(s), kCFStringEncodingUTF8) + 1;
  try {
    std::string out(static_cast<size_t>(max), '\0');
    if (!CFStringGetCString(s, out.data(), max, kCFStringEncodingUTF8)) return std::nullopt;
    // The buffer was sized for the worst case, so it is cut at the first NUL; a string with a NUL
    // inside it ends there.
    out.resize(std::strlen(out.c_str()));
    return out;
  } catch (...) {
    return std::nullopt;
  }
}

// Null in gives null out, so a nested lookup can be handed straight to GetNumber without a check
// between.
CFDictionaryRef GetDictionary(CFDictionaryRef dict, CFStringRef key) noexcept {
  if (!dict || !key) return nullptr;
  const CFTypeRef v = CFDictionaryGetValue(dict, key);
  if (!v || CFGetTypeID(v) != CFDictionaryGetTypeID()) return nullptr;
  return static_cast<CFDictionaryRef>(v);
}

// Starts from the defaults and overwrites only what is present and usable, so null properties give
// plain defaults.
ImageSettings ReadImageSettings(CFDictionaryRef props) noexcept {
  ImageSettings s;
  if (!props) return s;
  if (auto q = GetNumber(props, k::kCGImageDestinationLossyCompressionQuality)) s.quality = std::clamp(*q, 0.0, 1.0);
  const CFTypeRef colour = CFDictionaryGetValue(props, k::kCGImageDestinationBackgroundColor);
  if (colour && CFGetTypeID(colour) == CGColorGetTypeID()) {
    const auto c = static_cast<CGColorRef>(const_cast<void*>(colour));
    const size_t n = CGColorGetNumberOfComponents(c);
    const CGFloat* v = CGColorGetComponents(c);
    // Three or more components are taken as red, green and blue with no colour space conversion; a
    // further one is ignored.
    if (v && n >= 3) {
      s.background = {v[0], v[1], v[2]};
    } else if (v && n >= 1) {
      s.background = {v[0], v[0], v[0]};  // grey (+ alpha)
    }
  }
  const auto dpi_x = GetNumber(props, k::kCGImagePropertyDPIWidth);
  const auto dpi_y = GetNumber(props, k::kCGImagePropertyDPIHeight);
  if (dpi_x && *dpi_x > 0) s.dpi_x = *dpi_x;
  if (dpi_y && *dpi_y > 0) s.dpi_y = *dpi_y;
  // One usable resolution serves both axes: a width of 300 alone gives 300 by 300. Afterwards both
  // are positive or both are 0.
  if (s.dpi_x > 0 && s.dpi_y == 0) s.dpi_y = s.dpi_x;
  if (s.dpi_y > 0 && s.dpi_x == 0) s.dpi_x = s.dpi_y;
  auto orientation = GetNumber(props, k::kCGImagePropertyOrientation);
  // The TIFF value is consulted only when the top level has none. A top-level 9 is out of range
  // and leaves 0 without trying TIFF.
  if (!orientation) orientation = GetNumber(GetDictionary(props, k::kCGImagePropertyTIFFDictionary),
                                            k::kCGImagePropertyTIFFOrientation);
  if (orientation && *orientation >= 1 && *orientation <= 8) s.orientation = static_cast<int>(*orientation);
  if (auto m = GetNumber(props, k::kCGImageDestinationImageMaxPixelSize); m && *m >= 1) {
    // Capped before the cast, because converting a double too large for the integer type is
    // undefined.
    s.max_pixel_size = static_cast<uint32_t>(std::min(*m, 4294967295.0));
  }
  s.embed_thumbnail = GetBool(props, k::kCGImageDestinationEmbedThumbnail).value_or(false);
  return s;
}

bool BitmapFromImage(CGImageRef image, Bitmap* out, std::string* error) noexcept {
  if (!image || CFGetTypeID(image) != CGImageGetTypeID()) {
    *error = "not an image";
    return false;
  }
  SourceLayout layout;
  if (!DescribeLayout(image, &layout, error)) return false;
  const size_t pixel_bytes = layout.bits_per_component / 8 * static_cast<size_t>(layout.slots);
  // The last row needs only its pixels, not its row padding: 10 RGB pixels of 8 bits in 32-byte
  // rows, 4 rows high, need 32 * 3 + 30 = 126 bytes.
  const uint64_t needed =
      uint64_t{layout.bytes_per_row} * (layout.height - 1) + uint64_t{pixel_bytes} * layout.width;
  // The image's own memory where our CoreGraphics offers it; a copy otherwise.
  const uint8_t* bytes = nullptr;
  std::shared_ptr<const void> owner;
  try {
    if (ZEKCGImageGetBytePtr && ZEKCGImageGetByteCount && ZEKCGImageGetByteCount(image) >= needed) {
      bytes = static_cast<const uint8_t*>(ZEKCGImageGetBytePtr(image));
      // Retaining the image keeps the bytes valid for as long as `owner` lives. If shared_ptr
      // cannot allocate, it runs the deleter itself, so the reference is not leaked.
      if (bytes) owner = std::shared_ptr<const void>(CGImageRetain(image), [](const void* p) { CFRelease(p); });
    }
    if (!bytes) {
      CFDataRef data = CGDataProviderCopyData(CGImageGetDataProvider(image));
      // Ownership is taken before the length check, so data that is too short is released on the
      // early return.
      if (data) owner = std::shared_ptr<const void>(data, [](const void* p) { CFRelease(p); });
      if (!data || static_cast<uint64_t>(CFDataGetLength(data)) < needed) {
        *error = "image data missing or short";
        return false;
      }
      bytes = CFDataGetBytePtr(data);
    }
  } catch (...) {
    *error = "out of memory";
    return false;
  }
  // The bitmap points straight into the image's memory here, and `keep_alive` takes over the
  // owner; without it the pixels would dangle on return.
  if (Borrowable(layout)) {
    out->width = layout.width;
    out->height = layout.height;
    out->kind = layout.colour_components == 1 ? (layout.has_alpha ? PixelKind::GreyAlpha : PixelKind::Grey)
                                              : (layout.has_alpha ? PixelKind::RGBA : PixelKind::RGB);
    out->bits = static_cast<uint8_t>(layout.bits_per_component);
    out->stride = layout.bytes_per_row;
    out->pixels = bytes;
    out->storage.clear();
    out->keep_alive = std::move(owner);
    return true;
  }
  // `owner` lasts until this function returns, long enough for the copy; `out` does not need it
  // afterwards.
  if (!Convert(layout, bytes, out)) {
    *error = "out of memory";
    return false;
  }
  return true;
}

// Turns, scales, reads and then converts, in that order, each step only when needed. `image` is
// repointed at each intermediate, which `upright` and `scaled` hold until the end; borrowed pixels
// outlive them through the bitmap's own owner.
bool PrepareBitmap(CGImageRef image, const ImageSettings& settings, const PixelNeeds& needs, Bitmap* out,
                   std::string* error) noexcept {
  if (!image || CFGetTypeID(image) != CGImageGetTypeID()) {
    *error = "not an image";
    return false;
  }
  CFRef<CGImageRef> upright;
  // 0 means no orientation was given and 1 is already upright, so neither needs a new image.
  if (needs.apply_orientation && settings.orientation > 1) {
    upright = CFRef<CGImageRef>::Adopt(CreateOrientedImage(image, settings.orientation));
    if (!upright) {
      *error = "image could not be turned upright";
      return false;
    }
    image = upright.get();
  }
  CFRef<CGImageRef> scaled;
  if (settings.max_pixel_size > 0) {
    const PixelSize size = {static_cast<uint32_t>(CGImageGetWidth(image)),
                            static_cast<uint32_t>(CGImageGetHeight(image))};
    const PixelSize fit = FitWithin(size, settings.max_pixel_size);
    // An image that already fits is not resampled, which keeps its pixels exact.
    if (fit.width != size.width || fit.height != size.height) {
      scaled = CFRef<CGImageRef>::Adopt(CreateResampledImage(image, fit.width, fit.height));
      if (!scaled) {
        *error = "image could not be scaled";
        return false;
      }
      image = scaled.get();
    }
  }
  Bitmap stored;
  if (!BitmapFromImage(image, &stored, error)) return false;
  PixelKind kind = stored.kind;
  if (!needs.alpha && HasAlpha(kind)) kind = IsGrey(kind) ? PixelKind::Grey : PixelKind::RGB;
  // Runs on the kind left by the alpha step: grey with alpha, for an encoder that takes neither,
  // becomes grey and then RGB.
  if (!needs.grey && IsGrey(kind)) kind = HasAlpha(kind) ? PixelKind::RGBA : PixelKind::RGB;
  // Depth is only ever lowered; an 8-bit image stays at 8 even when the encoder takes 16.
  const uint8_t bits = needs.sixteen ? stored.bits : 8;
  // Nothing to change, so the bitmap is moved on, and borrowed pixels stay borrowed without a
  // copy.
  if (kind == stored.kind && bits == stored.bits) {
    *out = std::move(stored);
    return true;
  }
  if (!ConvertBitmap(stored, kind, bits, settings.background, out)) {
    *error = "out of memory";
    return false;
  }
  return true;
}

std::vector<uint8_t> ProfileFor(CGImageRef image, const Bitmap& bitmap) { return ProfileFor(image, bitmap.kind); }

std::vector<uint8_t> ProfileFor(CGImageRef image, PixelKind kind) {
  CGColorSpaceRef space = image ? CGImageGetColorSpace(image) : nullptr;
  CFDataRef icc = space ? ZEKCGColorSpaceGetICCData(space) : nullptr;
  if (!icc || CFDataGetLength(icc) <= 0) return {};
  const CGColorSpaceModel model = CGColorSpaceGetModel(space);
  // `kind` describes the pixels being written, which may differ from the image's: a grey image
  // widened to RGB gets no profile, since its grey one would not fit three channels.
  const bool matches = IsGrey(kind) ? model == kCGColorSpaceModelMonochrome : model == kCGColorSpaceModelRGB;
  if (!matches) return {};
  const UInt8* bytes = CFDataGetBytePtr(icc);
  return std::vector<uint8_t>(bytes, bytes + CFDataGetLength(icc));
}

// Reads size and alpha from the image's attributes without touching its pixels, and asks the
// supplier when the entry holds no image. `index` is not range-checked, so it must lie within
// `images`. With neither image nor supplier the result is false.
bool EncodeJob::Header(size_t index, uint32_t* width, uint32_t* height, bool* alpha) const noexcept {
  if (CGImageRef image = images[index].image) {
    *width = static_cast<uint32_t>(CGImageGetWidth(image));
    *height = static_cast<uint32_t>(CGImageGetHeight(image));
    const CGImageAlphaInfo info = CGImageGetAlphaInfo(image);
    *alpha = info != kCGImageAlphaNone && info != kCGImageAlphaNoneSkipFirst && info != kCGImageAlphaNoneSkipLast;
    return true;
  }
  return supplier != nullptr && supplier->Header(index, width, height, alpha);
}

}  // namespace zekio
