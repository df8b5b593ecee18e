/*
 * Shared helpers that make test images in memory, open them as image sources and turn the results
 * into plain values that expectations can compare. A typical path runs from Quadrants through
 * EncodePng or EncodeJpeg to SourceFromBytes, and a decoded image comes back through ReadRGBA in
 * the same Pixels type. The property readers check for null and for the wrong type, so the result
 * of SubDict can go straight into IntValue or DoubleValue. The later functions hold whole groups
 * of expectations and report through the running test; one of them takes its reference picture
 * from ImageMagick.
 */
#include "support.h"

#include <zek_test/oracle.h>
#include <zek_test/scratch.h>

#include <cstdio>
#include <cstdlib>
#include <csetjmp>
#include <cstring>

#include <jpeglib.h>
#include <png.h>

namespace zektest {

CFRef<CFDataRef> MakeData(const std::vector<uint8_t>& bytes) {
  // CFDataCreate copies the bytes, so the vector may be changed or destroyed afterwards.
  return CFRef<CFDataRef>::Adopt(CFDataCreate(nullptr, bytes.data(), static_cast<CFIndex>(bytes.size())));
}

SourceRef SourceFromBytes(const std::vector<uint8_t>& bytes, CFDictionaryRef options) {
  auto data = MakeData(bytes);
  return SourceRef::Adopt(CGImageSourceCreateWithData(data.get(), options));
}

CFRef<CFDictionaryRef> Options(std::initializer_list<std::pair<CFStringRef, CFTypeRef>> entries) {
  // The standard callbacks retain keys and values, so a caller may pass a temporary such as
  // Number(64).get(). The capacity of 0 sets no limit.
  CFMutableDictionaryRef dict =
      CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  // When a key is listed twice, the later value replaces the earlier one.
  for (const auto& [key, value] : entries) CFDictionarySetValue(dict, key, value);
  return CFRef<CFDictionaryRef>::Adopt(dict);
}

CFRef<CFNumberRef> Number(int value) {
  return CFRef<CFNumberRef>::Adopt(CFNumberCreate(nullptr, kCFNumberIntType, &value));
}

// A null dictionary, a missing key and a value that is not a number all give nullopt, which keeps
// them apart from a stored 0.
std::optional<int64_t> IntValue(CFDictionaryRef dict, CFStringRef key) {
  if (dict == nullptr) return std::nullopt;
  CFTypeRef v = CFDictionaryGetValue(dict, key);
  if (v == nullptr || CFGetTypeID(v) != CFNumberGetTypeID()) return std::nullopt;
  int64_t out = 0;
  CFNumberGetValue(static_cast<CFNumberRef>(v), kCFNumberSInt64Type, &out);
  return out;
}

std::optional<double> DoubleValue(CFDictionaryRef dict, CFStringRef key) {
  if (dict == nullptr) return std::nullopt;
  CFTypeRef v = CFDictionaryGetValue(dict, key);
  if (v == nullptr || CFGetTypeID(v) != CFNumberGetTypeID()) return std::nullopt;
  double out = 0;
  CFNumberGetValue(static_cast<CFNumberRef>(v), kCFNumberDoubleType, &out);
  return out;
}

// Returns "" for null, for anything but a string, and for text that does not fit the buffer: 4095
// UTF-8 bytes plus the terminator. A test that needs the entry to exist must therefore check for a
// non-empty result.
std::string StringValue(CFTypeRef value) {
  if (value == nullptr || CFGetTypeID(value) != CFStringGetTypeID()) return "";
  char buffer[4096];
  if (!CFStringGetCString(static_cast<CFStringRef>(value), buffer, sizeof buffer, kCFStringEncodingUTF8)) return "";
  return buffer;
}

// The result is borrowed from the parent dictionary. It is valid only while the parent is, and
// must not be adopted or released.
CFDictionaryRef SubDict(CFDictionaryRef dict, CFStringRef key) {
  if (dict == nullptr) return nullptr;
  CFTypeRef v = CFDictionaryGetValue(dict, key);
  if (v == nullptr || CFGetTypeID(v) != CFDictionaryGetTypeID()) return nullptr;
  return static_cast<CFDictionaryRef>(v);
}

// Handles 8-bit and 16-bit samples, with grey or with colour in its first three channels. Samples
// are copied as stored, with no colour conversion and no undoing of premultiplied alpha. A null
// image or missing data gives an empty Pixels.
Pixels ReadRGBA(CGImageRef image) {
  Pixels out;
  if (image == nullptr) return out;
  const size_t w = CGImageGetWidth(image), h = CGImageGetHeight(image);
  const size_t bpc = CGImageGetBitsPerComponent(image), bpp = CGImageGetBitsPerPixel(image);
  const size_t stride = CGImageGetBytesPerRow(image);
  const size_t colours = CGColorSpaceGetNumberOfComponents(CGImageGetColorSpace(image));
  const CGImageAlphaInfo alpha = CGImageGetAlphaInfo(image);
  const bool little16 = (CGImageGetBitmapInfo(image) & kCGBitmapByteOrderMask) == kCGBitmapByteOrder16Little;
  auto data = CFRef<CFDataRef>::Adopt(CGDataProviderCopyData(CGImageGetDataProvider(image)));
  if (!data) return out;
  const uint8_t* base = CFDataGetBytePtr(data.get());
  // Counts the stored samples per pixel, including a fourth one that is only padding: 32 bits at 8
  // per component make 4.
  const size_t channels = bpp / bpc;
  // Only alpha stored last is recognised. With any other setting the pixel is reported as opaque,
  // so padding is never mistaken for alpha.
  const bool has_alpha = alpha == kCGImageAlphaLast || alpha == kCGImageAlphaPremultipliedLast;
  out.width = static_cast<uint32_t>(w);
  out.height = static_cast<uint32_t>(h);
  out.channels = 4;
  out.data.resize(w * h * 4);
  for (size_t y = 0; y < h; ++y) {
    for (size_t x = 0; x < w; ++x) {
      uint8_t c[4] = {0, 0, 0, 255};
      for (size_t i = 0; i < channels && i < 4; ++i) {
        if (bpc == 8) {
          // Rows are found through the stride, since they may have padding at the end; the output
          // is packed without any.
          c[i] = base[y * stride + x * channels + i];
        } else {
          const uint8_t* p = base + y * stride + (x * channels + i) * 2;
          // Keeps the high byte, which comes second in little-endian data: 0x80FF gives 0x80 in
          // either order.
          c[i] = little16 ? p[1] : p[0];
        }
      }
      uint8_t* d = &out.data[(y * w + x) * 4];
      // Grey is repeated into red, green and blue, and its alpha is the second sample instead of
      // the fourth.
      if (colours == 1) {
        d[0] = d[1] = d[2] = c[0];
        d[3] = has_alpha ? c[1] : 255;
      } else {
        d[0] = c[0];
        d[1] = c[1];
        d[2] = c[2];
        d[3] = has_alpha ? c[3] : 255;
      }
    }
  }
  return out;
}

namespace {
void PngWrite(png_structp png, png_bytep data, size_t n) {
  // The pointer is the output vector that EncodePng registers with png_set_write_fn. libpng
  // delivers the file in pieces, in order, so appending rebuilds it.
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + n);
}
void PngFlush(png_structp) {}
}  // namespace

// Takes 8-bit samples with 1 to 4 channels and writes them at a depth of 8 or 16. An error in
// libpng jumps back to the setjmp below and gives an empty vector.
std::vector<uint8_t> EncodePng(const Pixels& pixels, int bit_depth, bool interlace) {
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(png, &out, &PngWrite, &PngFlush);
  const int type = pixels.channels == 4 ? PNG_COLOR_TYPE_RGBA
                   : pixels.channels == 3 ? PNG_COLOR_TYPE_RGB
                   : pixels.channels == 2 ? PNG_COLOR_TYPE_GRAY_ALPHA
                                          : PNG_COLOR_TYPE_GRAY;
  png_set_IHDR(png, info, pixels.width, pixels.height, bit_depth, type,
               interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  const size_t row_bytes = size_t{pixels.width} * pixels.channels * (bit_depth / 8);
  std::vector<uint8_t> wide(row_bytes);
  // With interlacing, libpng asks for seven passes and expects every full row in each of them,
  // picking out the pixels that belong to the pass itself.
  const int passes = interlace ? png_set_interlace_handling(png) : 1;
  for (int pass = 0; pass < passes; ++pass) {
    for (uint32_t y = 0; y < pixels.height; ++y) {
      const uint8_t* row = &pixels.data[size_t{y} * pixels.width * pixels.channels];
      if (bit_depth == 16) {
        for (size_t i = 0; i < size_t{pixels.width} * pixels.channels; ++i) {
          // Repeating the byte scales the full 8-bit range onto the full 16-bit range: 0xAB
          // becomes 0xABAB, and 255 becomes 65535.
          wide[2 * i] = row[i];      // big-endian: high byte first
          wide[2 * i + 1] = row[i];  // v * 257
        }
        png_write_row(png, wide.data());
      } else {
        png_write_row(png, row);
      }
    }
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

std::vector<uint8_t> EncodeJpeg(const Pixels& pixels, bool progressive, int quality,
                                const std::vector<uint8_t>& exif_app1) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  // The standard handler ends the process on a fatal error, so this function has no failure
  // result.
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // The library allocates the buffer and may replace it while it grows. Pointer and size are final
  // only after jpeg_finish_compress, and the memory has to be freed here.
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = pixels.width;
  cinfo.image_height = pixels.height;
  cinfo.input_components = static_cast<int>(pixels.channels);
  cinfo.in_color_space = pixels.channels == 1 ? JCS_GRAYSCALE : pixels.channels == 4 ? JCS_CMYK : JCS_RGB;
  // The defaults depend on in_color_space, so that is set first. They would also overwrite quality
  // and progression, so those follow.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  if (progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  // Extra markers are accepted only after compression has started and before the first scanline.
  // The library adds the marker code and length itself, so the data begins directly with "Exif".
  if (!exif_app1.empty()) {
    jpeg_write_marker(&cinfo, JPEG_APP0 + 1, exif_app1.data(), static_cast<unsigned>(exif_app1.size()));
  }
  // jpeg_write_scanlines advances next_scanline, which is what ends this loop.
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(&pixels.data[size_t{cinfo.next_scanline} * pixels.width * pixels.channels]);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::vector<uint8_t> out(buffer, buffer + size);
  free(buffer);
  return out;
}

// The result is 32 bytes, ready for EncodeJpeg's exif_app1. The offset 8 counts from "MM" and
// places IFD0 right behind the TIFF header. A SHORT sits at the front of its four-byte value
// field, so orientation 6 is stored as 00 06 00 00.
std::vector<uint8_t> ExifWithOrientation(int orientation) {
  // "Exif\0\0", big-endian TIFF header, IFD0 with one SHORT entry 0x0112.
  return {'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8,
          0, 1,                                  // one entry
          0x01, 0x12, 0, 3, 0, 0, 0, 1,          // Orientation, SHORT, count 1
          0, static_cast<uint8_t>(orientation), 0, 0,
          0, 0, 0, 0};                           // no next IFD
}

// Red is top left, green top right, blue bottom left and white bottom right, so a flip, a turn or
// swapped channels shows up. A fourth channel is 255 throughout, and a single channel holds just
// the red value.
Pixels Quadrants(uint32_t width, uint32_t height, uint32_t channels) {
  Pixels p;
  p.width = width;
  p.height = height;
  p.channels = channels;
  p.data.resize(size_t{width} * height * channels);
  static const uint8_t kColours[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      // With odd sizes the right and bottom parts get the extra pixel: at 13x9 the right half
      // starts at x = 6 and the lower half at y = 4, so (6, 3) gives 1, green.
      const int q = (y >= height / 2 ? 2 : 0) + (x >= width / 2 ? 1 : 0);
      uint8_t* d = &p.data[(size_t{y} * width + x) * channels];
      for (uint32_t c = 0; c < channels; ++c) d[c] = c < 3 ? kColours[q][c] : 255;
    }
  }
  return p;
}

namespace {

// Relies on the status values being consecutive, with kCGImageStatusComplete as the highest.
bool ValidStatus(CGImageSourceStatus s) { return s >= kCGImageStatusUnexpectedEOF && s <= kCGImageStatusComplete; }

}  // namespace

// Makes no demand that anything decodes: null properties, images and thumbnails are all accepted.
// What must hold is a valid status, a bounded count and the thumbnail size limit.
void ExerciseEveryEntryPoint(CGImageSourceRef source) {
  ASSERT_TRUE(ValidStatus(CGImageSourceGetStatus(source)));
  auto container = CFRef<CFDictionaryRef>::Adopt(CGImageSourceCopyProperties(source, nullptr));
  const size_t count = CGImageSourceGetCount(source);
  // Stops before the loop if the count is huge, since each index costs several decodes.
  ASSERT_LE(count, 10000u);
  auto always = Options({{kCGImageSourceCreateThumbnailFromImageAlways, kCFBooleanTrue},
                         {kCGImageSourceThumbnailMaxPixelSize, Number(64).get()},
                         {kCGImageSourceCreateThumbnailWithTransform, kCFBooleanTrue}});
  // The last round uses index count, one past the end, on purpose; an empty source still gets that
  // one round.
  for (size_t i = 0; i <= count; ++i) {
    EXPECT_TRUE(ValidStatus(CGImageSourceGetStatusAtIndex(source, i)));
    auto props = CFRef<CFDictionaryRef>::Adopt(CGImageSourceCopyPropertiesAtIndex(source, i, nullptr));
    auto image = ImageRef::Adopt(CGImageSourceCreateImageAtIndex(source, i, nullptr));
    auto embedded = ImageRef::Adopt(CGImageSourceCreateThumbnailAtIndex(source, i, nullptr));
    ImageRef thumb = ImageRef::Adopt(CGImageSourceCreateThumbnailAtIndex(source, i, always.get()));
    if (thumb) {
      EXPECT_LE(CGImageGetWidth(thumb.get()), 64u);
      EXPECT_LE(CGImageGetHeight(thumb.get()), 64u);
    }
  }
}

namespace {

// Reads a binary PPM ("P6 w h 255\n...").
Pixels ReadPpm(const std::string& path) {
  Pixels p;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return p;
  int max = 0;
  if (std::fscanf(f, "P6 %u %u %d", &p.width, &p.height, &max) == 3 && max == 255) {
    // Exactly one whitespace byte separates the header from the samples, and fscanf leaves it
    // unread. Without this step every sample would be shifted by one.
    std::fgetc(f);
    p.channels = 3;
    p.data.resize(size_t{p.width} * p.height * 3);
    // A short read empties the data but leaves width and height set, so callers have to test data.
    if (std::fread(p.data.data(), 1, p.data.size(), f) != p.data.size()) p.data.clear();
  }
  std::fclose(f);
  return p;
}

}  // namespace

Pixels ImageMagickSRGB(const std::string& path) {
  const std::string convert = OracleTool(Oracle::kImageMagickConvert);
  if (convert.empty()) {
    ADD_FAILURE() << "ImageMagick's convert is missing";
    return {};
  }
  // Created once per process and reused; the converted file in it is removed after every call.
  static const std::string folder = MakeScratchFolder("zek_source_");
  const std::string ppm = folder + "/converted.ppm";
  const int status = std::system((convert + " '" + path + "' -colorspace sRGB -depth 8 '" + ppm + "'").c_str());
  Pixels converted = ReadPpm(ppm);
  std::remove(ppm.c_str());
  // Both checks are needed, because the tool can fail after writing output or succeed with output
  // that ReadPpm does not accept.
  if (status != 0 || converted.data.empty()) {
    ADD_FAILURE() << "ImageMagick cannot convert " << path;
    return {};
  }
  return converted;
}

void ExpectCmykColoursMatch(const std::vector<uint8_t>& bytes, const Pixels& reference) {
  auto source = SourceFromBytes(bytes);
  auto props = CFRef<CFDictionaryRef>::Adopt(CGImageSourceCopyPropertiesAtIndex(source.get(), 0, nullptr));
  // The properties name the file's own colour model, while the decoded pixels are read below as
  // RGB.
  EXPECT_EQ(StringValue(CFDictionaryGetValue(props.get(), kCGImagePropertyColorModel)), "CMYK");
  ImageRef image = ImageRef::Adopt(CGImageSourceCreateImageAtIndex(source.get(), 0, nullptr));
  const Pixels ours = ReadRGBA(image.get());
  // The loop uses the same coordinates in both pictures, so the sizes must agree before it runs.
  ASSERT_EQ(ours.width, reference.width);
  ASSERT_EQ(ours.height, reference.height);
  double total = 0;
  for (uint32_t y = 0; y < ours.height; ++y) {
    for (uint32_t x = 0; x < ours.width; ++x) {
      for (int c = 0; c < 3; ++c) total += std::abs(ours.at(x, y)[c] - reference.at(x, y)[c]);
    }
  }
  // The mean difference over all colour samples, leaving out alpha. Being off by 2 everywhere
  // gives 2.0 and passes, which allows for rounding between converters, while inverted colours
  // land far above 3.
  EXPECT_LT(total / (double(ours.width) * ours.height * 3), 3.0) << "inverted or misconverted CMYK";
}

// Expects a source with an embedded 160x120 thumbnail and a main picture in the same 4:3 shape.
void ExpectEmbeddedThumbnailUnlessAlways(CGImageSourceRef source) {
  ImageRef embedded = ImageRef::Adopt(CGImageSourceCreateThumbnailAtIndex(source, 0, nullptr));
  ASSERT_TRUE(embedded);
  EXPECT_EQ(CGImageGetWidth(embedded.get()), 160u);
  EXPECT_EQ(CGImageGetHeight(embedded.get()), 120u);
  // 320 is larger than the embedded thumbnail, so a result of 320x240 shows that the option
  // reached the main picture.
  auto always = Options({{kCGImageSourceCreateThumbnailFromImageAlways, kCFBooleanTrue},
                         {kCGImageSourceThumbnailMaxPixelSize, Number(320).get()}});
  ImageRef made = ImageRef::Adopt(CGImageSourceCreateThumbnailAtIndex(source, 0, always.get()));
  ASSERT_TRUE(made);
  EXPECT_EQ(CGImageGetWidth(made.get()), 320u);
  EXPECT_EQ(CGImageGetHeight(made.get()), 240u);
}

}  // namespace zektest
