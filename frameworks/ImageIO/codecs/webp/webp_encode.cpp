// WebP writing through libwebp's encoder, animation encoder and mux.
#include "codecs/webp/webp_encode.h"
#include "codecs/webp/webp_format.h"

#include "destination/encode_support.h"
#include "keys/keys_internal.h"
#include "metadata/metadata.h"
#include <cmath>

#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <memory>

namespace zekio {
namespace {

// Turns prepared bitmaps into a WebP file in memory, either as a still or as an animation. A job
// enters through the encoder descriptor, which reads the loop count, delays and metadata and then
// either hands over all bitmaps at once or lets the animation loop pull them one by one. Both
// routes check every frame's pixel layout and size before libwebp sees it. The image data is
// written first; Exif, ICC and XMP are added afterwards by rebuilding the finished file through
// the mux. Failures come back as false with a message in `error`, and small guard types release
// libwebp's objects on every early return.
struct PictureGuard {
  WebPPicture picture;
  PictureGuard() { WebPPictureInit(&picture); }
  ~PictureGuard() { WebPPictureFree(&picture); }
};
struct AnimDeleter {
  void operator()(WebPAnimEncoder* e) const noexcept { WebPAnimEncoderDelete(e); }
};
struct MuxDeleter {
  void operator()(WebPMux* m) const noexcept { WebPMuxDelete(m); }
};
// For buffers that libwebp allocates, such as the assembled files. WebPData that merely points
// into a vector must stay out of it, because the destructor frees the bytes.
struct DataGuard {
  WebPData data;
  DataGuard() { WebPDataInit(&data); }
  ~DataGuard() { WebPDataClear(&data); }
};

// Maps the 0..1 quality to libwebp's settings: 0.75 gives lossy 75, while 1.0 or anything above it
// is clamped to 1.0 and switches to lossless.
bool Configure(const WebPFrame& frame, WebPConfig* config) {
  if (!WebPConfigInit(config)) return false;
  const double q = std::clamp(frame.quality, 0.0, 1.0);
  if (q >= 1.0) {
    config->lossless = 1;
    config->quality = 75;  // effort, not loss
    config->exact = 1;     // keep colour under transparent pixels
  } else {
    config->quality = static_cast<float>(q * 100);
  }
  // The scale runs from 0, fastest, to 6, smallest output.
  config->method = 4;
  return WebPValidateConfig(config) != 0;
}

// Lossless coding needs ARGB samples; with `use_argb` at 0 the import converts to YUV straight
// away and loses colour detail. Size and `use_argb` must be set before the import call, which
// reads them to allocate the planes. Any kind other than RGBA is read as RGB, so Writable has to
// come first.
bool Import(const Bitmap& b, WebPPicture* picture, bool lossless) {
  picture->use_argb = lossless ? 1 : 0;
  picture->width = static_cast<int>(b.width);
  picture->height = static_cast<int>(b.height);
  const int stride = static_cast<int>(b.stride);
  return b.kind == PixelKind::RGBA ? WebPPictureImportRGBA(picture, b.pixels, stride) != 0
                                   : WebPPictureImportRGB(picture, b.pixels, stride) != 0;
}

// libwebp calls this repeatedly with successive pieces of the file. An exception must not travel
// through its C frames, so a failed allocation becomes 0, which makes WebPEncode stop and report
// an error.
int WriteToVector(const uint8_t* data, size_t size, const WebPPicture* picture) {
  auto* out = static_cast<std::vector<uint8_t>*>(picture->custom_ptr);
  try {
    out->insert(out->end(), data, data + size);
  } catch (...) {
    return 0;
  }
  return 1;
}

bool EncodeStill(const WebPFrame& frame, std::vector<uint8_t>* out, std::string* error) {
  WebPConfig config;
  if (!Configure(frame, &config)) {
    *error = "WebP configuration";
    return false;
  }
  PictureGuard pic;
  if (!Import(*frame.bitmap, &pic.picture, config.lossless != 0)) {
    *error = "out of memory";
    return false;
  }
  // The writer only appends, so bytes left from earlier use would end up in front of the file.
  out->clear();
  pic.picture.writer = WriteToVector;
  pic.picture.custom_ptr = out;
  if (!WebPEncode(&config, &pic.picture)) {
    *error = "WebP encoding failed (" + std::to_string(pic.picture.error_code) + ")";
    return false;
  }
  return true;
}

// Checks what Import and the canvas code take for granted: a bitmap that is present, 8 bits per
// channel, RGB or RGBA, and sides within libwebp's limit.
bool Writable(const WebPFrame& f, std::string* error) {
  if (!f.bitmap || f.bitmap->bits != 8 || (f.bitmap->kind != PixelKind::RGB && f.bitmap->kind != PixelKind::RGBA) ||
      f.bitmap->width > WEBP_MAX_DIMENSION || f.bitmap->height > WEBP_MAX_DIMENSION) {
    *error = "image not writable as WebP";
    return false;
  }
  return true;
}

// The frames one at a time on a w x h canvas: `frame_at` prepares frame i,
// `done(i)` follows once libwebp has taken it.
bool EncodeAnimation(const AnimationFrames& frames, const WebPWriteOptions& options, std::vector<uint8_t>* out,
                     std::string* error) {
  const uint32_t w = frames.width, h = frames.height;
  if (w == 0 || h == 0 || w > WEBP_MAX_DIMENSION || h > WEBP_MAX_DIMENSION) {
    *error = "image not writable as WebP";
    return false;
  }
  WebPAnimEncoderOptions anim_options;
  if (!WebPAnimEncoderOptionsInit(&anim_options)) {
    *error = "WebP animation configuration";
    return false;
  }
  // The file format stores the loop count in 16 bits, and 0 means forever.
  anim_options.anim_params.loop_count = std::clamp(options.loop_count, 0, 65535);
  std::unique_ptr<WebPAnimEncoder, AnimDeleter> encoder(
      WebPAnimEncoderNew(static_cast<int>(w), static_cast<int>(h), &anim_options));
  if (!encoder) {
    *error = "out of memory";
    return false;
  }
  // Start time of the next frame in milliseconds. Delays of 100 and 50 give starts at 0 and 100,
  // and the closing call then passes 150.
  int timestamp = 0;
  for (size_t i = 0; i < frames.count; ++i) {
    // Declared inside the loop so that a frame's pixels are released before the next frame is
    // prepared.
    Bitmap storage;
    WebPFrame f;
    if (!frames.frame_at(i, &storage, &f, error) || !Writable(f, error)) return false;
    if (f.bitmap->width > w || f.bitmap->height > h) {
      *error = "a frame larger than its header said";
      return false;
    }
    WebPConfig config;
    if (!Configure(f, &config)) {
      *error = "WebP configuration";
      return false;
    }
    // The import below asks for ARGB even for lossy frames, since the animation encoder compares
    // and crops frames in that form; `config` still decides how each one is compressed.
    PictureGuard pic;
    // Frames smaller than the canvas are placed at its top left.
    if (!Import(*f.bitmap, &pic.picture, true)) {
      *error = "out of memory";
      return false;
    }
    // WebPAnimEncoderAdd refuses a picture whose size differs from the canvas.
    if (f.bitmap->width != w || f.bitmap->height != h) {
      PictureGuard canvas;
      canvas.picture.use_argb = 1;
      canvas.picture.width = static_cast<int>(w);
      canvas.picture.height = static_cast<int>(h);
      if (!WebPPictureAlloc(&canvas.picture)) {
        *error = "out of memory";
        return false;
      }
      for (uint32_t y = 0; y < f.bitmap->height; ++y) {
        // `argb_stride` counts pixels, not bytes, and may differ between the two pictures, hence a
        // copy per row.
        std::copy_n(pic.picture.argb + y * static_cast<uint32_t>(pic.picture.argb_stride), f.bitmap->width,
                    canvas.picture.argb + y * static_cast<uint32_t>(canvas.picture.argb_stride));
      }
      // Swapping the structs also swaps ownership, so each guard still frees exactly one picture.
      std::swap(pic.picture, canvas.picture);
    }
    if (!WebPAnimEncoderAdd(encoder.get(), &pic.picture, timestamp, &config)) {
      *error = std::string("WebP frame: ") + WebPAnimEncoderGetError(encoder.get());
      return false;
    }
    timestamp += std::max(f.delay_ms, 0);
    if (frames.done) frames.done(i);
  }
  // The null frame marks the end of the animation. Its timestamp gives the last frame its
  // duration, which libwebp would otherwise have to estimate.
  if (!WebPAnimEncoderAdd(encoder.get(), nullptr, timestamp, nullptr)) {
    *error = std::string("WebP animation: ") + WebPAnimEncoderGetError(encoder.get());
    return false;
  }
  DataGuard assembled;
  if (!WebPAnimEncoderAssemble(encoder.get(), &assembled.data)) {
    *error = std::string("WebP animation: ") + WebPAnimEncoderGetError(encoder.get());
    return false;
  }
  out->assign(assembled.data.bytes, assembled.data.bytes + assembled.data.size);
  return true;
}

// The Exif, ICC and XMP chunks, those that are not empty.
bool AddChunks(const WebPWriteOptions& options, std::vector<uint8_t>* out, std::string* error) {
  const std::vector<uint8_t>& exif = options.exif;
  const std::vector<uint8_t>& icc = options.icc;
  // The mux copies this input, so `out` can be overwritten at the end while the mux still exists.
  const WebPData input = {out->data(), out->size()};
  std::unique_ptr<WebPMux, MuxDeleter> mux(WebPMuxCreate(&input, 1));
  if (!mux) {
    *error = "WebP mux";
    return false;
  }
  const WebPData exif_chunk = {exif.data(), exif.size()};
  const WebPData icc_chunk = {icc.data(), icc.size()};
  const WebPData xmp_chunk = {options.xmp.data(), options.xmp.size()};
  // Chunk names are four-character codes, which is why "XMP " ends in a space. An empty block is
  // skipped, and the first failing call ends the chain.
  DataGuard assembled;
  if ((!exif.empty() && WebPMuxSetChunk(mux.get(), "EXIF", &exif_chunk, 1) != WEBP_MUX_OK) ||
      (!icc.empty() && WebPMuxSetChunk(mux.get(), "ICCP", &icc_chunk, 1) != WEBP_MUX_OK) ||
      (!options.xmp.empty() && WebPMuxSetChunk(mux.get(), "XMP ", &xmp_chunk, 1) != WEBP_MUX_OK) ||
      WebPMuxAssemble(mux.get(), &assembled.data) != WEBP_MUX_OK) {
    *error = "WebP Exif, ICC or XMP chunk";
    return false;
  }
  out->assign(assembled.data.bytes, assembled.data.bytes + assembled.data.size);
  return true;
}

}  // namespace

// One frame becomes a still, whose delay and loop count go unused; more become an animation.
bool WriteWebP(const std::vector<WebPFrame>& frames, const WebPWriteOptions& options, std::vector<uint8_t>* out,
               std::string* error) noexcept {
  try {
    if (frames.empty()) {
      *error = "no images";
      return false;
    }
    // Every frame is checked before any encoding, and the canvas computation below relies on the
    // bitmaps being non-null.
    for (const auto& f : frames) {
      if (!Writable(f, error)) return false;
    }
    if (frames.size() == 1) {
      if (!EncodeStill(frames[0], out, error)) return false;
      return (options.exif.empty() && options.icc.empty() && options.xmp.empty()) || AddChunks(options, out, error);
    }
    AnimationFrames animation;
    animation.count = frames.size();
    // The canvas takes the largest width and the largest height separately: frames of 100x50 and
    // 60x80 give 100x80.
    for (const auto& f : frames) animation.width = std::max(animation.width, f.bitmap->width);
    for (const auto& f : frames) animation.height = std::max(animation.height, f.bitmap->height);
    // The bitmaps already exist in the caller's hands, so the storage argument is ignored and only
    // the small frame record is copied.
    animation.frame_at = [&](size_t i, Bitmap*, WebPFrame* frame, std::string*) {
      *frame = frames[i];
      return true;
    };
    return WriteWebPAnimation(animation, options, out, error);
  } catch (const std::bad_alloc&) {
    *error = "out of memory";
    return false;
  }
}

// The catch also covers allocation failures thrown from the `frame_at` and `done` callbacks.
bool WriteWebPAnimation(const AnimationFrames& frames, const WebPWriteOptions& options, std::vector<uint8_t>* out,
                        std::string* error) noexcept {
  try {
    if (!EncodeAnimation(frames, options, out, error)) return false;
    return (options.exif.empty() && options.icc.empty() && options.xmp.empty()) || AddChunks(options, out, error);
  } catch (const std::bad_alloc&) {
    *error = "out of memory";
    return false;
  }
}

namespace {

// The GIF dictionary is consulted only when there is no WebP one, not when a single key is
// missing. Callers look up WebP key names in either, so the fallback works just for keys spelled
// alike in both.
CFDictionaryRef AnimationDictionary(CFDictionaryRef props) {
  CFDictionaryRef d = GetDictionary(props, k::kCGImagePropertyWebPDictionary);
  return d ? d : GetDictionary(props, k::kCGImagePropertyGIFDictionary);
}

// The unclamped delay wins over the plain one. A missing or negative value gives 100 ms, zero
// stays zero, and 0.04 s becomes 40; the result is capped at 1 << 24 ms, about 4.7 hours.
int DelayMilliseconds(CFDictionaryRef props) {
  CFDictionaryRef d = AnimationDictionary(props);
  auto seconds = GetNumber(d, k::kCGImagePropertyWebPUnclampedDelayTime);
  if (!seconds) seconds = GetNumber(d, k::kCGImagePropertyWebPDelayTime);
  if (!seconds || *seconds < 0) return 100;
  return static_cast<int>(std::min(std::lround(*seconds * 1000), 1L << 24));
}

bool EncodeWebPJob(const EncodeJob& job, std::vector<uint8_t>* out, std::string* error) noexcept {
  try {
    if (job.images.empty()) {
      *error = "no images";
      return false;
    }
    WebPWriteOptions options;
    if (auto loop = GetNumber(AnimationDictionary(job.container_properties), k::kCGImagePropertyWebPLoopCount);
        loop && *loop >= 0) {
      // Limited while still a double, because converting an out-of-range double to int is
      // undefined. A missing or negative count leaves the default 0, forever.
      options.loop_count = static_cast<int>(std::min(*loop, 65535.0));
    }
    // The Exif block carries the orientation: WebP has no tag of its own.
    if (job.images[0].properties && !meta::BuildExifBlock(job.images[0].properties, &options.exif, error)) {
      return false;
    }
    // A view, not a copy: the bytes must stay alive until AddChunks has run.
    options.xmp = job.xmp;
    // Frame i from its image, which the job may decode only now; the first
    // gives the file its colour profile.
    auto prepare = [&](size_t i, Bitmap* bitmap, WebPFrame* frame, std::string* why) {
      CGImageRef image = job.Image(i, why);
      if (image == nullptr) return false;
      const ImageSettings settings = ReadImageSettings(job.images[i].properties);
      if (!PrepareBitmap(image, settings, {.alpha = true, .grey = false, .sixteen = false}, bitmap, why)) return false;
      // `options` is captured by reference and its profile is read only in AddChunks, after the
      // frames are encoded. That is why it can still be filled in here while a lazy animation is
      // already running.
      if (i == 0) options.icc = ProfileFor(image, *bitmap);
      *frame = {bitmap, settings.quality.value_or(0.75), DelayMilliseconds(job.images[i].properties)};
      return true;
    };
    // The canvas from every frame's header, then one frame decoded at a
    // time; with every image at hand (or a header that does not say, or a
    // size that changes when prepared), all frames first.
    AnimationFrames animation;
    animation.count = job.images.size();
    bool lazy = job.images.size() > 1;
    for (size_t i = 0; i < job.images.size() && lazy; ++i) {
      uint32_t w = 0, h = 0;
      bool alpha = false;
      // Header is asked only if the image is not yet decoded and no size limit would change its
      // dimensions. The first image to fail a test ends the loop; the partial canvas size is then
      // unused, as WriteWebP computes its own.
      lazy = job.images[i].image == nullptr && ReadImageSettings(job.images[i].properties).max_pixel_size == 0 &&
             job.Header(i, &w, &h, &alpha);
      animation.width = std::max(animation.width, w);
      animation.height = std::max(animation.height, h);
    }
    if (!lazy) {
      // Sized up front because each frame keeps a pointer to its bitmap, which a growing vector
      // would move.
      std::vector<Bitmap> bitmaps(job.images.size());
      std::vector<WebPFrame> frames(job.images.size());
      for (size_t i = 0; i < job.images.size(); ++i) {
        if (!prepare(i, &bitmaps[i], &frames[i], error)) return false;
      }
      return WriteWebP(frames, options, out, error);
    }
    animation.frame_at = prepare;
    // Tells the job that frame i has been taken by the encoder; the path with all frames prepared
    // first makes no such call.
    animation.done = [&](size_t i) { job.Done(i); };
    return WriteWebPAnimation(animation, options, out, error);
  } catch (const std::bad_alloc&) {
    *error = "out of memory";
    return false;
  }
}

}  // namespace

// A namespace-scope const is private to its source file by default; the extern declaration in
// webp_format.h is what makes this one visible to others.
const EncoderDescriptor kWebPEncoder = {
    .format = &kWebPFormat, .encode = EncodeWebPJob, .available = nullptr, .append = nullptr, .one_image_at_a_time = true};

}  // namespace zekio
