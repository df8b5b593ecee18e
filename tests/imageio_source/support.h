// Shared fixture and helpers of the image source tests.
#ifndef ZEK_TESTS_IMAGEIO_SOURCE_SUPPORT_H
#define ZEK_TESTS_IMAGEIO_SOURCE_SUPPORT_H

#include <CoreFoundation/CoreFoundation.h>
#include <CoreGraphics/CoreGraphics.h>
#include <ImageIO/ImageIO.h>
#include <ZEK/CFRef.h>
#include <gtest/gtest.h>
#include <zek_test/files.h>
#include <zek_test/leak_checked_test.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zektest {

using zek::CFRef;

struct ImageTraits {
  static void Retain(CGImageRef i) noexcept { CGImageRetain(i); }
  static void Release(CGImageRef i) noexcept { CGImageRelease(i); }
};
using ImageRef = zek::Ref<CGImageRef, ImageTraits>;
using SourceRef = CFRef<CGImageSourceRef>;

// Every test ends with no CF object alive that it made, and balanced
// retains of the immortal constants.
using SourceTest = LeakCheckedTest;

CFRef<CFDataRef> MakeData(const std::vector<uint8_t>& bytes);
SourceRef SourceFromBytes(const std::vector<uint8_t>& bytes, CFDictionaryRef options = nullptr);

// An options dictionary from key/value pairs (values: CFBoolean or numbers).
CFRef<CFDictionaryRef> Options(std::initializer_list<std::pair<CFStringRef, CFTypeRef>> entries);
CFRef<CFNumberRef> Number(int value);

std::optional<int64_t> IntValue(CFDictionaryRef dict, CFStringRef key);
std::optional<double> DoubleValue(CFDictionaryRef dict, CFStringRef key);
std::string StringValue(CFTypeRef value);  // "" for non-strings
CFDictionaryRef SubDict(CFDictionaryRef dict, CFStringRef key);  // borrowed or null

// RGB(A) pixels, 8 bits per component, rows top to bottom.
struct Pixels {
  uint32_t width = 0, height = 0, channels = 0;
  std::vector<uint8_t> data;
  const uint8_t* at(uint32_t x, uint32_t y) const { return &data[(size_t{y} * width + x) * channels]; }
};
// The image's pixels as 8-bit RGBA (grey spread to RGB), whatever its layout.
Pixels ReadRGBA(CGImageRef image);

// Fixtures made with the reference libraries.
std::vector<uint8_t> EncodePng(const Pixels& pixels, int bit_depth = 8, bool interlace = false);
// Four channels are CMYK, written as given (with libjpeg's Adobe marker).
std::vector<uint8_t> EncodeJpeg(const Pixels& pixels, bool progressive, int quality = 95,
                                const std::vector<uint8_t>& exif_app1 = {});
// An Exif APP1 payload ("Exif\0\0" + TIFF) holding only an orientation.
std::vector<uint8_t> ExifWithOrientation(int orientation);
// A test picture: four coloured quadrants (red, green / blue, white).
Pixels Quadrants(uint32_t width, uint32_t height, uint32_t channels = 3);

// ImageMagick's 8-bit sRGB conversion of the file at `path` (CMYK by the
// plain formula, without a profile), as RGB pixels; empty, and a failure
// added, when ImageMagick is missing or cannot convert it.
Pixels ImageMagickSRGB(const std::string& path);
// The JPEG `bytes` reads as a CMYK image whose colours stay, on average,
// within 3 levels of `reference`.
void ExpectCmykColoursMatch(const std::vector<uint8_t>& bytes, const Pixels& reference);

// `source` is a 640x480 JPEG holding a 160x120 Exif thumbnail: that one
// without options, a 320x240 one made from the image when asked Always.
void ExpectEmbeddedThumbnailUnlessAlways(CGImageSourceRef source);

// Every entry point on `source` (one index past the end too): valid
// statuses, thumbnails within their bound, nothing else asked of it.
void ExerciseEveryEntryPoint(CGImageSourceRef source);

}  // namespace zektest

#endif  // ZEK_TESTS_IMAGEIO_SOURCE_SUPPORT_H
