/*
 * Shared helpers for the codec tests: they open decoders on byte vectors, read typed values out of
 * property dictionaries, turn images into plain 8-bit RGBA, and compare the pixels with
 * ImageMagick or with a computed box average. The Expect functions build on these and report
 * through GoogleTest. A failed ASSERT inside one of them returns from that helper only, so the
 * calling test carries on unless it checks for the failure itself.
 */
#include "test_support.h"

#include "codecs/heif/heif_library.h"
#include "codecs/jpeg2000/jp2_library.h"
#include "keys/keys_internal.h"

#include <CoreGraphics/CoreGraphics.h>
#include <zek_test/icc_profile.h>
#include <zek_test/oracle.h>
#include <zek_test/scratch.h>


#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fstream>

namespace codectest {

// Descriptors are told apart by address, so pass the zekio globals themselves and not copies. HEIF
// and AVIF depend on the same loaded library; formats not named here count as present.
bool DecoderLibraryPresent(const zekio::DecoderDescriptor& descriptor) {
  if (&descriptor == &zekio::kHEIFDecoder || &descriptor == &zekio::kAVIFDecoder) {
    return zekio::heif::Load() != nullptr;
  }
  if (&descriptor == &zekio::kJPEG2000Decoder) return zekio::jp2::Load() != nullptr;
  return true;
}

// Takes over the bytes and returns whatever the descriptor's open gives, null included, so callers
// assert on the result. With final false the data may still grow, and a cut file can report
// Incomplete instead of UnexpectedEOF.
std::unique_ptr<zekio::Decoder> Open(const zekio::DecoderDescriptor& descriptor, std::vector<uint8_t> bytes,
                                     bool final) {
  zekio::Bytes shared = zekio::AdoptBytes(std::move(bytes));
  return descriptor.open(shared, final);
}

// Starts from an empty dictionary, so it holds just what the decoder adds for this image. The
// CFType callbacks retain the entries, which keeps them valid after the decoder is gone.
DictRef ImageProperties(const zekio::Decoder& decoder, size_t index) {
  auto props = DictRef::Adopt(CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                                        &kCFTypeDictionaryValueCallBacks));
  decoder.AddImageProperties(index, props.get());
  return props;
}

DictRef ContainerProperties(const zekio::Decoder& decoder) {
  auto props = DictRef::Adopt(CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                                        &kCFTypeDictionaryValueCallBacks));
  decoder.AddContainerProperties(props.get());
  return props;
}

// A missing key and a value of another type both give nullopt, so comparing the result with a
// number fails without a crash. Integers and floats both come back as double; use NumberType to
// check how the value is stored.
std::optional<double> Number(CFDictionaryRef dict, CFStringRef key) {
  if (!dict) return std::nullopt;
  const void* value = CFDictionaryGetValue(dict, key);
  if (!value || CFGetTypeID(value) != CFNumberGetTypeID()) return std::nullopt;
  double out = 0;
  CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberDoubleType, &out);
  return out;
}

// Returns 0, which is no valid CFNumberType, when the key is missing or holds something else.
CFNumberType NumberType(CFDictionaryRef dict, CFStringRef key) {
  const void* value = dict ? CFDictionaryGetValue(dict, key) : nullptr;
  if (!value || CFGetTypeID(value) != CFNumberGetTypeID()) return static_cast<CFNumberType>(0);
  return CFNumberGetType(static_cast<CFNumberRef>(value));
}

// Accepts only a real CFBoolean: a CFNumber of 1 gives nullopt.
std::optional<bool> Boolean(CFDictionaryRef dict, CFStringRef key) {
  const void* value = dict ? CFDictionaryGetValue(dict, key) : nullptr;
  if (!value || CFGetTypeID(value) != CFBooleanGetTypeID()) return std::nullopt;
  return CFBooleanGetValue(static_cast<CFBooleanRef>(value)) != 0;
}

// The folder is made once per process, so a second call with the same name overwrites the first
// file.
std::string WriteTemp(const std::string& name, const std::vector<uint8_t>& bytes) {
  static const std::string folder = zektest::MakeScratchFolder("zek_codecs_");
  EXPECT_FALSE(folder.empty()) << "no scratch folder";
  const std::string path = folder + "/" + name;
  // The stream is a temporary, destroyed at the end of this statement, so the file is flushed and
  // closed before the path is handed to another program.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return path;
}

// Opens the first c.size bytes of each file, so size must not exceed the file's length. The one
// expected status serves for the container and for image 0, and a wrong image count ends the
// remaining cases too.
void ExpectPartialFiles(const zekio::DecoderDescriptor& descriptor, std::span<const PartialFile> cases) {
  for (const PartialFile& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + (c.final ? " final" : "") + (*c.label ? " " : "") + c.label);
    auto decoder = Open(descriptor, std::vector<uint8_t>(c.file->begin(), c.file->begin() + c.size), c.final);
    ASSERT_NE(decoder, nullptr);
    EXPECT_EQ(decoder->ContainerStatus(), c.container);
    ASSERT_EQ(decoder->ImageCount(), c.count);
    if (c.count > 0) {
      EXPECT_EQ(decoder->ImageStatus(0), c.container);
    }
  }
}

// Gives an empty string for a missing key, another type, or text that does not fit 511 UTF-8 bytes
// plus the terminator.
std::string String(CFDictionaryRef dict, CFStringRef key) {
  const void* value = dict ? CFDictionaryGetValue(dict, key) : nullptr;
  if (!value || CFGetTypeID(value) != CFStringGetTypeID()) return {};
  char buffer[512] = {};
  if (!CFStringGetCString(static_cast<CFStringRef>(value), buffer, sizeof buffer, kCFStringEncodingUTF8)) return {};
  return buffer;
}

// The result is borrowed from dict: do not release it, and keep dict alive while using it.
CFDictionaryRef SubDictionary(CFDictionaryRef dict, CFStringRef key) {
  const void* value = dict ? CFDictionaryGetValue(dict, key) : nullptr;
  if (!value || CFGetTypeID(value) != CFDictionaryGetTypeID()) return nullptr;
  return static_cast<CFDictionaryRef>(value);
}

// Expects 8-bit or machine-order 16-bit samples, colour first and alpha last. Premultiplied colour
// is left as it is. A null image or missing data gives a result without pixels.
RGBAPixels ReadRGBA(CGImageRef image) {
  RGBAPixels out;
  if (!image) return out;
  out.width = CGImageGetWidth(image);
  out.height = CGImageGetHeight(image);
  const size_t bpc = CGImageGetBitsPerComponent(image);
  const size_t bpp = CGImageGetBitsPerPixel(image);
  const size_t stride = CGImageGetBytesPerRow(image);
  const CGImageAlphaInfo alpha = CGImageGetAlphaInfo(image);
  // Counts a skipped channel as well: 32 bits per pixel at 8 per component is 4 channels, even
  // when the fourth is not alpha. The code below then takes the first three and sets alpha to 255.
  const size_t channels = bpp / bpc;
  const size_t bytes = bpc / 8;
  auto data = zek::CFRef<CFDataRef>::Adopt(CGDataProviderCopyData(CGImageGetDataProvider(image)));
  if (!data) return out;
  const uint8_t* base = CFDataGetBytePtr(data.get());
  out.rgba.resize(out.width * out.height * 4);
  const bool has_alpha = alpha == kCGImageAlphaLast || alpha == kCGImageAlphaPremultipliedLast;
  for (size_t y = 0; y < out.height; ++y) {
    for (size_t x = 0; x < out.width; ++x) {
      // Rows are found by the image's own stride, which may include padding after the last pixel.
      const uint8_t* px = base + y * stride + x * channels * bytes;
      auto sample = [&](size_t c) -> uint8_t {
        if (bytes == 1) return px[c];
        uint16_t v = 0;
        std::memcpy(&v, px + c * 2, 2);  // machine order
        // Rounds to the nearest of 256 levels: 128 gives 0, 129 gives 1 and 65535 gives 255.
        return static_cast<uint8_t>((v + 128) / 257);
      };
      uint8_t* o = out.rgba.data() + (y * out.width + x) * 4;
      const size_t colour = channels - (has_alpha ? 1 : 0);
      if (colour == 1) {
        o[0] = o[1] = o[2] = sample(0);
      } else {
        o[0] = sample(0), o[1] = sample(1), o[2] = sample(2);
      }
      o[3] = has_alpha ? sample(channels - 1) : 255;
    }
  }
  return out;
}

// Asks identify for the size first, because the raw RGBA that convert prints carries none. Returns
// nullopt when a tool is missing, the size cannot be read or too few bytes come back.
std::optional<RGBAPixels> ImageMagickRGBA(const std::string& path, size_t frame, bool coalesce, bool auto_orient) {
  const std::string convert = zektest::OracleTool(zektest::Oracle::kImageMagickConvert);
  const std::string identify = zektest::OracleTool(zektest::Oracle::kImageMagickIdentify);
  if (convert.empty() || identify.empty()) return std::nullopt;
  auto run = zektest::CaptureOutput;
  const std::string whole = "'" + path + "'";
  const std::string one = "'" + path + "[" + std::to_string(frame) + "]'";
  // A coalesced frame has the canvas size; a single frame its own.
  const std::string geometry =
      run(identify + (coalesce ? " -format '%W %H\\n' " + whole : " -format '%w %h\\n' " + one) + " 2>/dev/null");
  RGBAPixels out;
  // identify prints a line for each frame of a whole file; only the first is read, which is enough
  // as coalesced frames share the canvas size.
  if (std::sscanf(geometry.c_str(), "%zu %zu", &out.width, &out.height) != 2) return std::nullopt;
  const std::string bytes =
      run(convert + " " + (coalesce ? whole + " -coalesce" : one) + (auto_orient ? " -auto-orient" : "") +
          " -depth 8 rgba:- 2>/dev/null");
  const size_t frame_bytes = out.width * out.height * 4;
  // Coalesced output holds the frames one after another: on a 10 x 10 canvas, frame 2 starts at
  // byte 800.
  const size_t offset = coalesce ? frame * frame_bytes : 0;
  if (bytes.size() < offset + frame_bytes) return std::nullopt;
  out.rgba.assign(bytes.begin() + static_cast<long>(offset), bytes.begin() + static_cast<long>(offset + frame_bytes));
  return out;
}

// Returns the largest channel difference, or 256, more than two bytes can differ by, when the
// sizes do not match.
int MaxDifference(const RGBAPixels& a, const RGBAPixels& b) {
  if (a.width != b.width || a.height != b.height || a.rgba.size() != b.rgba.size()) return 256;
  int worst = 0;
  for (size_t i = 0; i < a.rgba.size(); i += 4) {
    // Colour under zero alpha cannot be seen, so decoders may differ there.
    if (a.rgba[i + 3] == 0 && b.rgba[i + 3] == 0) continue;
    for (size_t c = 0; c < 4; ++c) worst = std::max(worst, std::abs(int{a.rgba[i + c]} - int{b.rgba[i + c]}));
  }
  return worst;
}

// Averages each factor x factor block of the full image and compares it with one reduced pixel.
// Colour is weighted by alpha: an opaque 200 beside a clear 0 averages to colour 200 with alpha
// 128, not to colour 100.
void ExpectBoxReduction(const RGBAPixels& full, const RGBAPixels& reduced, uint32_t factor, int tolerance) {
  ASSERT_EQ(reduced.width, (full.width + factor - 1) / factor);
  ASSERT_EQ(reduced.height, (full.height + factor - 1) / factor);
  int wrong = 0;
  for (size_t oy = 0; oy < reduced.height; ++oy) {
    for (size_t ox = 0; ox < reduced.width; ++ox) {
      uint64_t colour[3] = {}, alpha = 0, area = 0;
      // Blocks at the right and bottom edges stop at the image border, and area counts only the
      // pixels really there.
      for (size_t y = oy * factor; y < std::min(full.height, (oy + 1) * factor); ++y) {
        for (size_t x = ox * factor; x < std::min(full.width, (ox + 1) * factor); ++x) {
          const auto px = full.At(x, y);
          for (int c = 0; c < 3; ++c) colour[c] += uint64_t{px[c]} * px[3];
          alpha += px[3];
          ++area;
        }
      }
      const auto got = reduced.At(ox, oy);
      std::array<int, 4> want = {0, 0, 0, static_cast<int>((alpha + area / 2) / area)};
      // Adding half the divisor rounds to nearest. A block with no alpha would divide by zero, so
      // its colour is left out here and only its alpha is compared below.
      for (int c = 0; c < 3 && alpha > 0; ++c) want[c] = static_cast<int>((colour[c] + alpha / 2) / alpha);
      for (int c = alpha > 0 ? 0 : 3; c < 4; ++c) {
        // Counts every value beyond the tolerance but prints just the first five, so a broken
        // decoder does not flood the log; the final check still fails with the full count.
        if (std::abs(got[c] - want[c]) > tolerance && ++wrong <= 5) {
          ADD_FAILURE() << "block " << ox << "," << oy << " channel " << c << ": " << int{got[c]} << " != " << want[c];
        }
      }
    }
  }
  EXPECT_EQ(wrong, 0);
}

// The file must carry Exif data with orientation 6, a quarter turn, so a decoder that applied it
// would swap the sides and give another width.
void ExpectWebPExifOrientationReportedNotApplied(const std::vector<uint8_t>& file, size_t stored_width) {
  namespace k = zekio::k;
  auto decoder = Open(zekio::kWebPDecoder, file);
  ASSERT_NE(decoder, nullptr);
  DictRef props = ImageProperties(*decoder, 0);
  EXPECT_NE(SubDictionary(props.get(), k::kCGImagePropertyExifDictionary), nullptr);
  EXPECT_EQ(Number(props.get(), k::kCGImagePropertyOrientation), 6);
  // Orientation is reported, never applied: the pixels keep the stored size.
  ImageRef image = ImageRef::Adopt(decoder->CreateImage(0, {}));
  ASSERT_TRUE(image);
  EXPECT_EQ(CGImageGetWidth(image.get()), stored_width);
}

// The target acts as a lower bound here: the long side may stay above 100 but not fall under it,
// and must be less than below. The source therefore needs a long side well over 100.
void ExpectWebPSmallTargetDecodesSmaller(const std::vector<uint8_t>& file, size_t below) {
  auto decoder = Open(zekio::kWebPDecoder, file);
  ASSERT_NE(decoder, nullptr);
  zekio::DecodeRequest request;
  request.target_max_side = 100;
  ImageRef image = ImageRef::Adopt(decoder->CreateImage(0, request));
  ASSERT_TRUE(image);
  const size_t long_side = std::max(CGImageGetWidth(image.get()), CGImageGetHeight(image.get()));
  EXPECT_GE(long_side, 100u);
  EXPECT_LT(long_side, below);
}

// The same half file is opened twice to show that final alone decides between Incomplete and
// UnexpectedEOF. The image header must lie in the first half, because one image is expected either
// way.
void ExpectWebPPartialDataStatuses(const std::vector<uint8_t>& whole) {
  using zekio::Status;
  const std::vector<uint8_t> half(whole.begin(), whole.begin() + static_cast<long>(whole.size() / 2));
  const struct {
    bool final;
    Status status;
  } cases[] = {{false, Status::Incomplete}, {true, Status::UnexpectedEOF}};
  for (const auto& c : cases) {
    auto decoder = Open(zekio::kWebPDecoder, half, c.final);
    ASSERT_NE(decoder, nullptr);
    EXPECT_EQ(decoder->ContainerStatus(), c.status);
    ASSERT_EQ(decoder->ImageCount(), 1u);
    EXPECT_EQ(decoder->ImageStatus(0), c.status);
  }
  // Eight bytes hold just the RIFF tag and size, not yet the WEBP tag, so no image can be
  // announced.
  auto header = Open(zekio::kWebPDecoder, std::vector<uint8_t>(whole.begin(), whole.begin() + 8), false);
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(header->ContainerStatus(), Status::ReadingHeader);
  EXPECT_EQ(header->ImageCount(), 0u);
}

std::vector<uint8_t> DisplayP3Profile() { return zektest::DisplayP3Profile(kDisplayP3Description); }

// Copies the bytes, so the result does not depend on data staying alive; null gives an empty
// vector.
std::vector<uint8_t> BytesOf(CFDataRef data) {
  if (!data) return {};
  return std::vector<uint8_t>(CFDataGetBytePtr(data), CFDataGetBytePtr(data) + CFDataGetLength(data));
}

// An empty result means a null image or a colour space that yields no ICC data.
std::vector<uint8_t> ProfileOf(CGImageRef image) {
  auto icc = zek::CFRef<CFDataRef>::Adopt(image ? CGColorSpaceCopyICCData(CGImageGetColorSpace(image)) : nullptr);
  return BytesOf(icc.get());
}

}  // namespace codectest
