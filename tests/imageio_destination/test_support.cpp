/*
 * Builds test images from pixel functions, sends them through CGImageDestination and CGImageSource
 * in memory, and reads the results back in one common form for comparison. MakeImage packs RGBA16
 * values into a layout and ReadPixels undoes it, so the two must agree on slot order, byte order
 * and premultiplication. Encode and DecodeFirst do the trip between them. Core Foundation objects
 * that are created here are held in owning CFRefs, while the property lookups turn a missing or
 * wrongly typed value into null or nullopt.
 */
#include "test_support.h"
#include <zek_test/corpus.h>
#include <zek_test/oracle.h>
#include <zek_test/scratch.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace zektest {

// A pure function of the position, so a test can compute the expected pixels again. Alpha is 0 on
// the diagonals where x and y are equal modulo 4, otherwise 0x8080 where x divides by 3, otherwise
// full: (0, 0) gives 0, (3, 0) gives 0x8080 and (1, 0) gives 0xFFFF.
RGBA16 Pattern(uint32_t x, uint32_t y) {
  const uint16_t a = static_cast<uint16_t>((x * 37 + y * 11) % 4 == 0 ? 0 : (x % 3 == 0 ? 0x8080 : 0xFFFF));
  return {static_cast<uint16_t>((x * 2311 + y * 97) & 0xFFFF), static_cast<uint16_t>((y * 4099 + x * 13) & 0xFFFF),
          static_cast<uint16_t>(((x ^ y) * 1021) & 0xFFFF), a};
}

RGBA16 OpaquePattern(uint32_t x, uint32_t y) {
  RGBA16 p = Pattern(x, y);
  p.a = 0xFFFF;
  return p;
}

namespace {

bool HasAlpha(CGImageAlphaInfo a) {
  return a == kCGImageAlphaPremultipliedLast || a == kCGImageAlphaPremultipliedFirst || a == kCGImageAlphaLast ||
         a == kCGImageAlphaFirst;
}
bool Premultiplied(CGImageAlphaInfo a) {
  return a == kCGImageAlphaPremultipliedLast || a == kCGImageAlphaPremultipliedFirst;
}
bool AlphaFirst(CGImageAlphaInfo a) {
  return a == kCGImageAlphaPremultipliedFirst || a == kCGImageAlphaFirst || a == kCGImageAlphaNoneSkipFirst;
}
// Differs from HasAlpha for the two NoneSkip kinds: they take up a slot in memory, which shifts or
// widens the pixel, but its content is not alpha.
bool HasSlot(CGImageAlphaInfo a) { return a != kCGImageAlphaNone; }

// Stores a 16-bit value at the sample's own depth: 8 bits keep the high byte, 16 bits put 0x1234
// down as 34 12 when little and 12 34 when big, and floats scale to 0 to 1. A 32-bit sample
// without the float flag is left unwritten.
void PutSample(uint8_t* p, size_t bpc, bool little, bool is_float, uint16_t v) {
  if (bpc == 8) {
    *p = static_cast<uint8_t>(v >> 8);
  } else if (bpc == 16) {
    p[little ? 0 : 1] = static_cast<uint8_t>(v);
    p[little ? 1 : 0] = static_cast<uint8_t>(v >> 8);
  } else if (is_float) {
    const float f = v / 65535.0f;
    uint8_t b[4];
    std::memcpy(b, &f, 4);
    // b is in host order, which this loop takes to be little-endian.
    for (int i = 0; i < 4; ++i) p[i] = little ? b[i] : b[3 - i];
  }
}

// Multiplying by 257 repeats the byte, so 0xFF gives 0xFFFF and 0x80 gives 0x8080; Pattern's alpha
// values therefore pass through 8 bits unchanged. There is no float case, so ReadPixels turns
// other depths away first.
uint16_t GetSample(const uint8_t* p, size_t bpc, bool little) {
  if (bpc == 8) return static_cast<uint16_t>(*p * 257);
  return little ? static_cast<uint16_t>(p[0] | (p[1] << 8)) : static_cast<uint16_t>((p[0] << 8) | p[1]);
}

}  // namespace

CFRef<CGImageRef> MakeImage(uint32_t w, uint32_t h, const Layout& layout,
                            const std::function<RGBA16(uint32_t, uint32_t)>& pixel) {
  const auto alpha = static_cast<CGImageAlphaInfo>(layout.info & kCGBitmapAlphaInfoMask);
  const uint32_t order = layout.info & kCGBitmapByteOrderMask;
  const size_t bpc = layout.bits_per_component;
  const int nc = layout.grey ? 1 : 3;
  const int slots = nc + (HasSlot(alpha) ? 1 : 0);
  const size_t bpp = bpc * static_cast<size_t>(slots);
  const size_t row = bpp / 8 * w + layout.row_padding;
  const bool little = order == kCGBitmapByteOrder16Little || order == kCGBitmapByteOrder32Little;
  // With 8-bit components, little-endian order applies to the whole 32-bit pixel, so the slots run
  // backwards. Wider components keep their slot order and PutSample swaps the bytes inside each
  // sample.
  const bool reversed = bpc == 8 && little;
  const bool is_float = (layout.info & kCGBitmapFloatComponents) != 0;
  std::vector<uint8_t> bytes(row * h, 0xEE);  // padding shows up if read
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      RGBA16 p = pixel(x, y);
      if (!HasAlpha(alpha)) p.a = 0xFFFF;
      uint16_t colour[3] = {p.r, p.g, p.b};
      // Grey images keep the green value alone; ReadPixels later repeats it in all three channels.
      if (layout.grey) colour[0] = p.g;
      if (Premultiplied(alpha)) {
        // This result stands for 16-bit and float layouts; 8-bit ones replace it below. The
        // largest sum, 65535 * 65535 + 32767, still fits 32 bits.
        for (auto& c : colour) c = static_cast<uint16_t>((uint32_t{c} * p.a + 32767) / 65535);
      }
      if (bpc == 8 && Premultiplied(alpha)) {
        // Premultiply in 8 bits, as a drawing context would.
        const uint32_t a8 = p.a >> 8;
        uint16_t straight[3] = {p.r, p.g, p.b};
        if (layout.grey) straight[0] = p.g;
        // The division comes before the shift, which moves the level into the high byte that
        // PutSample keeps. Level 200 at alpha 128: (25600 + 127) / 255 = 100, stored as 0x6400.
        for (int i = 0; i < nc; ++i) colour[i] = static_cast<uint16_t>(((straight[i] >> 8) * a8 + 127) / 255 << 8);
      }
      uint16_t s[4];
      int at = 0;
      if (HasSlot(alpha) && AlphaFirst(alpha)) s[at++] = p.a;
      for (int i = 0; i < nc; ++i) s[at++] = colour[i];
      if (HasSlot(alpha) && !AlphaFirst(alpha)) s[at++] = p.a;
      uint8_t* dst = bytes.data() + row * y + bpp / 8 * x;
      for (int i = 0; i < slots; ++i) {
        // For premultiplied-first little-endian pixels, s holds A, R, G, B and goes to bytes 3, 2,
        // 1, 0, so memory reads B, G, R, A.
        const int slot = reversed ? slots - 1 - i : i;
        PutSample(dst + bpc / 8 * static_cast<size_t>(slot), bpc, little, is_float, s[i]);
      }
    }
  }
  // CFDataCreate copies the buffer, and the image holds on to the provider and its data, so the
  // locals may go when this returns.
  auto data = CFRef<CFDataRef>::Adopt(CFDataCreate(nullptr, bytes.data(), static_cast<CFIndex>(bytes.size())));
  auto provider = CFRef<CGDataProviderRef>::Adopt(CGDataProviderCreateWithCFData(data.get()));
  auto space = CFRef<CGColorSpaceRef>::Adopt(layout.grey ? CGColorSpaceCreateDeviceGray() : CGColorSpaceCreateDeviceRGB());
  return CFRef<CGImageRef>::Adopt(CGImageCreate(w, h, bpc, bpp, row, space.get(), layout.info, provider.get(),
                                                nullptr, false, kCGRenderingIntentDefault));
}

// Gives straight RGBA, row by row, whatever the layout. A null image gives an empty result without
// a failure of its own; a depth other than 8 or 16 also records one.
std::vector<RGBA16> ReadPixels(CGImageRef image) {
  std::vector<RGBA16> out;
  if (!image) return out;
  const size_t w = CGImageGetWidth(image), h = CGImageGetHeight(image);
  const size_t bpc = CGImageGetBitsPerComponent(image), bpp = CGImageGetBitsPerPixel(image);
  const size_t row = CGImageGetBytesPerRow(image);
  const CGBitmapInfo info = CGImageGetBitmapInfo(image);
  const CGImageAlphaInfo alpha = CGImageGetAlphaInfo(image);
  const uint32_t order = info & kCGBitmapByteOrderMask;
  const bool little = order == kCGBitmapByteOrder16Little || order == kCGBitmapByteOrder32Little;
  const bool grey = CGColorSpaceGetModel(CGImageGetColorSpace(image)) == kCGColorSpaceModelMonochrome;
  const int nc = grey ? 1 : 3;
  const int slots = static_cast<int>(bpp / bpc);
  auto data = CFRef<CFDataRef>::Adopt(CGDataProviderCopyData(CGImageGetDataProvider(image)));
  EXPECT_TRUE(data);
  EXPECT_TRUE(bpc == 8 || bpc == 16);
  if (!data || (bpc != 8 && bpc != 16)) return out;
  const uint8_t* bytes = CFDataGetBytePtr(data.get());
  for (size_t y = 0; y < h; ++y) {
    for (size_t x = 0; x < w; ++x) {
      const uint8_t* p = bytes + row * y + bpp / 8 * x;
      uint16_t s[4] = {0, 0, 0, 0xFFFF};
      for (int i = 0; i < slots; ++i) {
        const int slot = bpc == 8 && little ? slots - 1 - i : i;
        s[i] = GetSample(p + bpc / 8 * static_cast<size_t>(slot), bpc, little);
      }
      // A skipped first slot moves the colours along just as a real alpha does.
      const int colour_at = AlphaFirst(alpha) ? 1 : 0;
      RGBA16 px{s[colour_at], s[colour_at + (nc == 3 ? 1 : 0)], s[colour_at + (nc == 3 ? 2 : 0)], 0xFFFF};
      if (HasAlpha(alpha)) {
        px.a = s[AlphaFirst(alpha) ? 0 : nc];
        if (Premultiplied(alpha) && px.a != 0xFFFF) {
          // Divides the alpha out, rounding to nearest: 25700 at alpha 0x8080 gives 51199. Colour
          // above its alpha is capped at 65535, and alpha 0 gives 0 instead of dividing by zero.
          auto un = [&](uint16_t c) {
            return static_cast<uint16_t>(px.a ? std::min<uint32_t>(65535, (uint32_t{c} * 65535 + px.a / 2) / px.a) : 0);
          };
          px.r = un(px.r), px.g = un(px.g), px.b = un(px.b);
        }
      }
      out.push_back(px);
    }
  }
  return out;
}

CFRef<CFStringRef> Str(const char* text) {
  return CFRef<CFStringRef>::Adopt(CFStringCreateWithCString(nullptr, text, kCFStringEncodingUTF8));
}
CFRef<CFNumberRef> Num(double v) { return CFRef<CFNumberRef>::Adopt(CFNumberCreate(nullptr, kCFNumberDoubleType, &v)); }
CFRef<CFNumberRef> Int(int v) { return CFRef<CFNumberRef>::Adopt(CFNumberCreate(nullptr, kCFNumberIntType, &v)); }
CFRef<CFMutableDictionaryRef> Dict() {
  return CFRef<CFMutableDictionaryRef>::Adopt(
      CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
}
CFRef<CFURLRef> FileURL(const std::string& path) {
  return CFRef<CFURLRef>::Adopt(CFURLCreateFromFileSystemRepresentation(
      nullptr, reinterpret_cast<const UInt8*>(path.data()), static_cast<CFIndex>(path.size()), false));
}

// An empty result means that the destination could not be created or the finalize failed.
// properties may be shorter than images; the images past its end get null. The bytes are copied
// out because data is released on return.
std::vector<uint8_t> Encode(const char* type, const std::vector<CGImageRef>& images,
                            const std::vector<CFDictionaryRef>& properties, CFDictionaryRef container) {
  auto data = CFRef<CFMutableDataRef>::Adopt(CFDataCreateMutable(nullptr, 0));
  auto dest = CFRef<CGImageDestinationRef>::Adopt(
      CGImageDestinationCreateWithData(data.get(), Str(type).get(), images.size(), nullptr));
  if (!dest) return {};
  if (container) CGImageDestinationSetProperties(dest.get(), container);
  for (size_t i = 0; i < images.size(); ++i) {
    CGImageDestinationAddImage(dest.get(), images[i], i < properties.size() ? properties[i] : nullptr);
  }
  if (!CGImageDestinationFinalize(dest.get())) return {};
  const UInt8* p = CFDataGetBytePtr(data.get());
  return std::vector<uint8_t>(p, p + CFDataGetLength(data.get()));
}

CFRef<CGImageSourceRef> SourceOf(const std::vector<uint8_t>& bytes) {
  auto data = CFRef<CFDataRef>::Adopt(CFDataCreate(nullptr, bytes.data(), static_cast<CFIndex>(bytes.size())));
  return CFRef<CGImageSourceRef>::Adopt(CGImageSourceCreateWithData(data.get(), nullptr));
}

CFRef<CGImageRef> DecodeFirst(const std::vector<uint8_t>& bytes) {
  auto source = SourceOf(bytes);
  if (!source) return {};
  // Ask for the stored depth: 16-bit files decode to 16 bits.
  auto options = Dict();
  CFDictionarySetValue(options.get(), kCGImageSourceShouldAllowFloat, kCFBooleanTrue);
  return CFRef<CGImageRef>::Adopt(CGImageSourceCreateImageAtIndex(source.get(), 0, options.get()));
}

CFRef<CFDictionaryRef> PropertiesOf(const std::vector<uint8_t>& bytes, size_t index) {
  auto source = SourceOf(bytes);
  if (!source) return {};
  return CFRef<CFDictionaryRef>::Adopt(CGImageSourceCopyPropertiesAtIndex(source.get(), index, nullptr));
}

// The result is borrowed from dict and is valid only while dict lives.
CFDictionaryRef DictAt(CFDictionaryRef dict, const char* key) {
  if (!dict) return nullptr;
  const CFTypeRef v = CFDictionaryGetValue(dict, Str(key).get());
  return v && CFGetTypeID(v) == CFDictionaryGetTypeID() ? static_cast<CFDictionaryRef>(v) : nullptr;
}

// nullopt covers a null dictionary, a missing key, a value that is not a number and one that does
// not convert to double, so comparing it with an expected number fails the test without a crash.
std::optional<double> NumberAt(CFDictionaryRef dict, const char* key) {
  if (!dict) return std::nullopt;
  const CFTypeRef v = CFDictionaryGetValue(dict, Str(key).get());
  double d = 0;
  if (!v || CFGetTypeID(v) != CFNumberGetTypeID() ||
      !CFNumberGetValue(static_cast<CFNumberRef>(v), kCFNumberDoubleType, &d)) {
    return std::nullopt;
  }
  return d;
}

std::optional<double> NumberAt(CFDictionaryRef dict, const char* sub, const char* key) {
  return NumberAt(DictAt(dict, sub), key);
}

// A null sub looks the key up in dict itself. Text that does not fit the 4096 bytes with its
// terminator gives nullopt, not a cut string.
std::optional<std::string> StringAt(CFDictionaryRef dict, const char* sub, const char* key) {
  CFDictionaryRef d = sub ? DictAt(dict, sub) : dict;
  if (!d) return std::nullopt;
  const CFTypeRef v = CFDictionaryGetValue(d, Str(key).get());
  if (!v || CFGetTypeID(v) != CFStringGetTypeID()) return std::nullopt;
  char buffer[4096];
  if (!CFStringGetCString(static_cast<CFStringRef>(v), buffer, sizeof buffer, kCFStringEncodingUTF8)) {
    return std::nullopt;
  }
  return std::string(buffer);
}

std::string CorpusPath(const char* relative) { return zektest::CorpusFile(relative); }

std::string TempFolder() {
  std::string made = zektest::MakeScratchFolder("zek_dest_");
  EXPECT_FALSE(made.empty());
  return made;
}

std::string SaveTemp(const std::vector<uint8_t>& bytes, const char* name, std::string* folder) {
  *folder = TempFolder();
  const std::string file = *folder + "/" + name;
  FILE* f = std::fopen(file.c_str(), "wb");
  EXPECT_TRUE(f);
  if (f) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  return file;
}

void ExpectSamePixels(const std::vector<RGBA16>& expected, const std::vector<RGBA16>& actual) {
  ASSERT_EQ(expected.size(), actual.size());
  size_t differing = 0;
  for (size_t i = 0; i < expected.size(); ++i) {
    // Colour under alpha 0 cannot be seen and a format may drop it, so only the alpha has to match
    // there.
    const bool same = expected[i].a == 0 ? actual[i].a == 0 : expected[i] == actual[i];
    // The counter goes up for each mismatch, but only the first three are printed; the total is
    // checked at the end.
    if (!same && differing++ < 3) {
      ADD_FAILURE() << "pixel " << i << ": expected " << expected[i].r << "," << expected[i].g << ","
                    << expected[i].b << "," << expected[i].a << " got " << actual[i].r << "," << actual[i].g << ","
                    << actual[i].b << "," << actual[i].a;
    }
  }
  EXPECT_EQ(differing, 0u);
}

void ExpectJpegQualityTradesSizeForFidelity(CGImageRef photo) {
  auto props = Dict();
  CFDictionarySetValue(props.get(), kCGImageDestinationLossyCompressionQuality, Num(0.9).get());
  const auto bytes = Encode("public.jpeg", {photo}, {props.get()});
  ASSERT_FALSE(bytes.empty());
  auto decoded = DecodeFirst(bytes);
  ASSERT_TRUE(decoded);
  // 40 dB allows a mean squared error of about 6.5, or roughly 2.5 levels of 255.
  EXPECT_GT(PSNR(ReadPixels(photo), ReadPixels(decoded.get())), 40.0);

  // Lower quality gives a smaller file.
  CFDictionarySetValue(props.get(), kCGImageDestinationLossyCompressionQuality, Num(0.3).get());
  const auto small = Encode("public.jpeg", {photo}, {props.get()});
  ASSERT_FALSE(small.empty());
  EXPECT_LT(small.size(), bytes.size() / 2);
}

// Works on 8-bit levels and leaves alpha out. An error of one level everywhere gives about 48 dB.
// Identical images give 99 in place of infinity; empty or unequal inputs give 0, which fails a
// minimum check.
double PSNR(const std::vector<RGBA16>& a, const std::vector<RGBA16>& b) {
  if (a.size() != b.size() || a.empty()) return 0;
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    for (auto [x, y] : {std::pair{a[i].r, b[i].r}, std::pair{a[i].g, b[i].g}, std::pair{a[i].b, b[i].b}}) {
      const double d = (x >> 8) - (y >> 8);
      sum += d * d;
    }
  }
  const double mse = sum / (3.0 * a.size());
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// nullopt when the tool is not there, so a caller can tell that from empty output. args is put in
// unquoted and may hold several options; file must not contain a single quote.
std::optional<std::string> ExifTool(const std::string& args, const std::string& file) {
  const std::string exiftool = OracleTool(Oracle::kExiftool);
  if (exiftool.empty()) return std::nullopt;
  return CaptureOutput(exiftool + " " + args + " '" + file + "' 2>/dev/null");
}

}  // namespace zektest
