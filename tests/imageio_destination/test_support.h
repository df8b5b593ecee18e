// Shared fixture and helpers for the destination tests: images made in
// code, encoding into memory, decoding back through our image source, and
// the leak ledger.
#ifndef ZEK_TESTS_IMAGEIO_DESTINATION_TEST_SUPPORT_H
#define ZEK_TESTS_IMAGEIO_DESTINATION_TEST_SUPPORT_H

#include <CoreFoundation/CoreFoundation.h>
#include <CoreGraphics/CoreGraphics.h>
#include <ImageIO/ImageIO.h>
#include <ZEK/CFRef.h>
#include <gtest/gtest.h>
#include <zek_test/files.h>
#include <zek_test/leak_checked_test.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace zektest {

using zek::CFRef;

// One pixel, straight alpha, 16-bit scale.
struct RGBA16 {
  uint16_t r, g, b, a;
  bool operator==(const RGBA16&) const = default;
};

// A CGImage layout to build test images in.
struct Layout {
  const char* name;
  size_t bits_per_component;  // 8, 16 or 32 (float)
  bool grey;
  CGBitmapInfo info;          // alpha info | byte order | float flag
  size_t row_padding = 0;     // extra bytes per row
};

// Test names show the layout's name.
inline void PrintTo(const Layout& layout, std::ostream* os) { *os << layout.name; }

// An image whose pixel (x, y) is `pixel(x, y)`, stored in `layout`
// (premultiplied when the layout says so).
CFRef<CGImageRef> MakeImage(uint32_t w, uint32_t h, const Layout& layout,
                            const std::function<RGBA16(uint32_t, uint32_t)>& pixel);
// A smooth test pattern with some alpha, and a photo-like noisy one.
RGBA16 Pattern(uint32_t x, uint32_t y);
RGBA16 OpaquePattern(uint32_t x, uint32_t y);

// The pixels of any image our decoder makes, as straight RGBA16.
std::vector<RGBA16> ReadPixels(CGImageRef image);

CFRef<CFStringRef> Str(const char* text);
CFRef<CFNumberRef> Num(double v);
CFRef<CFNumberRef> Int(int v);
CFRef<CFMutableDictionaryRef> Dict();
CFRef<CFURLRef> FileURL(const std::string& path);

// Encodes `images` (each with its properties) as `type` into memory; empty
// when creation or finalize fails.
std::vector<uint8_t> Encode(const char* type, const std::vector<CGImageRef>& images,
                            const std::vector<CFDictionaryRef>& properties = {},
                            CFDictionaryRef container = nullptr);

CFRef<CGImageSourceRef> SourceOf(const std::vector<uint8_t>& bytes);
// The first image at its stored depth (16-bit files give 16 bits).
CFRef<CGImageRef> DecodeFirst(const std::vector<uint8_t>& bytes);
CFRef<CFDictionaryRef> PropertiesOf(const std::vector<uint8_t>& bytes, size_t index = 0);

std::optional<double> NumberAt(CFDictionaryRef dict, const char* key);
std::optional<double> NumberAt(CFDictionaryRef dict, const char* sub, const char* key);
std::optional<std::string> StringAt(CFDictionaryRef dict, const char* sub, const char* key);
CFDictionaryRef DictAt(CFDictionaryRef dict, const char* key);

// The corpus file's path; the test fails where it is missing.
std::string CorpusPath(const char* relative);
// A fresh empty folder under the test temp folder.
std::string TempFolder();
// `bytes` written as `name` in a fresh folder (stored in *folder); the
// caller removes both.
std::string SaveTemp(const std::vector<uint8_t>& bytes, const char* name, std::string* folder);

// Equal pixels; the colour of fully transparent pixels is free.
void ExpectSamePixels(const std::vector<RGBA16>& expected, const std::vector<RGBA16>& actual);

// `photo` as JPEG at quality 0.9 decodes close to it (PSNR over 40); at 0.3
// the file is under half the size.
void ExpectJpegQualityTradesSizeForFidelity(CGImageRef photo);

// Peak signal-to-noise ratio of the colour of two equally sized images.
double PSNR(const std::vector<RGBA16>& a, const std::vector<RGBA16>& b);

// Runs exiftool (when installed) and returns its output; nullopt otherwise.
std::optional<std::string> ExifTool(const std::string& args, const std::string& file);

}  // namespace zektest

#endif  // ZEK_TESTS_IMAGEIO_DESTINATION_TEST_SUPPORT_H
