/*
 * Encodes a job's images into one HEIF-container file in memory. EncodeHeifJob loads libheif,
 * makes one context and one encoder for its compression, takes every image through AddImage in job
 * order, and only then writes the context out through AppendToVector. The encoder is shared by all
 * images, so AddImage sets its quality and chroma anew each time. Each libheif object is held by a
 * unique_ptr whose deleter calls through the loaded function table, so an early return releases
 * what was made. Failures give false and a short text in error.
 */
#include "codecs/heif/heif_encode.h"
#include "codecs/heif/heif_format.h"

#include "codecs/heif/heif_library.h"
#include "destination/encode_support.h"
#include "keys/keys_internal.h"
#include "metadata/metadata.h"

#include <ZEK/CFRef.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace zekio {
namespace {

using zek::CFRef;

// The deleters carry the table because libheif is not linked: its functions exist only as pointers
// found at run time.
struct ContextFree {
  const heif::Library* lib;
  void operator()(heif_context* c) const noexcept { lib->heif_context_free(c); }
};
struct EncoderRelease {
  const heif::Library* lib;
  void operator()(heif_encoder* e) const noexcept { lib->heif_encoder_release(e); }
};
struct ImageRelease {
  const heif::Library* lib;
  void operator()(heif_image* i) const noexcept { lib->heif_image_release(i); }
};
struct HandleRelease {
  const heif::Library* lib;
  void operator()(heif_image_handle* h) const noexcept { lib->heif_image_handle_release(h); }
};
struct OptionsFree {
  const heif::Library* lib;
  void operator()(heif_encoding_options* o) const noexcept { lib->heif_encoding_options_free(o); }
};

// True means the call failed, so callers can chain calls with || and stop at the first failure.
// error is written on failure alone, as in "quality: " followed by libheif's message.
bool Failed(const heif_error& e, const char* what, std::string* error) {
  if (e.code == heif_error_Ok) return false;
  *error = std::string(what) + ": " + (e.message ? e.message : "libheif error");
  return true;
}

// Write callback for heif_context_write; user is the output vector. It appends, so data arriving
// in several calls adds up.
heif_error AppendToVector(heif_context*, const void* data, size_t size, void* user) {
  auto* out = static_cast<std::vector<uint8_t>*>(user);
  try {
    out->insert(out->end(), static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
  } catch (...) {
    // An exception must not unwind through libheif's frames, so it becomes an error code, which
    // heif_context_write's caller sees through Failed.
    return {heif_error_Memory_allocation_error, heif_suberror_Unspecified, "out of memory"};
  }
  return {heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

// The image's own profile; none for plain sRGB, which readers assume.
std::vector<uint8_t> ProfileOf(CGImageRef image) {
  CGColorSpaceRef space = CGImageGetColorSpace(image);
  auto name = CFRef<CFStringRef>::Adopt(CGColorSpaceCopyName(space));
  if (name && CFStringCompare(name.get(), kCGColorSpaceSRGB, 0) == kCFCompareEqualTo) return {};
  auto icc = CFRef<CFDataRef>::Adopt(CGColorSpaceCopyICCData(space));
  // An empty result makes AddImage write no profile at all, the same as for sRGB.
  if (!icc) return {};
  const uint8_t* p = CFDataGetBytePtr(icc.get());
  return std::vector<uint8_t>(p, p + CFDataGetLength(icc.get()));
}

// One image into the context (and its handle out, for the primary).
bool AddImage(const heif::Library* lib, heif_context* ctx, heif_encoder* encoder, const EncodeImage& in,
              bool primary, std::string* error) {
  const ImageSettings settings = ReadImageSettings(in.properties);
  Bitmap bitmap;
  // The code below lays out just RGB and RGBA at 8 bits, so grey and sixteen-bit bitmaps are ruled
  // out here.
  if (!PrepareBitmap(in.image, settings, {.alpha = true, .grey = false, .sixteen = false}, &bitmap, error)) {
    return false;
  }
  const bool alpha = bitmap.kind == PixelKind::RGBA;
  const double quality = settings.quality.value_or(0.75);
  if (quality >= 1.0) {
    // Lossless needs full chroma: the encoder then codes the RGB planes.
    if (Failed(lib->heif_encoder_set_lossless(encoder, 1), "lossless", error) ||
        Failed(lib->heif_encoder_set_parameter_string(encoder, "chroma", "444"), "lossless", error)) {
      return false;
    }
  } else {
    // Undoes what an earlier image of quality 1.0 may have left on the shared encoder.
    lib->heif_encoder_set_lossless(encoder, 0);
    lib->heif_encoder_set_parameter_string(encoder, "chroma", "420");
    // 0.75 becomes 75 and -0.2 becomes 0. 0.996 rounds to 100 yet stays on this lossy 4:2:0 path,
    // since the lossless test looks at the unrounded value.
    const int q = static_cast<int>(std::lround(std::clamp(quality, 0.0, 1.0) * 100));
    if (Failed(lib->heif_encoder_set_lossy_quality(encoder, q), "quality", error)) return false;
  }
  heif_image* raw = nullptr;
  if (Failed(lib->heif_image_create(int(bitmap.width), int(bitmap.height), heif_colorspace_RGB,
                                    alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, &raw),
             "image", error)) {
    return false;
  }
  std::unique_ptr<heif_image, ImageRelease> image(raw, ImageRelease{lib});
  if (Failed(lib->heif_image_add_plane(image.get(), heif_channel_interleaved, int(bitmap.width), int(bitmap.height), 8),
             "image plane", error)) {
    return false;
  }
  int stride = 0;
  uint8_t* plane = lib->heif_image_get_plane(image.get(), heif_channel_interleaved, &stride);
  if (plane == nullptr || stride < 0 || size_t(stride) < bitmap.row_bytes()) {
    *error = "image plane";
    return false;
  }
  // Copied row by row because libheif may pad its rows: stride can exceed row_bytes, and one block
  // copy would then shear the picture.
  for (uint32_t y = 0; y < bitmap.height; ++y) std::memcpy(plane + size_t(stride) * y, bitmap.row(y), bitmap.row_bytes());
  const std::vector<uint8_t> icc = ProfileOf(in.image);
  if (!icc.empty() && Failed(lib->heif_image_set_raw_color_profile(image.get(), "prof", icc.data(), icc.size()),
                             "colour profile", error)) {
    return false;
  }
  std::unique_ptr<heif_encoding_options, OptionsFree> options(lib->heif_encoding_options_alloc(), OptionsFree{lib});
  if (!options) {
    *error = "out of memory";
    return false;
  }
  options->save_alpha_channel = alpha ? 1 : 0;
  heif_image_handle* raw_handle = nullptr;
  // The handle returned here names the coded image in the context; the primary mark, Exif and XMP
  // all attach to it, so they have to come after encoding.
  if (Failed(lib->heif_context_encode_image(ctx, image.get(), encoder, options.get(), &raw_handle), "encoding",
             error)) {
    return false;
  }
  std::unique_ptr<heif_image_handle, HandleRelease> handle(raw_handle, HandleRelease{lib});
  if (primary && Failed(lib->heif_context_set_primary_image(ctx, handle.get()), "primary image", error)) return false;
  // Orientation travels in the Exif: the pixels stay as given.
  if (in.properties) {
    std::vector<uint8_t> exif;
    if (!meta::BuildExifBlock(in.properties, &exif, error)) return false;
    // An empty block means there is nothing to store, which is not an error; a builder that
    // returns false ends the whole job.
    if (!exif.empty() &&
        Failed(lib->heif_context_add_exif_metadata(ctx, handle.get(), exif.data(), int(exif.size())), "Exif", error)) {
      return false;
    }
    std::string xmp;
    if (!meta::BuildXmpPacket(in.properties, &xmp, error)) return false;
    if (!xmp.empty() &&
        Failed(lib->heif_context_add_XMP_metadata(ctx, handle.get(), xmp.data(), int(xmp.size())), "XMP", error)) {
      return false;
    }
  }
  return true;
}

// The compression is a template argument so that each instance is a plain function the descriptors
// below can point to.
template <heif_compression_format kCompression>
bool EncodeHeifJob(const EncodeJob& job, std::vector<uint8_t>* out, std::string* error) noexcept {
  const heif::Library* lib = heif::Load();
  if (lib == nullptr) {
    *error = "libheif not installed";
    return false;
  }
  if (job.images.empty()) {
    *error = "no images";
    return false;
  }
  try {
    std::unique_ptr<heif_context, ContextFree> ctx(lib->heif_context_alloc(), ContextFree{lib});
    if (!ctx) {
      *error = "out of memory";
      return false;
    }
    heif_encoder* raw = nullptr;
    if (Failed(lib->heif_context_get_encoder_for_format(ctx.get(), kCompression, &raw), "no encoder", error)) {
      return false;
    }
    // Declared after ctx, so it is destroyed first: the encoder is released while its context
    // still exists.
    std::unique_ptr<heif_encoder, EncoderRelease> encoder(raw, EncoderRelease{lib});
    for (size_t i = 0; i < job.images.size(); ++i) {
      if (!AddImage(lib, ctx.get(), encoder.get(), job.images[i], i == 0, error)) return false;
    }
    // Cleared as late as this because AppendToVector only appends. A failure before this point
    // leaves out untouched; a failed write may leave part of a file in it.
    out->clear();
    heif_writer writer{1, AppendToVector};
    return !Failed(lib->heif_context_write(ctx.get(), &writer, out), "writing", error);
  } catch (const std::bad_alloc&) {
    *error = "out of memory";
    return false;
  }
}

// Asks the loaded libheif itself, so the answer depends on the encoders present at run time;
// without the library it is false.
template <heif_compression_format kCompression>
bool EncoderPresent() noexcept {
  const heif::Library* lib = heif::Load();
  return lib != nullptr && lib->heif_have_encoder_for_format(kCompression) != 0;
}

}  // namespace

const EncoderDescriptor kHEICEncoder = {.format = &kHEIFFormat,
                                        .encode = EncodeHeifJob<heif_compression_HEVC>,
                                        .available = EncoderPresent<heif_compression_HEVC>};
// Shares both functions with kHEICEncoder; the two descriptors differ only in the format they
// name.
const EncoderDescriptor kHEICSEncoder = {.format = &kHEICSFormat,
                                         .encode = EncodeHeifJob<heif_compression_HEVC>,
                                         .available = EncoderPresent<heif_compression_HEVC>};
const EncoderDescriptor kAVIFEncoder = {.format = &kAVIFFormat,
                                        .encode = EncodeHeifJob<heif_compression_AV1>,
                                        .available = EncoderPresent<heif_compression_AV1>};

}  // namespace zekio
