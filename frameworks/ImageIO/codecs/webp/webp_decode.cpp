/*
 * Reads still and animated WebP pictures with libwebp. OpenWebP runs the demuxer over the bytes
 * once, and the resulting Scan (sizes, frame rectangles, delays, metadata chunks and status)
 * answers the questions about counts, status and properties. Pixels are decoded on request from
 * the retained bytes: a still picture goes through the incremental decoder, which accepts partial
 * data, while an animation goes through a compositing decoder shared by calls under a mutex. That
 * decoder moves forward only, so asking for frames in ascending order is the cheap path.
 */
#include "codecs/webp/webp_decode.h"
#include "codecs/webp/webp_format.h"

#include "codecs/shared/decode_support.h"
#include "keys/keys_internal.h"
#include "metadata/metadata.h"

#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

namespace zekio {
namespace {

using codecs::SetBool;
using codecs::SetFloat32;
using codecs::SetInt32;

// One frame's rectangle on the canvas, in pixels. The 64-bit signed fields let sums such as x +
// width, and comparisons with the unsigned canvas size, come out exact.
struct Frame {
  int64_t x = 0, y = 0, width = 0, height = 0;
  int duration_ms = 0;
  bool has_alpha = false;
  bool complete = false;
  // True when the rectangle starts at the origin and reaches both far edges; FrameHasAlpha relies
  // on it.
  bool covers_canvas = false;
};

// What the demuxer found, copied out so that it outlives the demuxer. `frames` can hold entries
// even when `container` reports an error, because those found before the trouble are kept.
struct Scan {
  Status container = Status::InvalidData;
  uint32_t canvas_width = 0, canvas_height = 0;
  bool animated = false;
  uint32_t loop_count = 0;
  std::vector<Frame> frames;
  uint64_t covered_pixels = 0;  // frame areas inside the canvas, summed: at least their union
  std::vector<uint8_t> icc, exif, xmp;
};

struct DemuxDeleter {
  void operator()(WebPDemuxer* demux) const noexcept { WebPDemuxDelete(demux); }
};
using DemuxHandle = std::unique_ptr<WebPDemuxer, DemuxDeleter>;

// Copies the first chunk of that name. A missing, empty or over-limit chunk gives an empty vector,
// so an oversized one counts as absent.
std::vector<uint8_t> CopyChunk(const WebPDemuxer* demux, const char fourcc[4], size_t limit) {
  std::vector<uint8_t> bytes;
  WebPChunkIterator chunk{};
  if (WebPDemuxGetChunk(demux, fourcc, 1, &chunk)) {
    if (chunk.chunk.size > 0 && chunk.chunk.size <= limit)
      bytes.assign(chunk.chunk.bytes, chunk.chunk.bytes + chunk.chunk.size);
    // The copy has to be made before this, as the iterator points into the demuxer's input.
    WebPDemuxReleaseChunkIterator(&chunk);
  }
  return bytes;
}

Scan ScanWebP(const ByteBuffer& data, bool final, const Limits& limits) {
  Scan scan;
  WebPData input{data.data(), data.size()};
  WebPDemuxState state = WEBP_DEMUX_PARSING_HEADER;
  // The partial variant accepts a file cut short and reports through `state` how far it got. It
  // can return null while the header is still incomplete, so the state has to tell damage from
  // missing bytes.
  DemuxHandle demux(WebPDemuxPartial(&input, &state));
  if (!demux || state == WEBP_DEMUX_PARSING_HEADER) {
    if (state == WEBP_DEMUX_PARSE_ERROR) scan.container = Status::InvalidData;
    else scan.container = final ? Status::UnexpectedEOF : Status::ReadingHeader;
    return scan;
  }
  scan.canvas_width = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH);
  scan.canvas_height = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT);
  const uint32_t flags = WebPDemuxGetI(demux.get(), WEBP_FF_FORMAT_FLAGS);
  scan.animated = (flags & ANIMATION_FLAG) != 0;
  scan.loop_count = WebPDemuxGetI(demux.get(), WEBP_FF_LOOP_COUNT);
  // Checked before the frames are walked; a refused size leaves the list empty, and the image
  // count is then 0.
  if (!codecs::HeaderSizeReadable(scan.canvas_width, scan.canvas_height, limits)) {
    scan.container = Status::InvalidData;
    return scan;
  }

  uint64_t decoded_pixels = 0;
  bool all_complete = true;
  bool over_budget = false;
  WebPIterator iter{};
  // Demuxer frame numbers start at 1, while the indices in `frames` start at 0.
  if (WebPDemuxGetFrame(demux.get(), 1, &iter)) {
    do {
      Frame frame;
      frame.x = iter.x_offset;
      frame.y = iter.y_offset;
      frame.width = iter.width;
      frame.height = iter.height;
      frame.duration_ms = iter.duration;
      frame.has_alpha = iter.has_alpha != 0;
      frame.complete = iter.complete != 0;
      frame.covers_canvas = frame.x == 0 && frame.y == 0 && frame.width >= scan.canvas_width &&
                            frame.height >= scan.canvas_height;
      // Bounds the work of all frames together, counting full areas even where they overlap. With
      // a limit of 5,000,000 pixels, the sixth 1000 by 1000 frame stops the walk before it is
      // listed. The max keeps a negative size from turning into a huge unsigned one.
      decoded_pixels += static_cast<uint64_t>(std::max(0, iter.width)) * static_cast<uint64_t>(std::max(0, iter.height));
      if (decoded_pixels > limits.max_pixels_per_image) {
        over_budget = true;
        break;
      }
      all_complete = all_complete && frame.complete;
      const int64_t canvas_w = scan.canvas_width, canvas_h = scan.canvas_height;
      // Length of the frame that lies on the canvas: on a canvas 100 wide, x = 80 and width 50
      // give 100 - 80 = 20. A frame wholly outside gives 0, never a negative number.
      const int64_t inside_w = std::clamp<int64_t>(frame.x + frame.width, 0, canvas_w) - std::clamp<int64_t>(frame.x, 0, canvas_w);
      const int64_t inside_h = std::clamp<int64_t>(frame.y + frame.height, 0, canvas_h) - std::clamp<int64_t>(frame.y, 0, canvas_h);
      scan.covered_pixels += static_cast<uint64_t>(inside_w) * static_cast<uint64_t>(inside_h);
      scan.frames.push_back(frame);
    } while (WebPDemuxNextFrame(&iter));
    // Sits after the loop so that the early break releases the iterator too.
    WebPDemuxReleaseIterator(&iter);
  }
  scan.icc = CopyChunk(demux.get(), "ICCP", limits.max_metadata_bytes);
  scan.exif = CopyChunk(demux.get(), "EXIF", limits.max_metadata_bytes);
  scan.xmp = CopyChunk(demux.get(), "XMP ", limits.max_metadata_bytes);

  // The budget comes first, since a well-formed file can exceed it. Complete then needs a finished
  // parse, at least one frame and no partial frame. What remains is data that stops early: an
  // error if no more will come, otherwise a reason to wait.
  if (over_budget) {
    scan.container = Status::InvalidData;
  } else if (state == WEBP_DEMUX_DONE && all_complete && !scan.frames.empty()) {
    scan.container = Status::Complete;
  } else if (state == WEBP_DEMUX_PARSE_ERROR) {
    scan.container = Status::InvalidData;
  } else {
    scan.container = final ? Status::UnexpectedEOF : Status::Incomplete;
  }
  return scan;
}

struct AnimDecoderDeleter {
  void operator()(WebPAnimDecoder* decoder) const noexcept { WebPAnimDecoderDelete(decoder); }
};
using AnimDecoderHandle = std::unique_ptr<WebPAnimDecoder, AnimDecoderDeleter>;

// Answers from the Scan, which does not change after construction. The mutable members are the
// animation decoder's state, and `mutex_` guards them because CreateImage is const and may be
// called from several threads.
class WebPDecoder final : public Decoder {
 public:
  WebPDecoder(Bytes data, bool final, Scan scan) : data_(std::move(data)), final_(final), scan_(std::move(scan)) {}

  Status ContainerStatus() const noexcept override { return scan_.container; }

  Status ImageStatus(size_t index) const noexcept override {
    if (index >= scan_.frames.size()) return Status::InvalidData;
    // A finished frame counts as complete even if the container is not, so early frames can be
    // used while the rest loads. For an unfinished one, a broken container outranks waiting for
    // more data.
    if (scan_.frames[index].complete) return Status::Complete;
    if (scan_.container == Status::InvalidData) return Status::InvalidData;
    return final_ ? Status::UnexpectedEOF : Status::Incomplete;
  }

  size_t ImageCount() const noexcept override { return scan_.frames.size(); }

  void AddContainerProperties(CFMutableDictionaryRef props) const noexcept override {
    if (scan_.frames.empty()) return;
    CFMutableDictionaryRef webp = codecs::CreatePropertyDictionary();
    if (!webp) return;
    SetInt32(webp, k::kCGImagePropertyWebPCanvasPixelWidth, static_cast<int32_t>(scan_.canvas_width));
    SetInt32(webp, k::kCGImagePropertyWebPCanvasPixelHeight, static_cast<int32_t>(scan_.canvas_height));
    if (scan_.animated) {
      // In WebP a loop count of 0 means repeat forever; it is passed on unchanged.
      SetInt32(webp, k::kCGImagePropertyWebPLoopCount, static_cast<int32_t>(scan_.loop_count));
      CFMutableArrayRef frames = codecs::CreateFrameInfoArray(scan_.frames, &AddDelays);
      if (frames) {
        CFDictionarySetValue(webp, k::kCGImagePropertyWebPFrameInfoArray, frames);
        CFRelease(frames);
      }
    }
    codecs::MergeSubDictionary(props, k::kCGImagePropertyWebPDictionary, webp);
    CFRelease(webp);
  }

  void AddImageProperties(size_t index, CFMutableDictionaryRef props) const noexcept override {
    if (index >= scan_.frames.size()) return;
    const Frame& frame = scan_.frames[index];
    // Gives the canvas size, not the frame's rectangle, because CreateAnimationFrame returns each
    // frame composed on the whole canvas.
    codecs::AddPixelProperties(props, scan_.canvas_width, scan_.canvas_height, 8, k::kCGImagePropertyColorModelRGB,
                               FrameHasAlpha(frame));
    codecs::AddProfileName(scan_.icc, props);
    if (scan_.animated) {
      CFMutableDictionaryRef webp = codecs::CreatePropertyDictionary();
      if (webp) {
        AddDelays(frame, webp);
        codecs::MergeSubDictionary(props, k::kCGImagePropertyWebPDictionary, webp);
        CFRelease(webp);
      }
    }
    // The EXIF and XMP chunks are found by the demuxer, not by exiv2's file scan.
    if (!scan_.exif.empty()) meta::AddExifBlockMetadata(scan_.exif, props);
    if (!scan_.xmp.empty()) meta::AddXmpPacketMetadata(scan_.xmp, props);
  }

  CGImageRef CreateImage(size_t index, const DecodeRequest& request) const noexcept override {
    if (index >= scan_.frames.size()) return nullptr;
    try {
      return scan_.animated ? CreateAnimationFrame(index) : CreateStill(request);
    } catch (...) {
      return nullptr;
    }
  }

  CFDataRef CopyICCProfile(size_t index) const noexcept override {
    if (index >= scan_.frames.size()) return nullptr;
    return codecs::CreateData(scan_.icc);
  }

 private:
  bool FrameHasAlpha(const Frame& frame) const noexcept {
    // An opaque 50 by 50 frame on a 100 by 100 canvas can still leave transparent pixels round it,
    // so an animation frame counts as opaque only when it also fills the canvas.
    return frame.has_alpha || (scan_.animated && !frame.covers_canvas);
  }

  static void AddDelays(const Frame& frame, CFMutableDictionaryRef dict) noexcept {
    // Milliseconds to seconds: 40 becomes 0.04. The stored value is reported next to the clamped
    // one.
    const float stored = static_cast<float>(frame.duration_ms) / 1000.0f;
    SetFloat32(dict, k::kCGImagePropertyWebPDelayTime, codecs::ClampedDelay(stored));
    SetFloat32(dict, k::kCGImagePropertyWebPUnclampedDelayTime, stored);
  }

  // A still picture, at a reduced size when a small thumbnail is wanted;
  // incomplete data gives the rows decoded so far.
  CGImageRef CreateStill(const DecodeRequest& request) const {
    // CreateImage has checked the index against the list, so there is a first frame.
    const Frame& frame = scan_.frames[0];
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) return nullptr;
    uint32_t width = scan_.canvas_width, height = scan_.canvas_height;
    const uint32_t long_side = std::max(width, height);
    // Scales down, never up: 4000 by 3000 with a target of 1000 gives a factor of 0.25 and 1000 by
    // 750. Rounding up and the floor of 1 keep a very thin picture from losing its short side.
    if (request.target_max_side > 0 && request.target_max_side < long_side) {
      const double scale = static_cast<double>(request.target_max_side) / long_side;
      width = std::max<uint32_t>(1, static_cast<uint32_t>(std::ceil(width * scale)));
      height = std::max<uint32_t>(1, static_cast<uint32_t>(std::ceil(height * scale)));
      config.options.use_scaling = 1;
      config.options.scaled_width = static_cast<int>(width);
      config.options.scaled_height = static_cast<int>(height);
    }
    const bool alpha = frame.has_alpha;
    codecs::Raster raster;
    if (!raster.Allocate(width, height, alpha ? 4 : 3, 8)) return nullptr;
    config.output.colorspace = alpha ? MODE_RGBA : MODE_RGB;
    // libwebp writes straight into the raster, so the raster must stay allocated and in place
    // until the decoder is deleted. WebPFreeDecBuffer below leaves such external memory alone.
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = raster.pixels.data();
    config.output.u.RGBA.stride = static_cast<int>(raster.stride());
    config.output.u.RGBA.size = raster.pixels.size();
    WebPIDecoder* idec = WebPIDecode(nullptr, 0, &config);
    if (!idec) return nullptr;
    const VP8StatusCode status = WebPIUpdate(idec, data_->data(), data_->size());
    int last_row = 0;
    // Asks how many rows are finished; it must precede the delete.
    WebPIDecGetRGB(idec, &last_row, nullptr, nullptr, nullptr);
    WebPIDelete(idec);
    WebPFreeDecBuffer(&config.output);
    // Suspended means the data ran out part-way, which is accepted once at least one row exists.
    // Other failures give no image.
    if (status != VP8_STATUS_OK && (status != VP8_STATUS_SUSPENDED || last_row <= 0)) return nullptr;
    return codecs::CreateImageFromRaster(std::move(raster), scan_.icc);
  }

  // Frame `index` composed on the canvas (blend and dispose by libwebp).
  // The animation decoder is kept, so frames read in order decode once.
  CGImageRef CreateAnimationFrame(size_t index) const {
    if (scan_.container != Status::Complete) return nullptr;  // libwebp animates whole files only
    // libwebp composes on full canvases (two of them): the frames must cover
    // enough of it, thumbnails included.
    if (codecs::TooLargeForItsData(uint64_t{scan_.canvas_width} * scan_.canvas_height, scan_.covered_pixels)) {
      return nullptr;
    }
    // Held until the function returns: `canvas` is the decoder's own memory, overwritten by the
    // next frame, and the image is made from it under the lock.
    std::lock_guard<std::mutex> lock(mutex_);
    if (!anim_) {
      WebPAnimDecoderOptions options;
      if (!WebPAnimDecoderOptionsInit(&options)) return nullptr;
      options.color_mode = MODE_RGBA;
      options.use_threads = 0;
      WebPData input{data_->data(), data_->size()};
      anim_.reset(WebPAnimDecoderNew(&input, &options));
      if (!anim_) return nullptr;
      next_frame_ = 0;
    }
    // `next_frame_` counts the frames already composed. After frame 4 it is 5: asking for 6
    // decodes 5 and 6, while asking for 4 again rewinds and decodes 0 to 4, as each frame builds
    // on the canvas before it.
    if (next_frame_ > index) {
      WebPAnimDecoderReset(anim_.get());
      next_frame_ = 0;
    }
    uint8_t* canvas = nullptr;
    int timestamp = 0;
    // Runs at least once after the rewind check, so `canvas` is set when the loop ends.
    while (next_frame_ <= index) {
      if (!WebPAnimDecoderGetNext(anim_.get(), &canvas, &timestamp)) {
        // Drops the decoder so that the next call builds a new one and counts from 0, instead of
        // going on from an unknown position.
        anim_.reset();
        return nullptr;
      }
      ++next_frame_;
    }
    return codecs::CreateImageFromCanvas(canvas, scan_.canvas_width, scan_.canvas_height,
                                         FrameHasAlpha(scan_.frames[index]), scan_.icc);
  }

  // Declared before `anim_`, so it is destroyed after it: the animation decoder reads these bytes
  // for as long as it lives.
  Bytes data_;
  bool final_;
  Scan scan_;
  mutable std::mutex mutex_;
  mutable AnimDecoderHandle anim_;
  mutable size_t next_frame_ = 0;
};

// Bytes 4 to 7 hold the RIFF size, which differs per file and is not compared.
bool SniffWebP(std::span<const uint8_t> head) noexcept {
  return head.size() >= 12 && std::memcmp(head.data(), "RIFF", 4) == 0 &&
         std::memcmp(head.data() + 8, "WEBP", 4) == 0;
}

// Null comes back for absent data or an exception. Damaged or partial data still yields a decoder,
// whose ContainerStatus tells what is wrong.
std::unique_ptr<Decoder> OpenWebP(Bytes data, bool final) noexcept {
  if (!data) return nullptr;
  try {
    // The scan must come before `data` is moved into the decoder, as it reads through that
    // pointer.
    Scan scan = ScanWebP(*data, final, DefaultLimits());
    return std::make_unique<WebPDecoder>(std::move(data), final, std::move(scan));
  } catch (...) {
    return nullptr;
  }
}

}  // namespace

// The 12 equals the shortest head SniffWebP accepts; change the two together.
const DecoderDescriptor kWebPDecoder = {&kWebPFormat, SniffWebP, 12, OpenWebP};

}  // namespace zekio
