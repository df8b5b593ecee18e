/*
 * Turns one CGImage into an OpenEXR file in memory. EncodeExrJob gets linear float pixels from
 * ReadFloatImage, or from ReadEncodedImage when the first does not apply, then runs Premultiply
 * once and hands the result to WriteExr. Both readers fill the same LinearImage layout, so the
 * later steps need not know where the pixels came from. WriteExr must keep the library's order:
 * part, required attributes, channels, extra attributes, header, chunks from the top down, finish.
 * Failures come back as false with a short message in error.
 */
#include "codecs/openexr/exr_encode.h"
#include "codecs/openexr/exr_format.h"

#include "codecs/openexr/exr_library.h"
#include "codecs/openexr/exr_memory.h"
#include "codecs/shared/srgb_transfer.h"
#include "destination/encode_support.h"
#include "keys/keys_internal.h"

#include <ZEK/CFRef.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace zekio {
namespace {

using zek::CFRef;

// Linear values, components interleaved, colour premultiplied.
struct LinearImage {
  uint32_t width = 0, height = 0;
  bool grey = false, alpha = false;
  // Rows are packed without padding, width * channels() floats each, with alpha as the last
  // component of a pixel.
  std::vector<float> values;
  size_t channels() const { return (grey ? 1u : 3u) + (alpha ? 1u : 0u); }
};

// A float image (32-bit components, straight or no alpha) as it is.
bool ReadFloatImage(CGImageRef image, LinearImage* out) {
  // False here means "not in this form" rather than an error, so no message is set and the caller
  // goes on to ReadEncodedImage.
  const CGBitmapInfo info = CGImageGetBitmapInfo(image);
  if ((info & kCGBitmapFloatComponents) == 0 || CGImageGetBitsPerComponent(image) != 32) return false;
  const CGImageAlphaInfo alpha = static_cast<CGImageAlphaInfo>(info & kCGBitmapAlphaInfoMask);
  const CGBitmapInfo order = info & kCGBitmapByteOrderMask;
  if (order != kCGBitmapByteOrderDefault && order != kCGBitmapByteOrder32Host) return false;
  // Premultiplied alpha is refused because Premultiply runs later on whatever is returned, and
  // would multiply the colour a second time.
  if (alpha != kCGImageAlphaNone && alpha != kCGImageAlphaLast) return false;
  const size_t colour = CGColorSpaceGetNumberOfComponents(CGImageGetColorSpace(image));
  if (colour != 1 && colour != 3) return false;
  out->width = static_cast<uint32_t>(CGImageGetWidth(image));
  out->height = static_cast<uint32_t>(CGImageGetHeight(image));
  out->grey = colour == 1;
  out->alpha = alpha == kCGImageAlphaLast;
  const size_t n = out->channels();
  // Rules out padded pixels: RGB must take exactly 96 bits and RGBA 128, or the row copy below
  // would misplace components.
  if (CGImageGetBitsPerPixel(image) != 32 * n) return false;
  auto data = CFRef<CFDataRef>::Adopt(CGDataProviderCopyData(CGImageGetDataProvider(image)));
  const size_t stride = CGImageGetBytesPerRow(image);
  const size_t row = size_t{out->width} * n * sizeof(float);
  // The last row need not carry its stride padding. With width 2, RGB and height 3, a row is 24
  // bytes; at a stride of 32 the data needs 2 * 32 + 24 = 88 bytes, not 96.
  if (!data || stride < row || static_cast<size_t>(CFDataGetLength(data.get())) < stride * (out->height - 1) + row) {
    return false;
  }
  out->values.resize(size_t{out->width} * out->height * n);
  for (uint32_t y = 0; y < out->height; ++y) {
    std::memcpy(out->values.data() + size_t{y} * out->width * n, CFDataGetBytePtr(data.get()) + stride * y, row);
  }
  return true;
}

// Any other image: its 8- or 16-bit sRGB-encoded components made linear.
bool ReadEncodedImage(CGImageRef image, const ImageSettings& settings, LinearImage* out, std::string* error) {
  Bitmap bitmap;
  // Orientation is applied to the pixels here, so width and height must be taken from the bitmap
  // and not from the image.
  if (!PrepareBitmap(image, settings, {.alpha = true, .grey = true, .sixteen = true, .apply_orientation = true}, &bitmap, error)) return false;
  out->width = bitmap.width;
  out->height = bitmap.height;
  out->grey = IsGrey(bitmap.kind);
  out->alpha = HasAlpha(bitmap.kind);
  const size_t n = out->channels();
  out->values.resize(size_t{out->width} * out->height * n);
  const float max = bitmap.bits == 16 ? 65535.0f : 255.0f;
  // One entry per possible component value, 256 or 65536, so the sRGB curve is computed once per
  // value instead of once per component.
  std::vector<float> curve(size_t(max) + 1);
  for (size_t v = 0; v <= size_t(max); ++v) curve[v] = codecs::DecodeSRGB(float(v) / max);
  float* dst = out->values.data();
  for (uint32_t y = 0; y < bitmap.height; ++y) {
    const uint8_t* src = bitmap.row(y);
    for (size_t i = 0; i < size_t{bitmap.width} * n; ++i) {
      uint32_t v;
      if (bitmap.bits == 16) {
        uint16_t s;
        std::memcpy(&s, src + 2 * i, 2);
        v = s;
      } else {
        v = src[i];
      }
      // Alpha is already linear and is only scaled to [0, 1]. For RGBA (n = 4) that is i = 3, 7,
      // 11 and so on; for grey with alpha (n = 2), each odd i.
      const bool is_alpha = out->alpha && i % n == n - 1;
      *dst++ = is_alpha ? float(v) / max : curve[v];
    }
  }
  return true;
}

// Works in place and leaves alpha itself alone: (0.8, 0.4, 0.2, 0.5) becomes (0.4, 0.2, 0.1, 0.5).
// Running it twice on one image would darken translucent pixels.
void Premultiply(LinearImage* image) {
  if (!image->alpha) return;
  const size_t n = image->channels();
  for (size_t i = 0; i + n <= image->values.size(); i += n) {
    for (size_t c = 0; c + 1 < n; ++c) image->values[i + c] *= image->values[i + n - 1];
  }
}

// ---- Header attributes from {EXR} ----

// Set by the writer from the image itself.
constexpr std::string_view kStructural[] = {
    "channels",         "compression",        "dataWindow",        "displayWindow", "lineOrder",
    "pixelAspectRatio", "screenWindowCenter", "screenWindowWidth", "type",          "name",
    "tiles",            "chunkCount",         "version",
};

// The buffer is sized for the worst case plus the terminator, then cut to the real length. A
// failed conversion gives an empty string, which WriteAttribute treats as a name to skip.
std::string Utf8(CFStringRef s) {
  const CFIndex length = CFStringGetLength(s);
  std::string out(static_cast<size_t>(CFStringGetMaximumSizeForEncoding(length, kCFStringEncodingUTF8)) + 1, '\0');
  if (!CFStringGetCString(s, out.data(), static_cast<CFIndex>(out.size()), kCFStringEncodingUTF8)) return {};
  out.resize(std::strlen(out.c_str()));
  return out;
}

struct AttributeWriter {
  const exr::Library* lib;
  exr_context_t ctx;
  int part;
};

// Callback for CFDictionaryApplyFunction, with an AttributeWriter as context. Entries of an
// unsupported type are passed over, and the setters' results are not checked, so one bad attribute
// does not fail the file.
void WriteAttribute(const void* key, const void* value, void* context) {
  const auto* w = static_cast<const AttributeWriter*>(context);
  if (CFGetTypeID(key) != CFStringGetTypeID()) return;
  const std::string name = Utf8(static_cast<CFStringRef>(key));
  // The length limit counts UTF-8 bytes, not characters.
  if (name.empty() || name.size() > 255 ||
      std::find(std::begin(kStructural), std::end(kStructural), name) != std::end(kStructural)) {
    return;
  }
  const CFTypeID type = CFGetTypeID(value);
  if (type == CFStringGetTypeID()) {
    w->lib->exr_attr_set_string(w->ctx, w->part, name.c_str(), Utf8(static_cast<CFStringRef>(value)).c_str());
  } else if (type == CFNumberGetTypeID()) {
    const auto number = static_cast<CFNumberRef>(value);
    if (CFNumberIsFloatType(number)) {
      double d = 0;
      CFNumberGetValue(number, kCFNumberFloat64Type, &d);
      w->lib->exr_attr_set_float(w->ctx, w->part, name.c_str(), static_cast<float>(d));
    } else {
      int32_t i = 0;
      // CFNumberGetValue reports failure when the value does not fit, so an integer such as
      // 3000000000 is left out rather than written wrapped.
      if (CFNumberGetValue(number, kCFNumberSInt32Type, &i)) w->lib->exr_attr_set_int(w->ctx, w->part, name.c_str(), i);
    }
  } else if (type == CFArrayGetTypeID() && CFArrayGetCount(static_cast<CFArrayRef>(value)) == 2) {
    // The attribute is set only after both items have been read; if either is not a number, the
    // whole pair is dropped.
    exr_attr_v2f_t v{};
    for (CFIndex i = 0; i < 2; ++i) {
      const void* item = CFArrayGetValueAtIndex(static_cast<CFArrayRef>(value), i);
      double d = 0;
      if (CFGetTypeID(item) != CFNumberGetTypeID() ||
          !CFNumberGetValue(static_cast<CFNumberRef>(item), kCFNumberFloat64Type, &d)) {
        return;
      }
      v.arr[i] = static_cast<float>(d);
    }
    w->lib->exr_attr_set_v2f(w->ctx, w->part, name.c_str(), &v);
  }
}

// ---- The file ----

struct EncodePipeline {
  const exr::Library* lib;
  exr_context_t ctx;
  exr_encode_pipeline_t pipeline{};
  // True once pipeline has been initialized and so has to be destroyed.
  bool started = false;
  ~EncodePipeline() {
    if (started) lib->exr_encoding_destroy(ctx, &pipeline);
  }
};

bool WriteExr(const exr::Library* lib, const LinearImage& image, CFDictionaryRef attributes, std::vector<uint8_t>* out,
              std::string* error) {
  out->clear();
  exr::Context ctx(lib);
  int part = 0;
  // The simple initializer puts the data window at the origin, which is why y below serves both as
  // file line and as row index in image.values.
  if (!exr::StartWrite(lib, out, &ctx) || lib->exr_add_part(ctx.get(), nullptr, EXR_STORAGE_SCANLINE, &part) != EXR_ERR_SUCCESS ||
      lib->exr_initialize_required_attr_simple(ctx.get(), part, int32_t(image.width), int32_t(image.height),
                                               EXR_COMPRESSION_ZIP) != EXR_ERR_SUCCESS) {
    *error = "OpenEXR header";
    return false;
  }
  const size_t n = image.channels();
  // Our component order, and the file's channel for each.
  std::vector<const char*> names = image.grey ? std::vector<const char*>{"Y"} : std::vector<const char*>{"R", "G", "B"};
  if (image.alpha) names.push_back("A");
  for (const char* name : names) {
    const bool alpha = std::strcmp(name, "A") == 0;
    // The library converts to half while encoding. The perceptual flag is a hint for lossy
    // compressions and does not alter ZIP data.
    if (lib->exr_add_channel(ctx.get(), part, name, EXR_PIXEL_HALF,
                             alpha ? EXR_PERCEPTUALLY_LINEAR : EXR_PERCEPTUALLY_LOGARITHMIC, 1, 1) < 0) {
      *error = "OpenEXR channels";
      return false;
    }
  }
  // Has to happen before exr_write_header, after which attributes can no longer be added.
  if (attributes) {
    AttributeWriter writer{lib, ctx.get(), part};
    CFDictionaryApplyFunction(attributes, WriteAttribute, &writer);
  }
  int32_t lines = 0;
  // A line count of zero would keep the chunk loop from advancing. ZIP packs 16 lines per chunk,
  // so an image 40 lines high is written at y = 0, 16 and 32, the last chunk holding 8 lines.
  if (lib->exr_write_header(ctx.get()) != EXR_ERR_SUCCESS ||
      lib->exr_get_scanlines_per_chunk(ctx.get(), part, &lines) != EXR_ERR_SUCCESS || lines <= 0) {
    *error = "OpenEXR header";
    return false;
  }
  // Declared after ctx so that on an early return the pipeline is destroyed while its context
  // still exists.
  EncodePipeline e{lib, ctx.get()};
  for (uint32_t y = 0; y < image.height; y += uint32_t(lines)) {
    exr_chunk_info_t info{};
    if (lib->exr_write_scanline_chunk_info(ctx.get(), part, int(y), &info) != EXR_ERR_SUCCESS) {
      *error = "OpenEXR chunk";
      return false;
    }
    // The first chunk sets the pipeline up; later ones update it, reusing its buffers.
    const exr_result_t r = e.started ? lib->exr_encoding_update(ctx.get(), part, &info, &e.pipeline)
                                     : lib->exr_encoding_initialize(ctx.get(), part, &info, &e.pipeline);
    if (r != EXR_ERR_SUCCESS) {
      *error = "OpenEXR chunk";
      return false;
    }
    const bool first = !e.started;
    // Set before anything else can fail, so each return below lets the destructor free the
    // pipeline.
    e.started = true;
    for (int16_t c = 0; c < e.pipeline.channel_count; ++c) {
      exr_coding_channel_info_t& ch = e.pipeline.channels[c];
      // The library keeps channels sorted by name (A, B, G, R), unlike our R, G, B, A, so each is
      // matched by name: "B" finds slot 2.
      size_t slot = 0;
      while (slot < names.size() && std::strcmp(names[slot], ch.channel_name) != 0) ++slot;
      if (slot == names.size()) {
        *error = "OpenEXR channels";
        return false;
      }
      // Points at this channel's first sample in the chunk. For y = 16, width 100, RGBA and "B",
      // that is float 16 * 100 * 4 + 2 = 6402, with strides of 16 bytes per pixel and 1600 per
      // line.
      ch.encode_from_ptr =
          reinterpret_cast<const uint8_t*>(image.values.data() + size_t{y} * image.width * n + slot);
      ch.user_pixel_stride = static_cast<int32_t>(n * sizeof(float));
      ch.user_line_stride = static_cast<int32_t>(size_t{image.width} * n * sizeof(float));
      ch.user_data_type = EXR_PIXEL_FLOAT;
      ch.user_bytes_per_element = sizeof(float);
    }
    // The routines are chosen once, and only after the channel types and strides are filled in,
    // because the choice depends on them. Later chunks keep the same layout.
    if ((first && lib->exr_encoding_choose_default_routines(ctx.get(), part, &e.pipeline) != EXR_ERR_SUCCESS) ||
        lib->exr_encoding_run(ctx.get(), part, &e.pipeline) != EXR_ERR_SUCCESS) {
      *error = "OpenEXR encoding failed";
      return false;
    }
  }
  if (e.started) {
    // The pipeline is released before its context is finished; clearing started keeps the
    // destructor from destroying it again.
    lib->exr_encoding_destroy(ctx.get(), &e.pipeline);
    e.started = false;
  }
  if (!ctx.Finish()) {
    *error = "OpenEXR file could not be finished";
    return false;
  }
  return true;
}

bool EncodeExrJob(const EncodeJob& job, std::vector<uint8_t>* out, std::string* error) noexcept {
  const exr::Library* lib = exr::Load();
  if (lib == nullptr) {
    *error = "OpenEXR library not installed";
    return false;
  }
  if (job.images.size() != 1) {
    *error = "OpenEXR holds one image";
    return false;
  }
  // The pixel vectors can be large, and this function is noexcept, so a failed allocation has to
  // be turned into an error here.
  try {
    const EncodeImage& in = job.images.front();
    const ImageSettings settings = ReadImageSettings(in.properties);
    LinearImage image;
    // ReadFloatImage neither scales nor rotates, so it is tried only when no size limit or turn is
    // asked for. A float image with orientation 6 therefore goes through ReadEncodedImage and its
    // 8- or 16-bit components. Fields left by a refused float read are all overwritten there.
    if (!(settings.max_pixel_size == 0 && settings.orientation <= 1 && ReadFloatImage(in.image, &image)) &&
        !ReadEncodedImage(in.image, settings, &image, error)) {
      return false;
    }
    Premultiply(&image);
    return WriteExr(lib, image, GetDictionary(in.properties, k::kCGImagePropertyOpenEXRDictionary), out, error);
  } catch (const std::bad_alloc&) {
    *error = "out of memory";
    return false;
  }
}

// Uses the same load as EncodeExrJob, so the encoder is reported available exactly when that job
// would find the library.
bool LibraryPresent() noexcept { return exr::Load() != nullptr; }

}  // namespace

const EncoderDescriptor kOpenEXREncoder = {.format = &kOpenEXRFormat, .encode = EncodeExrJob, .available = LibraryPresent};

}  // namespace zekio
