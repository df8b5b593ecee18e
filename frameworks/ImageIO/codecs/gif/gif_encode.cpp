// GIF writing. GIF has one bit of transparency: alpha below one half
// becomes the palette's transparent entry, anything else is opaque. When a
// frame has transparency (or does not cover the canvas), every frame is
// disposed to the background, so that no frame shows through the next;
// frames decoded one at a time decide that from their headers (an alpha
// channel), which shows the same.
#include "codecs/gif/gif_encode.h"
#include "codecs/gif/gif_format.h"

#include "destination/encode_support.h"
#include "keys/keys_internal.h"
#include <cmath>

#include <gif_lib.h>
#include <libimagequant.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace zekio {
namespace {

// giflib's write callback, appending to the vector given as UserData. An exception must not pass
// through giflib's C code, so a failed allocation returns 0, a short count that giflib treats as a
// write error.
int AppendOutput(GifFileType* gif, const GifByteType* data, int size) {
  auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
  try {
    out->insert(out->end(), data, data + size);
  } catch (...) {
    return 0;
  }
  return size;
}

// Takes effect when a writer is dropped before Finish. Closing can still write to the output, so
// the output vector must be alive at that point.
struct GifCloser {
  void operator()(GifFileType* gif) const noexcept {
    int error = 0;
    EGifCloseFile(gif, &error);
  }
};
struct LiqAttrDeleter {
  void operator()(liq_attr* a) const noexcept { liq_attr_destroy(a); }
};
struct LiqImageDeleter {
  void operator()(liq_image* i) const noexcept { liq_image_destroy(i); }
};
struct LiqResultDeleter {
  void operator()(liq_result* r) const noexcept { liq_result_destroy(r); }
};
struct ColorMapDeleter {
  void operator()(ColorMapObject* m) const noexcept { GifFreeMapObject(m); }
};

// One frame reduced to a palette. indices holds one byte per pixel with rows packed without
// padding; transparent is a position in palette, or -1 for none.
struct Quantised {
  std::vector<uint8_t> indices;
  std::vector<GifColorType> palette;
  int transparent = -1;
};

// Turns 8-bit RGBA into palette indices. q must be fresh: transparent is set only while it is
// negative, so a value from an earlier frame would be kept.
bool Quantise(const Bitmap& frame, Quantised* q, std::string* error) {
  // Threshold alpha first so that the quantiser spends at most one entry on
  // transparency.
  std::vector<uint8_t> rgba(size_t{frame.width} * frame.height * 4);
  bool any_transparent = false;
  for (uint32_t y = 0; y < frame.height; ++y) {
    const uint8_t* s = frame.row(y);
    uint8_t* d = rgba.data() + size_t{y} * frame.width * 4;
    for (uint32_t x = 0; x < frame.width; ++x, s += 4, d += 4) {
      // Alpha 127 becomes fully clear, 128 fully opaque. Clear pixels lose their colour as well,
      // so that they all count as one and the same colour.
      if (s[3] < 128) {
        std::memset(d, 0, 4);
        any_transparent = true;
      } else {
        d[0] = s[0], d[1] = s[1], d[2] = s[2], d[3] = 255;
      }
    }
  }
  std::unique_ptr<liq_attr, LiqAttrDeleter> attr(liq_attr_create());
  if (!attr) {
    *error = "out of memory";
    return false;
  }
  liq_set_speed(attr.get(), 4);
  // libimagequant keeps a pointer to rgba and makes no copy. The buffer is declared earlier and so
  // outlives the image.
  std::unique_ptr<liq_image, LiqImageDeleter> image(liq_image_create_rgba(
      attr.get(), rgba.data(), static_cast<int>(frame.width), static_cast<int>(frame.height), 0));
  if (!image) {
    *error = "image not quantisable";
    return false;
  }
  liq_result* raw_result = nullptr;
  if (liq_image_quantize(image.get(), attr.get(), &raw_result) != LIQ_OK) {
    *error = "quantisation failed";
    return false;
  }
  std::unique_ptr<liq_result, LiqResultDeleter> result(raw_result);
  // Dithering happens in the remapping, so the level has to be set before that call.
  liq_set_dithering_level(result.get(), 1.0f);
  q->indices.resize(rgba.size() / 4);
  if (liq_write_remapped_image(result.get(), image.get(), q->indices.data(), q->indices.size()) != LIQ_OK) {
    *error = "quantisation failed";
    return false;
  }
  // Fetched after the remapping, which can still refine the palette; the indices belong to this
  // later state.
  const liq_palette* palette = liq_get_palette(result.get());
  q->palette.clear();
  for (unsigned i = 0; i < palette->count; ++i) {
    const liq_color& c = palette->entries[i];
    q->palette.push_back({c.r, c.g, c.b});
    // The first fully clear entry becomes the transparent one. A frame in which no pixel fell
    // below the threshold gets none.
    if (any_transparent && c.a == 0 && q->transparent < 0) q->transparent = static_cast<int>(i);
  }
  return true;
}

bool PutLoopExtension(GifFileType* gif, int loop_count) {
  // A negative count writes no loop extension at all. Others are stored low byte first, so 300
  // becomes 0x2C, 0x01, the order ReadExtension in the decoder expects.
  if (loop_count < 0) return true;
  const int repeats = std::min(loop_count, 65535);
  static const GifByteType kNetscape[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
  const GifByteType sub[3] = {1, static_cast<GifByteType>(repeats & 0xFF), static_cast<GifByteType>(repeats >> 8)};
  return EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
         EGifPutExtensionBlock(gif, sizeof kNetscape, kNetscape) == GIF_OK &&
         EGifPutExtensionBlock(gif, sizeof sub, sub) == GIF_OK && EGifPutExtensionTrailer(gif) == GIF_OK;
}

// The profile in sub-blocks of at most 255 bytes.
bool PutProfileExtension(GifFileType* gif, std::span<const uint8_t> icc) {
  if (icc.empty()) return true;
  if (EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) != GIF_OK ||
      EGifPutExtensionBlock(gif, 11, gif::kProfileApplication) != GIF_OK) {
    return false;
  }
  // A profile of 600 bytes goes out as 255, 255 and 90. at stays below the size, so no empty
  // sub-block is written; in GIF that would end the extension.
  for (size_t at = 0; at < icc.size(); at += 255) {
    const size_t size = std::min<size_t>(255, icc.size() - at);
    if (EGifPutExtensionBlock(gif, static_cast<int>(size), icc.data() + at) != GIF_OK) return false;
  }
  return EGifPutExtensionTrailer(gif) == GIF_OK;
}

}  // namespace

namespace {

bool Writable(const Bitmap* bitmap, std::string* error) {
  // Quantise reads four bytes per pixel, hence RGBA at 8 bits. 65535 is the largest side GIF's
  // 16-bit size fields can hold.
  if (!bitmap || bitmap->kind != PixelKind::RGBA || bitmap->bits != 8 || bitmap->width > 65535 ||
      bitmap->height > 65535) {
    *error = "image not writable as GIF";
    return false;
  }
  return true;
}

// The file as its frames arrive: the screen and extensions first, then each
// quantised frame, then the trailer.
class GifWriter {
 public:
  // Call Start once, then Put for each frame in order, then Finish. out and error are kept by
  // pointer, so both must outlive the writer.
  bool Start(uint32_t canvas_w, uint32_t canvas_h, bool see_through, const GIFWriteOptions& options,
             std::vector<uint8_t>* out, std::string* error) {
    see_through_ = see_through;
    error_ = error;
    out->clear();
    int gif_error = 0;
    gif_.reset(EGifOpen(out, AppendOutput, &gif_error));
    if (!gif_) {
      *error = GifErrorString(gif_error);
      return false;
    }
    // Extensions belong to GIF89a, and the version is written along with the screen descriptor, so
    // it has to be chosen before that. The descriptor names no global palette, because each frame
    // brings its own in Put.
    EGifSetGifVersion(gif_.get(), true);
    if (EGifPutScreenDesc(gif_.get(), static_cast<int>(canvas_w), static_cast<int>(canvas_h), 8, 0, nullptr) !=
        GIF_OK) {
      return Fail("GIF header");
    }
    if (!PutLoopExtension(gif_.get(), options.loop_count)) return Fail("GIF loop extension");
    if (!PutProfileExtension(gif_.get(), options.icc)) return Fail("GIF profile extension");
    return true;
  }

  bool Put(uint32_t width, uint32_t height, int delay_centiseconds, Quantised& q) {
    // GIF palettes have a power-of-two size, and GifMakeMapObject refuses any other count. Five
    // colours give bits = 3 and three black entries of padding; a single colour still gets two
    // entries. No index refers to the padding.
    int bits = 1;
    while ((1 << bits) < static_cast<int>(q.palette.size())) ++bits;
    q.palette.resize(size_t{1} << bits, GifColorType{0, 0, 0});
    std::unique_ptr<ColorMapObject, ColorMapDeleter> map(
        GifMakeMapObject(static_cast<int>(q.palette.size()), q.palette.data()));
    if (!map) return Fail("GIF palette");
    GraphicsControlBlock gcb{};
    gcb.DisposalMode = see_through_ ? DISPOSE_BACKGROUND : DISPOSE_DO_NOT;
    gcb.UserInputFlag = false;
    gcb.DelayTime = std::clamp(delay_centiseconds, 0, 65535);
    gcb.TransparentColor = q.transparent >= 0 ? q.transparent : NO_TRANSPARENT_COLOR;
    GifByteType gce[4];
    const size_t gce_size = EGifGCBToExtension(&gcb, gce);
    if (EGifPutExtension(gif_.get(), GRAPHICS_EXT_FUNC_CODE, static_cast<int>(gce_size), gce) != GIF_OK) {
      return Fail("GIF frame control");
    }
    // Frames sit at the top left corner. One smaller than the canvas leaves the rest uncovered,
    // which is why callers let differing sizes count as see-through.
    if (EGifPutImageDesc(gif_.get(), 0, 0, static_cast<int>(width), static_cast<int>(height), false, map.get()) !=
        GIF_OK) {
      return Fail("GIF frame");
    }
    for (uint32_t y = 0; y < height; ++y) {
      if (EGifPutLine(gif_.get(), q.indices.data() + size_t{y} * width, static_cast<int>(width)) != GIF_OK) {
        return Fail("GIF pixels");
      }
    }
    return true;
  }

  bool Finish() {
    int gif_error = 0;
    // release() empties the handle first, so the destructor does not close the file a second time
    // and the result of writing the trailer is seen here. Fail reads gif_->Error and cannot be
    // used after this, so the message is set directly.
    if (EGifCloseFile(gif_.release(), &gif_error) != GIF_OK) {
      *error_ = "GIF trailer";
      return false;
    }
    return true;
  }

 private:
  bool Fail(const char* what) {
    // Needs an open gif_. GifErrorString returns null for a code it does not know, and the message
    // is then just what.
    const char* detail = GifErrorString(gif_->Error);
    *error_ = std::string(what) + (detail ? std::string(": ") + detail : std::string());
    return false;
  }

  std::unique_ptr<GifFileType, GifCloser> gif_;
  bool see_through_ = false;
  std::string* error_ = nullptr;
};

}  // namespace

// Writes frames that are all in memory, whose bitmaps must stay valid during the call. It measures
// the canvas, quantises everything and only then writes, because the first frame's disposal
// already depends on whether a later one is transparent. On failure out may hold part of a file.
bool WriteGIF(const std::vector<GIFFrame>& frames, const GIFWriteOptions& options, std::vector<uint8_t>* out,
              std::string* error) noexcept {
  try {
    if (frames.empty()) {
      *error = "no images";
      return false;
    }
    uint32_t canvas_w = 0, canvas_h = 0;
    for (const GIFFrame& f : frames) {
      if (!Writable(f.bitmap, error)) return false;
      canvas_w = std::max(canvas_w, f.bitmap->width);
      canvas_h = std::max(canvas_h, f.bitmap->height);
    }
    std::vector<Quantised> quantised(frames.size());
    bool see_through = false;
    for (size_t i = 0; i < frames.size(); ++i) {
      if (!Quantise(*frames[i].bitmap, &quantised[i], error)) return false;
      // The canvas size is final by now, so a frame smaller than the largest in either direction
      // turns see-through on for the whole file.
      see_through = see_through || quantised[i].transparent >= 0 || frames[i].bitmap->width != canvas_w ||
                    frames[i].bitmap->height != canvas_h;
    }
    GifWriter writer;
    if (!writer.Start(canvas_w, canvas_h, see_through, options, out, error)) return false;
    for (size_t i = 0; i < frames.size(); ++i) {
      if (!writer.Put(frames[i].bitmap->width, frames[i].bitmap->height, frames[i].delay_centiseconds, quantised[i])) {
        return false;
      }
    }
    return writer.Finish();
  } catch (const std::bad_alloc&) {
    *error = "out of memory";
    return false;
  }
}

namespace {

// A delay of 0.04 seconds gives 4. A missing, zero or negative delay gives 0, and longer ones stop
// at 65535, the most the 16-bit field holds.
int DelayCentiseconds(CFDictionaryRef props) {
  CFDictionaryRef gif = GetDictionary(props, k::kCGImagePropertyGIFDictionary);
  // The unclamped delay is the precise one; the platform prefers it too.
  auto seconds = GetNumber(gif, k::kCGImagePropertyGIFUnclampedDelayTime);
  if (!seconds) seconds = GetNumber(gif, k::kCGImagePropertyGIFDelayTime);
  if (!seconds || *seconds <= 0) return 0;
  return static_cast<int>(std::min(std::lround(*seconds * 100), 65535L));
}

// Image i as an RGBA bitmap turned upright, from the job (which may decode
// it only now).
bool PrepareFrame(const EncodeJob& job, size_t i, Bitmap* bitmap, CGImageRef* image, std::string* error) {
  *image = job.Image(i, error);
  if (*image == nullptr) return false;
  const ImageSettings settings = ReadImageSettings(job.images[i].properties);
  Bitmap prepared;
  if (!PrepareBitmap(*image, settings, {.alpha = true, .grey = false, .sixteen = false, .apply_orientation = true},
                     &prepared, error)) {
    return false;
  }
  // Writable and Quantise need RGBA, so a bitmap prepared in another kind is converted to it at 8
  // bits.
  if (prepared.kind == PixelKind::RGBA) {
    *bitmap = std::move(prepared);
  } else if (!ConvertBitmap(prepared, PixelKind::RGBA, 8, settings.background, bitmap)) {
    *error = "out of memory";
    return false;
  }
  return true;
}

// The screen size and whether frames may show through, from the images'
// headers before any is decoded; false when a header does not say (or a
// size will change when the image is prepared).
bool FramesFromHeaders(const EncodeJob& job, uint32_t* canvas_w, uint32_t* canvas_h, bool* see_through) {
  // Sizes are collected and compared after the loop, since the canvas is known only once each
  // header has been read. The canvas outputs must start at 0, because the maxima include their
  // incoming values.
  std::vector<std::pair<uint32_t, uint32_t>> sizes;
  bool alpha_anywhere = false;
  for (size_t i = 0; i < job.images.size(); ++i) {
    uint32_t w = 0, h = 0;
    bool alpha = false;
    const ImageSettings settings = ReadImageSettings(job.images[i].properties);
    // With max_pixel_size set, the header's sides need not be those written. Returning false sends
    // the job to the path that has the frames at hand, which does not use the partly filled
    // outputs.
    if (settings.max_pixel_size != 0 || !job.Header(i, &w, &h, &alpha)) return false;
    // Orientations 5 to 8 include a quarter turn, so 300 by 200 becomes 200 by 300, in line with
    // the upright bitmap PrepareFrame makes.
    if (settings.orientation >= 5) std::swap(w, h);
    sizes.emplace_back(w, h);
    alpha_anywhere = alpha_anywhere || alpha;
    *canvas_w = std::max(*canvas_w, w);
    *canvas_h = std::max(*canvas_h, h);
  }
  *see_through = alpha_anywhere;
  for (const auto& [w, h] : sizes) *see_through = *see_through || w != *canvas_w || h != *canvas_h;
  return true;
}

// Chooses between two paths: all frames in memory through WriteGIF, or one at a time through
// GifWriter. The second must know the canvas size and disposal before it decodes anything, so it
// is taken only if FramesFromHeaders can supply them.
bool EncodeGIFJob(const EncodeJob& job, std::vector<uint8_t>* out, std::string* error) noexcept {
  try {
    if (job.images.empty()) {
      *error = "no images";
      return false;
    }
    GIFWriteOptions options;
    CFDictionaryRef gif = GetDictionary(job.container_properties, k::kCGImagePropertyGIFDictionary);
    // A missing or negative count leaves the default of the options. The limit is applied to the
    // number before the cast, so a huge value cannot overflow int.
    if (auto loop = GetNumber(gif, k::kCGImagePropertyGIFLoopCount); loop && *loop >= 0) {
      options.loop_count = static_cast<int>(std::min(*loop, 65535.0));
    }
    bool given = true;
    // One image not yet at hand is enough to try the headers first.
    for (const EncodeImage& image : job.images) given = given && image.image != nullptr;
    uint32_t canvas_w = 0, canvas_h = 0;
    bool see_through = false;
    if (given || !FramesFromHeaders(job, &canvas_w, &canvas_h, &see_through)) {
      // Every frame at hand: quantised together, the exact rule for see-through.
      std::vector<Bitmap> bitmaps(job.images.size());
      std::vector<GIFFrame> frames;
      for (size_t i = 0; i < job.images.size(); ++i) {
        CGImageRef image = nullptr;
        if (!PrepareFrame(job, i, &bitmaps[i], &image, error)) return false;
        // Frames are written as RGB(A), so an RGB profile of the first image is kept.
        if (i == 0) options.icc = ProfileFor(image, bitmaps[0]);
        // The pointers stay valid because bitmaps got its full size up front and does not grow.
        frames.push_back({&bitmaps[i], DelayCentiseconds(job.images[i].properties)});
      }
      return WriteGIF(frames, options, out, error);
    }
    // Frames decoded one at a time (images from sources): each is quantised
    // and written, then let go.
    GifWriter writer;
    for (size_t i = 0; i < job.images.size(); ++i) {
      Bitmap bitmap;
      CGImageRef image = nullptr;
      if (!PrepareFrame(job, i, &bitmap, &image, error) || !Writable(&bitmap, error)) return false;
      // The screen descriptor goes out with the first frame and cannot be changed later, so a
      // frame that exceeds it ends the job.
      if (bitmap.width > canvas_w || bitmap.height > canvas_h) {
        *error = "a frame larger than its header said";
        return false;
      }
      // The header waits for the first frame because that frame's profile is written into it.
      if (i == 0) {
        options.icc = ProfileFor(image, bitmap);
        if (!writer.Start(canvas_w, canvas_h, see_through, options, out, error)) return false;
      }
      Quantised q;
      if (!Quantise(bitmap, &q, error)) return false;
      // The sides are copied out because the pixels are released before Put runs; writing needs
      // only the indices and palette in q.
      const uint32_t w = bitmap.width, h = bitmap.height;
      bitmap = Bitmap();
      job.Done(i);
      if (!writer.Put(w, h, DelayCentiseconds(job.images[i].properties), q)) return false;
    }
    return writer.Finish();
  } catch (const std::bad_alloc&) {
    *error = "out of memory";
    return false;
  }
}

}  // namespace

// one_image_at_a_time goes with the frame-by-frame path of EncodeGIFJob, which asks the job for an
// image just before it is needed and calls Done once it is quantised.
const EncoderDescriptor kGIFEncoder = {
    .format = &kGIFFormat, .encode = EncodeGIFJob, .available = nullptr, .append = nullptr, .one_image_at_a_time = true};

}  // namespace zekio
