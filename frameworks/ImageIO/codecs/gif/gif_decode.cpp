/*
 * Reads GIF data from memory in two steps: a scan of the whole data on opening, then drawing on
 * request. OpenGIF runs ScanGif, which walks the records once, passes over the pixel data, and
 * leaves the frame list, canvas size, loop count, profile and a status. GifDecoder answers status
 * and property queries from that scan. CreateImage walks the same bytes again with a fresh reader
 * and composes frames in file order onto a canvas cached under a mutex. Both walks must step over
 * records alike, because frame numbers from the scan index the second walk.
 */
#include "codecs/gif/gif_decode.h"
#include "codecs/gif/gif_format.h"
#include "codecs/gif/gif_lzw.h"

#include "codecs/shared/decode_support.h"
#include "common/row_reducer.h"
#include "keys/keys_internal.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <memory>
#include <optional>
#include <span>

namespace zekio {
namespace {

using codecs::SetBool;
using codecs::SetFloat32;
using codecs::SetInt32;

// More frames than this are not read: giflib grows its frame list one entry
// at a time, and no real animation comes near it.
constexpr size_t kMaxFrames = 16384;

// The cursor giflib reads through, kept as its UserData. pos must stay within size, or size - pos
// in ReadFromMemory would wrap. hit_end lets callers tell data that stops too early from data that
// is malformed, since giflib reports both as errors.
struct MemoryReader {
  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t pos = 0;
  bool hit_end = false;  // a read asked for more than the bytes hold
};

// Copies at most what is left and returns the count; giflib takes a short count as a read error.
// With 10 bytes left, a request for 10 succeeds and leaves hit_end false; the next request, for 1,
// returns 0 and sets it.
int ReadFromMemory(GifFileType* gif, GifByteType* out, int wanted) {
  auto* reader = static_cast<MemoryReader*>(gif->UserData);
  if (wanted <= 0) return 0;
  const size_t available = reader->size - reader->pos;
  const size_t take = std::min(available, static_cast<size_t>(wanted));
  if (take < static_cast<size_t>(wanted)) reader->hit_end = true;
  if (take == 0) return 0;
  std::memcpy(out, reader->data + reader->pos, take);
  reader->pos += take;
  return static_cast<int>(take);
}

// The result of closing is dropped: the handle only reads, so no output can be lost with it.
struct GifCloser {
  void operator()(GifFileType* gif) const noexcept {
    int error = 0;
    DGifCloseFile(gif, &error);
  }
};
using GifHandle = std::unique_ptr<GifFileType, GifCloser>;

// The reader stays in use for the handle's whole life and must outlive it; callers declare it
// before the handle, which destroys it after. The handle is empty when giflib rejects the header.
GifHandle OpenGif(MemoryReader* reader) {
  int error = 0;
  return GifHandle(DGifOpen(reader, ReadFromMemory, &error));
}

// Skips the LZW data of the image whose descriptor was just read.
bool SkipImageData(GifFileType* gif) {
  // giflib hands the compressed sub-blocks out raw, so nothing is decompressed here. A null block
  // marks the end of the image's data; stopping earlier would make the next record start in the
  // middle of pixel data.
  int code_size = 0;
  GifByteType* block = nullptr;
  if (DGifGetCode(gif, &code_size, &block) == GIF_ERROR) return false;
  while (block != nullptr) {
    if (DGifGetCodeNext(gif, &block) == GIF_ERROR) return false;
  }
  return true;
}

// giflib refuses LZW minimum code sizes above 8 as a read failure, after
// the descriptor and the code size byte; the code size when that is why the
// descriptor just read failed, else 0. (A read failure is otherwise always
// the bytes ending.)
int WideCodeSize(const GifFileType& gif, const MemoryReader& reader) {
  // A shortage of bytes also shows up as a failed read, so hit_end has to be ruled out first. The
  // code size is the last byte giflib took, hence the one just before pos. A value of 8 or less,
  // or above kMaxLzwCodeSize, gives 0 and the failure stands.
  if (reader.hit_end || gif.Error != D_GIF_ERR_READ_FAILED || reader.pos == 0) return 0;
  const int code_size = reader.data[reader.pos - 1];
  return code_size > 8 && code_size <= gif::kMaxLzwCodeSize ? code_size : 0;
}

// Skips the sub-blocks of a frame giflib refused, moving the reader on.
bool SkipWideImageData(MemoryReader* reader, int code_size) {
  // The code size byte is already consumed, so pos is at the first sub-block. pos moves to
  // lzw.end() even on failure, and giflib continues from there because it reads through the same
  // MemoryReader.
  gif::LzwReader lzw({reader->data, reader->size}, reader->pos, code_size);
  const bool ok = lzw.Finish();
  reader->pos = lzw.end();
  if (lzw.hit_end()) reader->hit_end = true;
  return ok;
}

// One image as described by its descriptor and the control block before it, in canvas coordinates.
// The 64-bit sides let left + width and width * height be formed without overflow. complete means
// that the pixel data could be skipped to its end, not that it was decoded.
struct Frame {
  int64_t left = 0, top = 0, width = 0, height = 0;
  int wide_code_size = 0;  // giflib cannot decode it: ours does
  bool interlaced = false;
  int disposal = DISPOSAL_UNSPECIFIED;
  int transparent = NO_TRANSPARENT_COLOR;
  int delay_cs = 0;
  bool complete = false;
  bool covers_canvas = false;
};

// What the first walk found. container starts as InvalidData, and each way out of ScanGif sets it
// explicitly.
struct Scan {
  Status container = Status::InvalidData;
  uint32_t canvas_width = 0;
  uint32_t canvas_height = 0;
  bool global_map = false;
  std::optional<int> loop_count;
  std::vector<uint8_t> icc;
  std::vector<Frame> frames;
  uint64_t covered_pixels = 0;  // frame areas inside the canvas, summed: at least their union
};

// What the extensions before the frames tell.
struct ExtensionFacts {
  std::optional<GraphicsControlBlock> gcb;  // for the next frame
  std::optional<int> loop_count;
  std::vector<uint8_t> icc;  // the first profile's sub-blocks, joined
};

// Reads an extension into `facts`.
bool ReadExtension(GifFileType* gif, size_t max_profile_bytes, ExtensionFacts* facts) {
  // giflib delivers one sub-block at a time, its length in block[0] and its bytes from block[1].
  // In an application extension the first one is the identifier and the later ones carry the
  // payload, so the flags are set on the first pass and used on the following ones.
  int code = 0;
  GifByteType* block = nullptr;
  if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return false;
  bool looping_app = false;
  bool profile_app = false;
  std::vector<uint8_t> profile;
  bool first = true;
  while (block != nullptr) {
    if (code == GRAPHICS_EXT_FUNC_CODE && first) {
      GraphicsControlBlock parsed{};
      // A control block shorter than four bytes is ignored and leaves an earlier one in force.
      // Where several precede a frame, the last that parses wins.
      if (block[0] >= 4 && DGifExtensionToGCB(block[0], block + 1, &parsed) == GIF_OK) facts->gcb = parsed;
    } else if (code == APPLICATION_EXT_FUNC_CODE && first) {
      // Both names introduce the same loop block: a 1, then the count with its low byte first. The
      // bytes 0x2C 0x01 give 44 + 256 = 300.
      looping_app = block[0] == 11 && (std::memcmp(block + 1, "NETSCAPE2.0", 11) == 0 ||
                                       std::memcmp(block + 1, "ANIMEXTS1.0", 11) == 0);
      // Once facts->icc is filled, a later profile is not gathered, so the first one stays.
      profile_app = block[0] == 11 && std::memcmp(block + 1, gif::kProfileApplication, 11) == 0 &&
                    facts->icc.empty();
    } else if (looping_app && block[0] >= 3 && block[1] == 1) {
      // The last loop block wins, as the reference tools read it.
      facts->loop_count = block[2] | (block[3] << 8);
    } else if (profile_app) {
      // Too large a profile is left out, not half kept.
      if (profile.size() + block[0] > max_profile_bytes) {
        // With the flag cleared, the remaining sub-blocks pass unused and the check after the loop
        // stores nothing. A limit of 0, as ComposeUpTo passes, drops a profile at its first
        // non-empty sub-block.
        profile_app = false;
        profile.clear();
      } else {
        profile.insert(profile.end(), block + 1, block + 1 + block[0]);
      }
    }
    first = false;
    if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return false;
  }
  // Reached only if the extension ended properly, so a profile cut off by the end of the data is
  // not kept. The loop count, by contrast, is stored as soon as its sub-block is seen.
  if (profile_app && !profile.empty()) facts->icc = std::move(profile);
  return true;
}

// Stops at the trailer, at the first error or at a limit; frames listed before that stay in the
// result. final says that no more bytes will come: data ending early is then UnexpectedEOF,
// otherwise Incomplete.
Scan ScanGif(const ByteBuffer& data, bool final, const Limits& limits) {
  Scan scan;
  const Status truncated = final ? Status::UnexpectedEOF : Status::Incomplete;
  MemoryReader reader{data.data(), data.size()};
  GifHandle gif = OpenGif(&reader);
  if (!gif) {
    scan.container = reader.hit_end ? (final ? Status::UnexpectedEOF : Status::ReadingHeader)
                                    : Status::InvalidData;
    return scan;
  }
  scan.global_map = gif->SColorMap != nullptr;
  uint64_t canvas_w = static_cast<uint64_t>(std::max(0, gif->SWidth));
  uint64_t canvas_h = static_cast<uint64_t>(std::max(0, gif->SHeight));
  uint64_t decoded_pixels = 0;
  ExtensionFacts facts;

  for (;;) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR) {
      scan.container = reader.hit_end ? truncated : Status::InvalidData;
      break;
    }
    if (type == TERMINATE_RECORD_TYPE) {
      scan.container = Status::Complete;
      break;
    }
    if (type == EXTENSION_RECORD_TYPE) {
      const bool read = ReadExtension(gif.get(), limits.max_metadata_bytes, &facts);
      // Copied before the result is checked, so a loop count already read survives an extension
      // that is cut short.
      scan.loop_count = facts.loop_count;
      if (!read) {
        scan.container = reader.hit_end ? truncated : Status::InvalidData;
        break;
      }
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) {
      scan.container = Status::InvalidData;
      break;
    }
    if (scan.frames.size() >= kMaxFrames) {
      scan.container = Status::InvalidData;
      break;
    }
    int wide_code_size = 0;
    // A refused descriptor ends the scan unless the cause is a wide code size. In that case
    // gif->Image already holds the frame's position and size, and the code size is kept so that
    // LzwReader can take over the pixel data.
    if (DGifGetImageDesc(gif.get()) == GIF_ERROR && (wide_code_size = WideCodeSize(*gif, reader)) == 0) {
      scan.container = reader.hit_end ? truncated : Status::InvalidData;
      break;
    }
    Frame frame;
    frame.wide_code_size = wide_code_size;
    const GifImageDesc& desc = gif->Image;
    frame.left = desc.Left;
    frame.top = desc.Top;
    frame.width = desc.Width;
    frame.height = desc.Height;
    frame.interlaced = desc.Interlace;
    if (const auto& gcb = facts.gcb) {
      frame.disposal = gcb->DisposalMode;
      frame.transparent = gcb->TransparentColor;
      frame.delay_cs = gcb->DelayTime;
    }
    // A control block serves one frame. Left in place, it would also give its transparency, delay
    // and disposal to the next, which should have the defaults of Frame if it brings no block of
    // its own.
    facts.gcb.reset();
    // A missing logical screen takes the first frame's extent.
    if (scan.frames.empty() && (canvas_w == 0 || canvas_h == 0)) {
      // Both sides are replaced even if only one was zero. A first frame at left 10 and 50 wide
      // makes the canvas 60 wide, so its right edge just fits.
      canvas_w = static_cast<uint64_t>(frame.left + frame.width);
      canvas_h = static_cast<uint64_t>(frame.top + frame.height);
    }
    if (scan.frames.empty() && !codecs::HeaderSizeReadable(canvas_w, canvas_h, limits)) {
      scan.container = Status::InvalidData;
      break;
    }
    // Decoding costs the frame's full area, wherever it lies.
    decoded_pixels += static_cast<uint64_t>(frame.width) * static_cast<uint64_t>(frame.height);
    // The first frame is listed whatever its size (the pixel limit decides
    // whether it is decoded); later ones must fit the animation's budget.
    if (!scan.frames.empty() && decoded_pixels > limits.max_pixels_per_image) {
      scan.container = Status::InvalidData;
      break;
    }
    // Both edges are clamped to the canvas and then subtracted, so parts outside count nothing. On
    // a canvas 100 wide, left 90 and width 20 give 100 - 90 = 10, while left 120 gives 100 - 100 =
    // 0.
    const int64_t inside_w = std::clamp<int64_t>(frame.left + frame.width, 0, static_cast<int64_t>(canvas_w)) -
                             std::clamp<int64_t>(frame.left, 0, static_cast<int64_t>(canvas_w));
    const int64_t inside_h = std::clamp<int64_t>(frame.top + frame.height, 0, static_cast<int64_t>(canvas_h)) -
                             std::clamp<int64_t>(frame.top, 0, static_cast<int64_t>(canvas_h));
    scan.covered_pixels += static_cast<uint64_t>(inside_w) * static_cast<uint64_t>(inside_h);
    frame.covers_canvas = frame.left <= 0 && frame.top <= 0 &&
                          frame.left + frame.width >= static_cast<int64_t>(canvas_w) &&
                          frame.top + frame.height >= static_cast<int64_t>(canvas_h);
    // The data has to be passed completely for the next record to start at the right byte. The
    // frame is listed either way; one whose data breaks off is the last in the list, has complete
    // false, and can still be drawn in part.
    const bool skipped = wide_code_size ? SkipWideImageData(&reader, wide_code_size) : SkipImageData(gif.get());
    frame.complete = skipped;
    scan.frames.push_back(frame);
    if (!skipped) {
      scan.container = reader.hit_end ? truncated : Status::InvalidData;
      break;
    }
  }
  scan.icc = std::move(facts.icc);
  scan.canvas_width = static_cast<uint32_t>(canvas_w);
  scan.canvas_height = static_cast<uint32_t>(canvas_h);
  // To a caller that will send more bytes, data that stops before the first frame is still the
  // header. UnexpectedEOF and InvalidData are left as they are.
  if (scan.frames.empty() && scan.container == Status::Incomplete) scan.container = Status::ReadingHeader;
  return scan;
}

// The canvas after the frames drawn so far, kept between calls so that
// reading an animation frame by frame stays linear.
struct Composition {
  uint32_t factor = 1;            // canvas pixels per cell along each side
  uint32_t width = 0, height = 0;  // in cells
  std::vector<uint8_t> canvas;    // RGBA, one pixel per cell
  std::vector<uint8_t> previous;  // the canvas before the last frame, for "restore previous"
  // Also set to -1 when the canvas must not be built on any further, which makes ComposeUpTo start
  // over.
  long drawn = -1;                // index of the last frame drawn, -1 for none
};

// Only composition_ changes after construction, and mutex_ guards it. The status and property
// methods read the scan alone and take no lock.
class GifDecoder final : public Decoder {
 public:
  GifDecoder(Bytes data, bool final, Scan scan)
      : data_(std::move(data)), final_(final), scan_(std::move(scan)) {}

  Status ContainerStatus() const noexcept override { return scan_.container; }

  Status ImageStatus(size_t index) const noexcept override {
    // A frame past the list may still arrive while bytes are missing, so it takes the container's
    // status. Once the trailer has been seen it cannot, and the index is invalid.
    if (index >= scan_.frames.size()) return scan_.container == Status::Complete ? Status::InvalidData : scan_.container;
    if (scan_.frames[index].complete) return Status::Complete;
    // An incomplete frame is where the scan stopped, so the container's status tells whether its
    // data was malformed or merely ended.
    return scan_.container == Status::InvalidData ? Status::InvalidData
           : final_                               ? Status::UnexpectedEOF
                                                  : Status::Incomplete;
  }

  size_t ImageCount() const noexcept override { return scan_.frames.size(); }

  void AddContainerProperties(CFMutableDictionaryRef props) const noexcept override {
    // A width of 0 means no canvas size is known, for example because the header could not be
    // read; props is then left untouched.
    if (scan_.canvas_width == 0) return;
    CFMutableDictionaryRef gif = codecs::CreatePropertyDictionary();
    if (!gif) return;
    if (scan_.loop_count) SetInt32(gif, k::kCGImagePropertyGIFLoopCount, *scan_.loop_count);
    SetBool(gif, k::kCGImagePropertyGIFHasGlobalColorMap, scan_.global_map);
    SetInt32(gif, k::kCGImagePropertyGIFCanvasPixelWidth, static_cast<int32_t>(scan_.canvas_width));
    SetInt32(gif, k::kCGImagePropertyGIFCanvasPixelHeight, static_cast<int32_t>(scan_.canvas_height));
    CFMutableArrayRef frames = codecs::CreateFrameInfoArray(scan_.frames, &AddDelays);
    if (frames) {
      CFDictionarySetValue(gif, k::kCGImagePropertyGIFFrameInfoArray, frames);
      CFRelease(frames);
    }
    codecs::MergeSubDictionary(props, k::kCGImagePropertyGIFDictionary, gif);
    CFRelease(gif);
  }

  void AddImageProperties(size_t index, CFMutableDictionaryRef props) const noexcept override {
    if (index >= scan_.frames.size()) return;
    const Frame& frame = scan_.frames[index];
    // Each frame is reported at canvas size, because CreateImage returns the composed canvas and
    // not the frame's own rectangle.
    codecs::AddPixelProperties(props, scan_.canvas_width, scan_.canvas_height, 8, k::kCGImagePropertyColorModelRGB,
                               FrameHasAlpha(frame));
    SetBool(props, k::kCGImagePropertyIsIndexed, true);
    codecs::AddProfileName(scan_.icc, props);
    CFMutableDictionaryRef gif = codecs::CreatePropertyDictionary();
    if (!gif) return;
    AddDelays(frame, gif);
    codecs::MergeSubDictionary(props, k::kCGImagePropertyGIFDictionary, gif);
    CFRelease(gif);
  }

  CGImageRef CreateImage(size_t index, const DecodeRequest& request) const noexcept override {
    if (index >= scan_.frames.size()) return nullptr;
    // A thumbnail composes into a reduced canvas: each cell takes the last
    // frame pixel drawn in it, so its cost is the frames' area, not the screen's.
    const uint32_t factor = ReductionFactor(scan_.canvas_width, scan_.canvas_height, request.target_max_side);
    // Sides are divided rounding up, as in ComposeUpTo: 1001 pixels at factor 4 give (1001 + 3) /
    // 4 = 251 cells, the last one covering a single pixel. The count is weighed against the area
    // the frames cover before any canvas is allocated.
    const uint64_t cells = uint64_t{(scan_.canvas_width + factor - 1) / factor} *
                           ((scan_.canvas_height + factor - 1) / factor);
    if (codecs::TooLargeForItsData(cells, scan_.covered_pixels)) return nullptr;
    // Held until the image has been made from the canvas, because another call could otherwise
    // redraw composition_ in between.
    std::lock_guard<std::mutex> lock(mutex_);
    if (!ComposeUpTo(index, factor)) return nullptr;
    return codecs::CreateImageFromCanvas(composition_.canvas.data(), composition_.width, composition_.height,
                                         FrameHasAlpha(scan_.frames[index]), scan_.icc);
  }

  CFDataRef CopyICCProfile(size_t index) const noexcept override {
    return index < ImageCount() ? codecs::CreateData(scan_.icc) : nullptr;
  }

 private:
  static bool FrameHasAlpha(const Frame& frame) noexcept {
    // Decided from the frame alone, without looking at the composed canvas: a partial frame over
    // an opaque one still counts as having alpha. The properties and the image use the same test,
    // so they agree.
    return frame.transparent != NO_TRANSPARENT_COLOR || !frame.covers_canvas;
  }

  static void AddDelays(const Frame& frame, CFMutableDictionaryRef dict) noexcept {
    // GIF counts delays in hundredths of a second, so 4 becomes 0.04. That value goes unchanged
    // under the unclamped key, beside the one ClampedDelay returns.
    const float stored = static_cast<float>(frame.delay_cs) / 100.0f;
    SetFloat32(dict, k::kCGImagePropertyGIFDelayTime, codecs::ClampedDelay(stored));
    SetFloat32(dict, k::kCGImagePropertyGIFUnclampedDelayTime, stored);
  }

  // Carries out disposal to the background by zeroing the frame's cells, which makes them
  // transparent; the background colour of the file is not used.
  void ClearRect(const Frame& frame) const noexcept {
    const int64_t x0 = std::clamp<int64_t>(frame.left, 0, scan_.canvas_width);
    const int64_t x1 = std::clamp<int64_t>(frame.left + frame.width, 0, scan_.canvas_width);
    const int64_t y0 = std::clamp<int64_t>(frame.top, 0, scan_.canvas_height);
    const int64_t y1 = std::clamp<int64_t>(frame.top + frame.height, 0, scan_.canvas_height);
    if (x0 >= x1 || y0 >= y1) return;
    const int64_t f = composition_.factor;
    // Cells the rectangle touches are cleared whole. At factor 4, pixels 6 to 10 (x0 = 6, x1 = 11)
    // give cx0 = 1 and cx1 = 10 / 4 + 1 = 3, so cells 1 and 2 are cleared.
    const int64_t cx0 = x0 / f, cx1 = (x1 - 1) / f + 1;
    for (int64_t cy = y0 / f; cy <= (y1 - 1) / f; ++cy) {
      std::memset(composition_.canvas.data() + (static_cast<size_t>(cy) * composition_.width + cx0) * 4, 0,
                  static_cast<size_t>(cx1 - cx0) * 4);
    }
  }

  // Draws the frame whose descriptor was just read; false when its data
  // ends early (what was decoded stays drawn).
  bool DrawFrame(GifFileType* gif, MemoryReader* reader, const Frame& frame) const noexcept {
    // A local palette takes precedence over the global one. With neither, map is null and DrawRows
    // draws black.
    const ColorMapObject* map = gif->Image.ColorMap ? gif->Image.ColorMap : gif->SColorMap;
    // A frame without area has no rows to draw, yet its data must be passed to reach the next
    // record.
    if (frame.width <= 0 || frame.height <= 0) {
      return frame.wide_code_size ? SkipWideImageData(reader, frame.wide_code_size) : SkipImageData(gif);
    }
    std::vector<uint16_t> line;
    std::vector<GifPixelType> narrow;
    // The method is noexcept, so a failed allocation has to be caught here. line holds 16-bit
    // indices because those of a wide frame can exceed 255; giflib's one-byte pixels go through
    // narrow first.
    try {
      line.resize(static_cast<size_t>(frame.width));
      if (!frame.wide_code_size) narrow.resize(static_cast<size_t>(frame.width));
    } catch (...) {
      return false;
    }
    if (!frame.wide_code_size) {
      return DrawRows(frame, map, line, [&] {
        if (DGifGetLine(gif, narrow.data(), static_cast<int>(frame.width)) == GIF_ERROR) return false;
        std::copy(narrow.begin(), narrow.end(), line.begin());
        return true;
      });
    }
    try {
      auto lzw = std::make_unique<gif::LzwReader>(std::span<const uint8_t>(reader->data, reader->size), reader->pos,
                                                  frame.wide_code_size);
      const bool whole = DrawRows(frame, map, line, [&] { return lzw->Read(line); });
      // Runs even when the rows broke off, since the end position it leads to is what puts the
      // shared reader behind this frame. That is why the two results are joined only afterwards.
      const bool finished = lzw->Finish();
      reader->pos = lzw->end();
      if (lzw->hit_end()) reader->hit_end = true;
      return whole && finished;
    } catch (...) {
      return false;
    }
  }

  // Draws the frame's rows as `next_line` fills `line` with them.
  template <typename NextLine>
  bool DrawRows(const Frame& frame, const ColorMapObject* map, const std::vector<uint16_t>& line,
                NextLine&& next_line) const noexcept {
    // Interlaced rows are stored in four passes. For a height of 10 they arrive as 0, 8, then 4,
    // then 2, 6, then 1, 3, 5, 7, 9.
    static constexpr int kPassStart[] = {0, 4, 2, 1};
    static constexpr int kPassStep[] = {8, 8, 4, 2};
    const int passes = frame.interlaced ? 4 : 1;
    for (int pass = 0; pass < passes; ++pass) {
      const int64_t start = frame.interlaced ? kPassStart[pass] : 0;
      const int64_t step = frame.interlaced ? kPassStep[pass] : 1;
      for (int64_t y = start; y < frame.height; y += step) {
        // Called before the row is tested against the canvas: the rows form one compressed stream,
        // so a row outside the canvas must still be decoded to get at the next.
        if (!next_line()) return false;
        const int64_t canvas_y = frame.top + y;
        if (canvas_y < 0 || canvas_y >= scan_.canvas_height) continue;
        const uint32_t f = composition_.factor;
        uint8_t* row = composition_.canvas.data() + static_cast<size_t>(canvas_y / f) * composition_.width * 4;
        for (int64_t x = 0; x < frame.width; ++x) {
          const int64_t canvas_x = frame.left + x;
          if (canvas_x < 0 || canvas_x >= scan_.canvas_width) continue;
          const int index = line[static_cast<size_t>(x)];
          // A transparent pixel leaves what earlier frames drew. transparent is -1 when the frame
          // has none, and no index equals that.
          if (index == frame.transparent) continue;
          uint8_t* px = row + static_cast<size_t>(canvas_x / f) * 4;
          if (map && index < map->ColorCount) {
            px[0] = map->Colors[index].Red;
            px[1] = map->Colors[index].Green;
            px[2] = map->Colors[index].Blue;
          } else {
            px[0] = px[1] = px[2] = 0;  // an index outside the palette draws black
          }
          px[3] = 255;
        }
      }
    }
    return true;
  }

  // Brings composition_ to the state after frame target and returns whether its canvas can be
  // shown. The caller must hold mutex_. Asking for frames 0, 1, 2 in turn draws each once, while
  // going from 5 back to 3 draws 0 to 3 again.
  bool ComposeUpTo(size_t target, uint32_t factor) const noexcept {
    const uint32_t width = (scan_.canvas_width + factor - 1) / factor;
    const uint32_t height = (scan_.canvas_height + factor - 1) / factor;
    const size_t canvas_bytes = size_t{width} * height * 4;
    try {
      // The canvas is started afresh if nothing usable is drawn, if it is already past the target,
      // since a drawn frame cannot be undone, or if the cell size differs.
      if (composition_.drawn < 0 || composition_.drawn > static_cast<long>(target) ||
          composition_.factor != factor || composition_.canvas.size() != canvas_bytes) {
        composition_.factor = factor;
        composition_.width = width;
        composition_.height = height;
        composition_.canvas.assign(canvas_bytes, 0);
        composition_.previous.clear();
        composition_.drawn = -1;
      }
    } catch (...) {
      composition_.drawn = -1;
      return false;
    }
    if (composition_.drawn == static_cast<long>(target)) return true;

    // The walk begins at the first byte on each call; frames already on the canvas are skipped
    // without being decoded.
    MemoryReader reader{data_->data(), data_->size()};
    GifHandle gif = OpenGif(&reader);
    if (!gif) return false;
    size_t frame_index = 0;
    for (;;) {
      GifRecordType type = UNDEFINED_RECORD_TYPE;
      if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR || type == TERMINATE_RECORD_TYPE) break;
      if (type == EXTENSION_RECORD_TYPE) {
        ExtensionFacts unused;  // the scan has them; no profile is gathered again
        if (!ReadExtension(gif.get(), 0, &unused)) break;
        continue;
      }
      if (type != IMAGE_DESC_RECORD_TYPE || frame_index >= scan_.frames.size()) break;
      const int wide_code_size = scan_.frames[frame_index].wide_code_size;
      // Accepts a refused descriptor on the same terms as the scan, so that frame_index keeps
      // pointing at the matching entry of scan_.frames.
      if (DGifGetImageDesc(gif.get()) == GIF_ERROR && (!wide_code_size || WideCodeSize(*gif, reader) == 0)) break;
      if (static_cast<long>(frame_index) <= composition_.drawn) {
        const bool skipped = wide_code_size ? SkipWideImageData(&reader, wide_code_size) : SkipImageData(gif.get());
        if (!skipped) break;
        ++frame_index;
        continue;
      }
      // A frame's disposal is carried out only when the next one is about to be drawn. The canvas
      // returned for a frame therefore still shows that frame.
      if (frame_index > 0) {
        const Frame& before = scan_.frames[frame_index - 1];
        if (before.disposal == DISPOSE_BACKGROUND) {
          ClearRect(before);
        } else if (before.disposal == DISPOSE_PREVIOUS && composition_.previous.size() == canvas_bytes) {
          composition_.canvas = composition_.previous;
        }
      }
      const Frame& frame = scan_.frames[frame_index];
      // Saved after the earlier frame's disposal and before this frame draws, so that restoring
      // brings back exactly what lay beneath it. The copy stays in composition_ because the next
      // frame may be drawn in a later call.
      if (frame.disposal == DISPOSE_PREVIOUS) {
        try {
          composition_.previous = composition_.canvas;
        } catch (...) {
          composition_.drawn = -1;
          return false;
        }
      }
      const bool whole = DrawFrame(gif.get(), &reader, frame);
      composition_.drawn = static_cast<long>(frame_index);
      if (!whole) {
        // What was drawn is the picture so far; the next call starts afresh.
        composition_.drawn = -1;
        // A partly drawn frame is a result only if it is the one asked for; later frames are not
        // built on it.
        return frame_index == target;
      }
      if (frame_index == target) return true;
      ++frame_index;
    }
    return composition_.drawn == static_cast<long>(target);
  }

  // Kept for the decoder's whole life, since each composition that draws something reads it again.
  Bytes data_;
  bool final_;
  Scan scan_;
  mutable std::mutex mutex_;
  mutable Composition composition_;
};

bool SniffGIF(std::span<const uint8_t> head) noexcept {
  if (head.size() < 6) return false;
  return std::memcmp(head.data(), "GIF87a", 6) == 0 || std::memcmp(head.data(), "GIF89a", 6) == 0;
}

std::unique_ptr<Decoder> OpenGIF(Bytes data, bool final) noexcept {
  if (!data) return nullptr;
  try {
    // The scan holds values and no pointers into the data, so data can be moved afterwards.
    // Malformed bytes still yield a decoder, which reports them through its status; null is
    // returned for missing data or an exception.
    Scan scan = ScanGif(*data, final, DefaultLimits());
    return std::make_unique<GifDecoder>(std::move(data), final, std::move(scan));
  } catch (...) {
    return nullptr;
  }
}

}  // namespace

const DecoderDescriptor kGIFDecoder = {&kGIFFormat, SniffGIF, 6, OpenGIF};

}  // namespace zekio
