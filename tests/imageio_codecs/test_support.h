// Shared pieces of the decoder tests: corpus paths, opening a decoder over
// bytes, reading properties and pixels back, ImageMagick as an independent
// decoder, and the leak-checked fixture.
#ifndef ZEK_TESTS_IMAGEIO_CODECS_TEST_SUPPORT_H
#define ZEK_TESTS_IMAGEIO_CODECS_TEST_SUPPORT_H

#include "common/codec.h"
#include "codecs/bmp/bmp_format.h"
#include "codecs/gif/gif_format.h"
#include "codecs/heif/heif_format.h"
#include "codecs/jpeg/jpeg_format.h"
#include "codecs/jpeg2000/jp2_format.h"
#include "codecs/jpegxl/jxl_format.h"
#include "codecs/openexr/exr_format.h"
#include "codecs/png/png_format.h"
#include "codecs/tiff/tiff_format.h"
#include "codecs/webp/webp_format.h"

#include <ZEK/CFRef.h>
#include <gtest/gtest.h>
#include <zek_test/files.h>
#include <zek_test/leak_checked_test.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace codectest {

struct CGImageTraits {
  static void Retain(CGImageRef r) noexcept { CGImageRetain(r); }
  static void Release(CGImageRef r) noexcept { CGImageRelease(r); }
};
using ImageRef = zek::Ref<CGImageRef, CGImageTraits>;
using DictRef = zek::CFRef<CFMutableDictionaryRef>;

// Every test ends with as many live CF objects as it began with.
using zektest::LeakCheckedTest;

// A corpus file's path; the test fails where it is missing.
inline std::string CorpusPath(const std::string& relative) { return zektest::CorpusFile(relative); }

using zektest::ReadFileBytes;

// A file `name` holding `bytes` in this process's scratch folder (removed at
// exit), for the oracle tools that read files; its path.
std::string WriteTemp(const std::string& name, const std::vector<uint8_t>& bytes);

// False for a decoder whose codec library is loaded at run time and absent
// on this machine (HEIF, AVIF, JPEG 2000). `./zek test` installs them all, so
// a test that needs one fails without it.
bool DecoderLibraryPresent(const zekio::DecoderDescriptor& descriptor);
#define REQUIRE_LIBRARY(descriptor)                          \
  ASSERT_TRUE(::codectest::DecoderLibraryPresent(descriptor)) \
      << (descriptor).format->uti << ": codec library missing (./zek installs it)"

std::unique_ptr<zekio::Decoder> Open(const zekio::DecoderDescriptor& descriptor, std::vector<uint8_t> bytes,
                                     bool final = true);

// The first `size` bytes of `*file`, `final` or more to come, with the
// container status and the image count they give.
struct PartialFile {
  const std::vector<uint8_t>* file;
  size_t size;
  bool final;
  zekio::Status container;
  size_t count;
  const char* label = "";  // added to the trace
};
// Each case opens with `descriptor` as it says; a first image has the
// container's status.
void ExpectPartialFiles(const zekio::DecoderDescriptor& descriptor, std::span<const PartialFile> cases);

DictRef ImageProperties(const zekio::Decoder& decoder, size_t index);
DictRef ContainerProperties(const zekio::Decoder& decoder);
std::optional<double> Number(CFDictionaryRef dict, CFStringRef key);
CFNumberType NumberType(CFDictionaryRef dict, CFStringRef key);  // 0 when absent
std::optional<bool> Boolean(CFDictionaryRef dict, CFStringRef key);
std::string String(CFDictionaryRef dict, CFStringRef key);
CFDictionaryRef SubDictionary(CFDictionaryRef dict, CFStringRef key);  // borrowed or nullptr

// An image's pixels as 8-bit RGBA (grey spread to RGB, no alpha read as 255).
struct RGBAPixels {
  size_t width = 0, height = 0;
  std::vector<uint8_t> rgba;
  std::array<uint8_t, 4> At(size_t x, size_t y) const {
    const uint8_t* p = rgba.data() + (y * width + x) * 4;
    return {p[0], p[1], p[2], p[3]};
  }
};
RGBAPixels ReadRGBA(CGImageRef image);

// An RGB ICC profile with the Display P3 primaries, described as
// kDisplayP3Description, made with lcms2; longer than one GIF sub-block.
inline constexpr char kDisplayP3Description[] = "Display P3 (test)";
std::vector<uint8_t> DisplayP3Profile();
// The bytes of `data` (empty for nullptr), and the profile an image is tagged with.
std::vector<uint8_t> BytesOf(CFDataRef data);
std::vector<uint8_t> ProfileOf(CGImageRef image);

// ImageMagick's decode of frame `frame` (coalesced for animations) as RGBA,
// or nullopt (and a failure when ImageMagick itself is missing) where it
// cannot read the file. `auto_orient`: turned as the file's own orientation
// says (ImageMagick keeps a Targa's bottom-up rows as stored otherwise).
std::optional<RGBAPixels> ImageMagickRGBA(const std::string& path, size_t frame, bool coalesce,
                                          bool auto_orient = false);

// Largest difference of any component, ignoring colour where both are fully
// transparent.
int MaxDifference(const RGBAPixels& a, const RGBAPixels& b);

// `reduced` is `full` averaged in factor x factor blocks (colour weighted by
// alpha, the last row and column of blocks short), within `tolerance`.
void ExpectBoxReduction(const RGBAPixels& full, const RGBAPixels& reduced, uint32_t factor, int tolerance);

// Checks shared by the WebP tests on files written here and on the corpus.
// An Exif chunk with Orientation 6 reaches the dictionaries; the image keeps
// its stored `stored_width`.
void ExpectWebPExifOrientationReportedNotApplied(const std::vector<uint8_t>& file, size_t stored_width);
// A 100-pixel target decodes at least 100 and under `below` on the long side.
void ExpectWebPSmallTargetDecodesSmaller(const std::vector<uint8_t>& file, size_t below);
// The first half of `whole` is incomplete while more may come and cut short
// once final; its first 8 bytes are still the header.
void ExpectWebPPartialDataStatuses(const std::vector<uint8_t>& whole);

}  // namespace codectest

#endif  // ZEK_TESTS_IMAGEIO_CODECS_TEST_SUPPORT_H
