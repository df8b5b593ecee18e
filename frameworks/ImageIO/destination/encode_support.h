// What every encoder needs from a destination image: its pixels in one of
// the encoders' layouts, and the per-image settings read from its
// properties. Reading a property of the wrong kind (a string where a number
// belongs) counts as the property being absent.
#ifndef ZEK_IMAGEIO_DESTINATION_ENCODE_SUPPORT_H
#define ZEK_IMAGEIO_DESTINATION_ENCODE_SUPPORT_H

#include "common/codec.h"
#include "destination/bitmap.h"

#include <CoreFoundation/CoreFoundation.h>
#include <CoreGraphics/CoreGraphics.h>

#include <optional>
#include <string>
#include <vector>

namespace zekio {

// Typed lookups in a property dictionary; nullopt when absent, kCFNull or of
// another kind. A nested dictionary is borrowed.
std::optional<double> GetNumber(CFDictionaryRef dict, CFStringRef key) noexcept;
std::optional<bool> GetBool(CFDictionaryRef dict, CFStringRef key) noexcept;
std::optional<std::string> GetString(CFDictionaryRef dict, CFStringRef key) noexcept;  // UTF-8
CFDictionaryRef GetDictionary(CFDictionaryRef dict, CFStringRef key) noexcept;

// The per-image settings an encoder honours.
struct ImageSettings {
  std::optional<double> quality;  // kCGImageDestinationLossyCompressionQuality, clamped to 0..1
  Background background;          // kCGImageDestinationBackgroundColor, default white
  double dpi_x = 0, dpi_y = 0;    // DPIWidth / DPIHeight, 0 when absent
  int orientation = 0;            // Orientation (top level, else {TIFF}), 1..8, 0 when absent
  uint32_t max_pixel_size = 0;    // kCGImageDestinationImageMaxPixelSize, 0: none
  bool embed_thumbnail = false;   // kCGImageDestinationEmbedThumbnail
};
ImageSettings ReadImageSettings(CFDictionaryRef props) noexcept;

// What an encoder can take.
struct PixelNeeds {
  bool alpha = true;    // false: composite over the background
  bool grey = true;     // false: grey images become RGB
  bool sixteen = true;  // false: 16-bit images become 8-bit
  bool apply_orientation = false;  // true: turn the pixels upright (formats without an orientation tag)
};

// The image's pixels (turned upright when asked, then downscaled to
// `max_pixel_size` when given) in the
// nearest layout the encoder takes. False with a reason for pixel layouts
// that cannot be read (other colour models, odd component sizes).
bool PrepareBitmap(CGImageRef image, const ImageSettings& settings, const PixelNeeds& needs, Bitmap* out,
                   std::string* error) noexcept;

// The image's pixels as stored: grey or RGB, with alpha when it has alpha,
// 8 or 16 bits; borrowed when the layout already matches.
bool BitmapFromImage(CGImageRef image, Bitmap* out, std::string* error) noexcept;

// The ICC profile of the image's colour space, byte for byte, when it
// describes the bitmap's colour model (an RGB profile for colour pixels, a
// grey one for grey); empty otherwise. Pixels are never converted, so the
// profile stays true to them.
std::vector<uint8_t> ProfileFor(CGImageRef image, const Bitmap& bitmap);
std::vector<uint8_t> ProfileFor(CGImageRef image, PixelKind kind);

}  // namespace zekio

#endif  // ZEK_IMAGEIO_DESTINATION_ENCODE_SUPPORT_H
