// PNG reading. Properties and status come from our own chunk walk (lengths
// checked against the data, compressed text and profiles inflated with a
// cap); pixels come from libpng, whose errors return through one setjmp
// frame (RunPngDecode) whose locals are plain C values.
#include "codecs/png/png_decode.h"

#include "common/codec.h"
#include "codecs/png/png_format.h"
#include "codecs/shared/decode_support.h"
#include "codecs/shared/refusal.h"
#include "common/icc.h"
#include "common/pixels.h"
#include "common/props.h"
#include "common/row_reducer.h"
#include "keys/keys_internal.h"
#include "metadata/metadata.h"

#include <ZEK/CFRef.h>

#include <csetjmp>
#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>

#include <png.h>
#include <zlib.h>

namespace zekio::png {
namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr size_t kMaxTextBytes = size_t{1} << 20;        // one inflated text chunk
constexpr size_t kMaxAllTextBytes = size_t{8} << 20;     // all text chunks together
constexpr size_t kMaxTextEntries = 256;
constexpr size_t kMaxProfileBytes = size_t{16} << 20;

// PNG stores its integers big-endian. Each byte is widened before its shift, so the top byte
// cannot overflow an int.
uint32_t Read32(const uint8_t* p) noexcept {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

bool IsChunk(const uint8_t* type, const char* name) noexcept { return std::memcmp(type, name, 4) == 0; }

// Inflates a zlib stream into `out`; false when it is broken or would grow
// past `cap` (a decompression bomb is dropped, not truncated). `*produced`,
// when given, is how much was inflated, kept or not.
bool Inflate(std::span<const uint8_t> in, size_t cap, std::vector<uint8_t>* out, size_t* produced_total = nullptr) noexcept {
  z_stream z;
  // Zeroed allocator fields make zlib use its own malloc and free.
  std::memset(&z, 0, sizeof z);
  if (inflateInit(&z) != Z_OK) return false;
  z.next_in = const_cast<Bytef*>(in.data());
  // Nothing is lost in the cast: the inputs are parts of chunks, and ReadChunks refuses lengths
  // above 0x7FFFFFFF.
  z.avail_in = static_cast<uInt>(in.size());
  uint8_t chunk[16384];
  int rc = Z_OK;
  bool ok = true;
  try {
    while (rc != Z_STREAM_END) {
      z.next_out = chunk;
      z.avail_out = sizeof chunk;
      rc = inflate(&z, Z_NO_FLUSH);
      if (rc != Z_OK && rc != Z_STREAM_END) {
        ok = false;
        break;
      }
      const size_t produced = sizeof chunk - z.avail_out;
      // Counted before the cap test, so the round that breaks the cap is charged too.
      if (produced_total != nullptr) *produced_total += produced;
      // Tested before the insert, so `out` never holds more than `cap`. At most one 16 KiB buffer
      // is inflated beyond it.
      if (out->size() + produced > cap) {
        ok = false;
        break;
      }
      out->insert(out->end(), chunk, chunk + produced);
      if (rc == Z_OK && produced == 0 && z.avail_in == 0) {
        ok = false;  // the stream ends early
        break;
      }
    }
  } catch (const std::bad_alloc&) {
    ok = false;
  }
  inflateEnd(&z);
  // The caller gets the whole stream or an empty vector, never a part of it. The iCCP branch of
  // ReadChunks relies on this when it ignores the result.
  if (!ok) out->clear();
  return ok;
}

// keyword \0 rest: the keyword (1..79 bytes) and the rest after its NUL.
bool SplitKeyword(std::span<const uint8_t> data, std::string* keyword, std::span<const uint8_t>* rest) noexcept {
  // Looks at 80 bytes at most: 79 for the longest keyword and one for its NUL. A longer keyword is
  // therefore refused.
  const void* nul = std::memchr(data.data(), 0, data.size() < 80 ? data.size() : 80);
  if (nul == nullptr) return false;
  const size_t n = static_cast<size_t>(static_cast<const uint8_t*>(nul) - data.data());
  if (n == 0) return false;
  keyword->assign(reinterpret_cast<const char*>(data.data()), n);
  *rest = data.subspan(n + 1);
  return true;
}

void AddText(Info* info, size_t* text_bytes, std::string keyword, std::span<const uint8_t> text, bool utf8) {
  // A text that would pass the total is dropped whole, and smaller ones after it may still fit.
  // The entry limit bounds the list even when the texts are empty.
  if (info->texts.size() >= kMaxTextEntries || *text_bytes + text.size() > kMaxAllTextBytes) return;
  *text_bytes += text.size();
  info->texts.push_back({std::move(keyword), std::string(reinterpret_cast<const char*>(text.data()), text.size()), utf8});
}

// Inflates a compressed text into what is left of the text budget; the work
// counts against the budget whether the text is kept or dropped, so a file
// of many bombs costs the budget once, not once per chunk.
bool InflateText(std::span<const uint8_t> in, size_t* text_bytes, std::vector<uint8_t>* out) noexcept {
  // Also keeps the subtraction below from wrapping.
  if (*text_bytes >= kMaxAllTextBytes) return false;
  size_t produced = 0;
  // The cap is the smaller of the two limits. With 7.5 MiB already used, a chunk may grow to 0.5
  // MiB rather than 1 MiB.
  const bool ok = Inflate(in, std::min(kMaxTextBytes, kMaxAllTextBytes - *text_bytes), out, &produced);
  // Only a failure is charged here. After a success AddText charges the kept size, so charging
  // here as well would count it twice.
  if (!ok) *text_bytes = std::min(kMaxAllTextBytes, *text_bytes + produced);
  return ok;
}

// Splits off the keyword, which the three chunk types have in common, then unpacks the rest by
// type. A malformed chunk is skipped without touching the file's state. tEXt and zTXt are stored
// as Latin-1, iTXt as UTF-8.
void ReadTextChunk(const uint8_t* type, std::span<const uint8_t> data, Info* info, size_t* text_bytes) {
  if (info->texts.size() >= kMaxTextEntries || *text_bytes >= kMaxAllTextBytes) return;
  std::string keyword;
  std::span<const uint8_t> rest;
  if (!SplitKeyword(data, &keyword, &rest)) return;
  if (IsChunk(type, "tEXt")) {
    if (rest.size() <= kMaxTextBytes) AddText(info, text_bytes, std::move(keyword), rest, false);
  } else if (IsChunk(type, "zTXt")) {
    // The byte after the keyword is the compression method, and PNG defines only 0, deflate.
    if (rest.empty() || rest[0] != 0) return;
    std::vector<uint8_t> text;
    if (InflateText(rest.subspan(1), text_bytes, &text)) AddText(info, text_bytes, std::move(keyword), text, false);
  } else {  // iTXt: flag, method, language \0, translated keyword \0, text
    if (rest.size() < 2) return;
    const bool compressed = rest[0] != 0;
    if (compressed && rest[1] != 0) return;
    std::span<const uint8_t> tail = rest.subspan(2);
    // Each round steps past one NUL, first the language tag's and then the translated keyword's. A
    // missing NUL means there is no text to find.
    for (int skip = 0; skip < 2; ++skip) {
      const void* nul = std::memchr(tail.data(), 0, tail.size());
      if (nul == nullptr) return;
      tail = tail.subspan(static_cast<size_t>(static_cast<const uint8_t*>(nul) - tail.data()) + 1);
    }
    if (!compressed) {
      if (tail.size() <= kMaxTextBytes) AddText(info, text_bytes, std::move(keyword), tail, true);
      return;
    }
    std::vector<uint8_t> text;
    if (InflateText(tail, text_bytes, &text)) AddText(info, text_bytes, std::move(keyword), text, true);
  }
}

bool ValidHeader(const Info& info) noexcept {
  const uint8_t d = info.bit_depth;
  bool depth_ok = false;
  // The PNG standard ties the depths to the colour type: 0 is grey, 2 RGB, 3 palette, 4 grey with
  // alpha and 6 RGB with alpha.
  switch (info.color_type) {
    case 0: depth_ok = d == 1 || d == 2 || d == 4 || d == 8 || d == 16; break;
    case 3: depth_ok = d == 1 || d == 2 || d == 4 || d == 8; break;
    case 2:
    case 4:
    case 6: depth_ok = d == 8 || d == 16; break;
    default: return false;
  }
  return depth_ok && info.interlace <= 1 && info.width <= 0x7FFFFFFFu && info.height <= 0x7FFFFFFFu &&
         codecs::HeaderSizeReadable(info.width, info.height, DefaultLimits());
}

// Walks the chunks once and notes sizes, offsets and metadata. No pixels are decoded here. The
// state moves from Signature to Header to Complete, and stopping early leaves the last one
// reached. Frame data is kept as offset and length into `d`, so `info` is only useful alongside
// the same bytes.
void ReadChunks(std::span<const uint8_t> d, Info* info) {
  if (d.size() < 8 || std::memcmp(d.data(), kSignature, 8) != 0) {
    info->state = d.size() >= 8 ? Info::State::Invalid : Info::State::Signature;
    return;
  }
  size_t pos = 8;
  size_t text_bytes = 0;
  bool first = true;
  bool seen_idat = false;
  bool broken_animation = false;
  while (pos + 8 <= d.size()) {
    const uint32_t length = Read32(&d[pos]);
    const uint8_t* type = &d[pos + 4];
    if (length > 0x7FFFFFFFu) {
      info->state = Info::State::Invalid;
      return;
    }
    // The 12 bytes are the length, type and CRC around the body. The sum is made in size_t and
    // compared with what is left, so a large length cannot wrap it.
    if (length + size_t{12} > d.size() - pos) return;  // truncated: the state stays as it is
    const std::span<const uint8_t> data = d.subspan(pos + 8, length);
    const size_t chunk_at = pos;
    pos += size_t{length} + 12;
    if (first) {
      first = false;
      // IHDR must come first because the later checks, such as a frame fitting the canvas, need
      // its width and height.
      if (!IsChunk(type, "IHDR") || length != 13) {
        info->state = Info::State::Invalid;
        return;
      }
      info->width = Read32(&data[0]);
      info->height = Read32(&data[4]);
      info->bit_depth = data[8];
      info->color_type = data[9];
      info->interlace = data[12];
      // Bytes 10 and 11 are the compression and filter methods, and PNG defines only 0 for both.
      if (data[10] != 0 || data[11] != 0 || !ValidHeader(*info)) {
        info->state = Info::State::Invalid;
        return;
      }
      // Set as soon as the header is good, so a file cut off later still reports its size and one
      // image.
      info->state = Info::State::Header;
      continue;
    }
    if (IsChunk(type, "IEND")) {
      info->state = Info::State::Complete;
      return;
    } else if (IsChunk(type, "IDAT")) {
      info->idat_bytes += length;
      // The default image is the first frame when its fcTL comes first.
      if (info->frames.size() == 1 && !broken_animation) {
        info->frames[0].data.emplace_back(chunk_at + 8, length);
        info->frames[0].data_bytes += length;
      }
      seen_idat = true;
    } else if (IsChunk(type, "fcTL")) {
      AnimationFrame f;
      if (length == 26) {
        // Reading starts at byte 4, since the first four bytes hold the sequence number.
        f.width = Read32(&data[4]), f.height = Read32(&data[8]);
        f.x = Read32(&data[12]), f.y = Read32(&data[16]);
        f.delay_num = static_cast<uint16_t>(data[20] << 8 | data[21]);
        f.delay_den = static_cast<uint16_t>(data[22] << 8 | data[23]);
        f.dispose = data[24], f.blend = data[25];
      }
      // The offsets are tested first so that the subtractions cannot wrap. On a canvas 100 wide, a
      // frame at x = 60 with width 50 fails because only 40 columns are left. ComposeUpTo writes
      // to the canvas without further bounds checks and depends on this.
      const bool fits = f.width != 0 && f.height != 0 && f.x <= info->width && f.y <= info->height &&
                        f.width <= info->width - f.x && f.height <= info->height - f.y;
      // A first frame that is the default image covers all of it.
      const bool default_frame = info->frames.empty() && !seen_idat;
      // The last condition holds the list to the count acTL announced, so an fcTL with no acTL
      // before it also ends the animation.
      if (!fits || f.dispose > 2 || f.blend > 1 ||
          (default_frame && (f.x != 0 || f.y != 0 || f.width != info->width || f.height != info->height)) ||
          info->frames.size() >= info->animation_frames) {
        // One bad frame drops them all, because later frames build on earlier ones. The flag keeps
        // a later fcTL from starting the list again, and the file is then treated as a still
        // image.
        broken_animation = true;
        info->frames.clear();
      } else if (!broken_animation) {
        info->frames.push_back(std::move(f));
      }
    } else if (IsChunk(type, "fdAT")) {
      if (length < 4 || info->frames.empty()) {
        broken_animation = true;
        info->frames.clear();
      } else if (!broken_animation) {
        // Skips the 8-byte chunk header and the 4-byte sequence number, leaving the same kind of
        // data an IDAT holds.
        info->frames.back().data.emplace_back(chunk_at + 12, length - 4);
        info->frames.back().data_bytes += length - 4;
      }
    } else if (IsChunk(type, "PLTE")) {
      // The span covers the whole chunk with its length, type and CRC, so that FramePNG can copy
      // it unchanged. A palette of 256 entries takes 768 + 12 = 780 bytes.
      info->plte = {chunk_at, size_t{length} + 12};
    } else if (IsChunk(type, "tRNS")) {
      info->trns = {chunk_at, size_t{length} + 12};
      info->has_trns = true;
    } else if (IsChunk(type, "gAMA") && length == 4) {
      const uint32_t g = Read32(data.data());
      if (g != 0) {
        info->has_gamma = true;
        // Stored as an integer times 100000: 45455 means 0.45455. Zero is ignored as no usable
        // gamma.
        info->gamma = g / 100000.0;
      }
    } else if (IsChunk(type, "cHRM") && length == 32) {
      info->has_chrm = true;
      // Four x, y pairs in the file's order: white point, red, green, blue.
      for (int i = 0; i < 8; ++i) info->chromaticities[i] = Read32(&data[4 * i]) / 100000.0;
    } else if (IsChunk(type, "sRGB") && length == 1) {
      info->srgb_intent = data[0];
    } else if (IsChunk(type, "pHYs") && length == 9) {
      info->has_phys = true;
      info->x_ppu = Read32(&data[0]);
      info->y_ppu = Read32(&data[4]);
      info->phys_unit = data[8];
    } else if (IsChunk(type, "iCCP") && info->icc.empty()) {
      std::string name;
      std::span<const uint8_t> rest;
      if (SplitKeyword(data, &name, &rest) && !rest.empty() && rest[0] == 0) {
        // A broken or oversized profile leaves `icc` empty, which the rest of the code reads as
        // having no profile.
        Inflate(rest.subspan(1), kMaxProfileBytes, &info->icc);
      }
    } else if (IsChunk(type, "eXIf") && info->exif.empty()) {
      if (length <= DefaultLimits().max_metadata_bytes) info->exif.assign(data.begin(), data.end());
    } else if (IsChunk(type, "acTL") && length == 8) {
      info->animation_frames = Read32(&data[0]);
      info->animation_plays = Read32(&data[4]);
    } else if (IsChunk(type, "tEXt") || IsChunk(type, "zTXt") || IsChunk(type, "iTXt")) {
      ReadTextChunk(type, data, info, &text_bytes);
    }
  }
}

}  // namespace

Info ReadInfo(std::span<const uint8_t> data) noexcept {
  Info info;
  try {
    ReadChunks(data, &info);
    // Without an announced frame count there is no animation, whatever frames the walk gathered.
    if (info.animation_frames == 0) info.frames.clear();
  } catch (const std::bad_alloc&) {
    // Starts afresh, so that a walk cut short by lack of memory does not leave half-filled lists
    // behind.
    info = Info{};
    info.state = Info::State::Invalid;
  }
  return info;
}

namespace {

// ---- libpng glue ----------------------------------------------------------

struct PngJob {
  // A view only: the bytes must outlive the decode. DecodeFrame therefore keeps the PNG it builds
  // in a local next to the job.
  std::span<const uint8_t> data;
  const ByteBuffer* source = nullptr;  // set while reducing: read pages are given back
  size_t released = 0;                 // bytes before this were given back
  size_t offset = 0;
  bool allow_16 = false;
  uint32_t factor = 1;  // > 1: a thumbnail reduced by this as rows arrive
  PixelBuffer pixels;
  std::vector<png_bytep> rows;
  std::vector<uint8_t> row;
  RowReducer reducer;
  ScatterReducer scatter;
  std::jmp_buf jump;
};

// libpng does not expect its error handler to return, so control goes back to the setjmp in
// RunPngDecode. The job is reached through the error pointer given when the read struct was
// created.
[[noreturn]] void OnPngError(png_structp png, png_const_charp) {
  auto* job = static_cast<PngJob*>(png_get_error_ptr(png));
  std::longjmp(job->jump, 1);
}
void OnPngWarning(png_structp, png_const_charp) {}

void ReadFromMemory(png_structp png, png_bytep out, size_t count) {
  auto* job = static_cast<PngJob*>(png_get_io_ptr(png));
  // The offset never passes the size, so the subtraction cannot wrap. png_error does not return,
  // so the copy runs only when all `count` bytes are there.
  if (count > job->data.size() - job->offset) png_error(png, "unexpected end of data");
  std::memcpy(out, job->data.data() + job->offset, count);
  job->offset += count;
  static constexpr size_t kReleaseStep = size_t{1} << 20;
  // Pages are given back in steps of at least 1 MiB, not on each of libpng's many small reads. The
  // bytes before `offset` have already been copied out.
  if (job->source != nullptr && job->offset - job->released >= kReleaseStep) {
    job->source->DoneWith(job->released, job->offset - job->released);
    job->released = job->offset;
  }
}

// libpng wants one pointer per row. Pointing them into the pixel buffer lets it write the image in
// place, with no copy afterwards.
bool PrepareRows(PngJob* job) noexcept {
  try {
    job->rows.resize(job->pixels.height);
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (uint32_t y = 0; y < job->pixels.height; ++y) job->rows[y] = job->pixels.row(y);
  return true;
}

// Whether reducing an interlaced image pass by pass costs less than
// decoding it whole, from the header (before libpng's transforms are set).
bool ScatterIsCheaper(png_structp png, png_infop info, bool allow_16, uint32_t factor) noexcept {
  const int type = png_get_color_type(png, info);
  const bool trns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  const bool wide = allow_16 && png_get_bit_depth(png, info) == 16;
  // Predicts the layout the rows will have once libpng has expanded them, which it cannot report
  // before the transforms are set. RGB is the starting guess, and it also covers a palette without
  // transparency.
  PixelLayout layout = wide ? PixelLayout::RGB16 : PixelLayout::RGB8;
  if (type == PNG_COLOR_TYPE_GRAY) {
    layout = trns ? (wide ? PixelLayout::GreyAlpha16 : PixelLayout::GreyAlpha8) : (wide ? PixelLayout::Grey16 : PixelLayout::Grey8);
  } else if (type == PNG_COLOR_TYPE_GRAY_ALPHA) {
    layout = wide ? PixelLayout::GreyAlpha16 : PixelLayout::GreyAlpha8;
  } else if (type == PNG_COLOR_TYPE_RGB_ALPHA || trns) {
    // A tRNS chunk turns into a full alpha channel, so a palette or RGB image with one costs four
    // channels.
    layout = wide ? PixelLayout::RGBA16 : PixelLayout::RGBA8;
  }
  const uint32_t width = png_get_image_width(png, info), height = png_get_image_height(png, info);
  const uint64_t whole = uint64_t{width} * height * BytesPerPixel(layout);
  return ScatterReducer::CostBytes(width, height, layout, factor) < whole;
}

// The one setjmp frame; everything that outlives a longjmp lives in `job`.
bool RunPngDecode(PngJob* job) noexcept {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, job, &OnPngError, &OnPngWarning);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return false;
  }
  // Set only when both structs exist, so the error path can free both. `png` and `info` do not
  // change between here and a longjmp, which is what keeps their values defined after the jump.
  if (setjmp(job->jump) != 0) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  const Limits& limits = DefaultLimits();
  // Makes libpng refuse sizes past the limit by itself, as well as the check in ValidHeader.
  png_set_user_limits(png, limits.max_dimension, limits.max_dimension);
  // These bound libpng's own memory: 8 MiB for a chunk and 1000 ancillary chunks kept.
  png_set_chunk_malloc_max(png, 8u << 20);
  png_set_chunk_cache_max(png, 1000);
  // Metadata comes from our own walk; libpng need not inflate any of it.
  static const png_byte kSkipped[] = "tEXt\0zTXt\0iTXt\0iCCP\0eXIf\0sPLT\0";
  // Each name takes five bytes, four letters and a NUL, and the last argument is the number of
  // names. Adding a name means raising it too.
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kSkipped, 6);
  png_set_read_fn(png, job, &ReadFromMemory);
  png_read_info(png, info);

  const int depth = png_get_bit_depth(png, info);
  // The transforms have to be set between png_read_info and png_read_update_info. Expanding
  // everything leaves only the one to four channel layouts handled below.
  png_set_expand(png);  // palette to RGB, grey below 8 bits to 8, tRNS to alpha
  if (depth == 16) {
    if (job->allow_16) {
      png_set_swap(png);  // our 16-bit samples are in the machine's order
    } else {
      // Scales the full 16-bit range to 8 bits with rounding, where png_set_strip_16 would just
      // cut off the low byte.
      png_set_scale_16(png);
    }
  }
  // An interlaced thumbnail takes each pass's pixels where they fall, when
  // that costs less than the full image.
  const bool interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
  const bool scatter = job->factor > 1 && interlaced && ScatterIsCheaper(png, info, job->allow_16, job->factor);
  // With this set, libpng merges the seven passes into full rows. The scatter path leaves it out
  // because it needs each pass's own short rows.
  if (!scatter) png_set_interlace_handling(png);
  // From here on the queries describe the rows as they will be delivered, not as they are stored.
  // Channels, depth and row bytes must be read after this call.
  png_read_update_info(png, info);

  const int channels = png_get_channels(png, info);
  const bool wide = png_get_bit_depth(png, info) == 16;
  PixelLayout layout;
  switch (channels) {
    case 1: layout = wide ? PixelLayout::Grey16 : PixelLayout::Grey8; break;
    case 2: layout = wide ? PixelLayout::GreyAlpha16 : PixelLayout::GreyAlpha8; break;
    case 3: layout = wide ? PixelLayout::RGB16 : PixelLayout::RGB8; break;
    case 4: layout = wide ? PixelLayout::RGBA16 : PixelLayout::RGBA8; break;
    // png_error does not return, so `layout` is set wherever it is used below.
    default: png_error(png, "unexpected channel count");
  }
  const uint32_t width = png_get_image_width(png, info), height = png_get_image_height(png, info);
  // An interlaced image that is not worth scattering falls through to the full decode and leaves
  // this function unreduced.
  if (job->factor > 1 && (!interlaced || scatter)) {
    // One source row at a time: the thumbnail costs its own size and a row
    // (and the sums of every output pixel when interlaced).
    try {
      // Sized for a full-width row, which is also enough for the shorter rows of any pass.
      job->row.resize(png_get_rowbytes(png, info));
    } catch (const std::bad_alloc&) {
      png_error(png, "no memory for a row");
    }
    if (scatter) {
      if (!job->scatter.Start(width, height, layout, job->factor)) png_error(png, "no memory for the thumbnail");
      for (int pass = 0; pass < 7; ++pass) {
        // Pass 0 takes every eighth column and row, so an image 10 pixels wide has 2 columns in
        // it, 0 and 8.
        const uint32_t cols = PNG_PASS_COLS(width, pass), rows = PNG_PASS_ROWS(height, pass);
        if (cols == 0 || rows == 0) continue;  // libpng skips empty passes too
        for (uint32_t r = 0; r < rows; ++r) {
          png_read_row(png, job->row.data(), nullptr);
          // Maps a pass's row back to the image. In pass 2 rows start at 4 and are 8 apart, so r =
          // 1 is y = 12, and its pixels fall on every fourth column from 0.
          const uint32_t y = PNG_PASS_START_ROW(pass) + (r << PNG_PASS_ROW_SHIFT(pass));
          job->scatter.Add(y, PNG_PASS_START_COL(pass), 1u << PNG_PASS_COL_SHIFT(pass), job->row.data(), cols);
        }
      }
      job->pixels = job->scatter.Finish();
    } else {
      if (!job->reducer.Start(width, height, layout, job->factor)) png_error(png, "no memory for the thumbnail");
      // Rows are pushed strictly from top to bottom, one call for each source row.
      for (uint32_t y = 0; y < height; ++y) {
        png_read_row(png, job->row.data(), nullptr);
        job->reducer.Push(job->row.data());
      }
      job->pixels = job->reducer.Finish();
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
  }
  // The buffer's stride must equal libpng's row size, because libpng writes that many bytes
  // through each row pointer. A mismatch ends the decode before any row is written.
  if (!job->pixels.Allocate(width, height, layout) || png_get_rowbytes(png, info) != job->pixels.stride ||
      !PrepareRows(job)) {
    png_error(png, "no memory for the image");
  }
  png_read_image(png, job->rows.data());
  // Chunks after the image data are not needed for the pixels.
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

// The match is exact and case-sensitive. Any other keyword gives nullptr, and AddImageProperties
// leaves that text out.
CFStringRef KeyForTextKeyword(const std::string& keyword) noexcept {
  struct Entry {
    const char* keyword;
    // The table holds the addresses of the key constants, so their values are read at lookup and
    // not when the table is set up.
    const CFStringRef* key;
  };
  static const Entry kTable[] = {
      {"Title", &k::kCGImagePropertyPNGTitle},
      {"Author", &k::kCGImagePropertyPNGAuthor},
      {"Description", &k::kCGImagePropertyPNGDescription},
      {"Copyright", &k::kCGImagePropertyPNGCopyright},
      {"Creation Time", &k::kCGImagePropertyPNGCreationTime},
      {"Modification Time", &k::kCGImagePropertyPNGModificationTime},
      {"Software", &k::kCGImagePropertyPNGSoftware},
      {"Disclaimer", &k::kCGImagePropertyPNGDisclaimer},
      {"Warning", &k::kCGImagePropertyPNGWarning},
      {"Source", &k::kCGImagePropertyPNGSource},
      {"Comment", &k::kCGImagePropertyPNGComment},
  };
  for (const Entry& e : kTable) {
    if (keyword == e.keyword) return *e.key;
  }
  return nullptr;
}

// Deflate turns at most about 1032 bytes into one: image data declaring
// more filtered rows than its compressed bytes could hold is refused
// before any pixel memory is taken (small images are let through to show
// what a truncated file has).
bool TooLargeForItsData(const Info& info) noexcept {
  static constexpr uint64_t kMaxInflateRatio = 1032;
  static constexpr uint64_t kSmallImageBytes = uint64_t{1} << 24;
  uint64_t channels = 1;
  switch (info.color_type) {
    case 2: channels = 3; break;
    case 4: channels = 2; break;
    case 6: channels = 4; break;
    default: break;
  }
  // Rounded up to whole bytes: 1001 grey pixels of 1 bit take 126. The line below adds one filter
  // byte per row.
  const uint64_t row_bytes = (uint64_t{info.width} * channels * info.bit_depth + 7) / 8;
  const uint64_t filtered = uint64_t{info.height} * (1 + row_bytes);
  // An RGB image of 10000 by 10000 at 8 bits has 300,010,000 filtered bytes and needs at least
  // 290,707 compressed ones. Dividing by the ratio, rather than multiplying the data size, avoids
  // another product that could overflow.
  if (filtered <= kSmallImageBytes || filtered / kMaxInflateRatio <= info.idat_bytes) return false;
  codecs::NoteRefusal(codecs::kTooLargeForItsData);
  return true;
}

// The constructor walks the chunks once and info_ does not change after that, so the property
// methods just read it. Only frame composition keeps changing state, in the mutable members behind
// mutex_. Stills are decoded afresh on each request.
class PngDecoder final : public Decoder {
 public:
  // Dereferences the data, so it must not be null, which OpenPng checks. data_ is declared before
  // info_ and is therefore ready when ReadInfo reads through it.
  PngDecoder(Bytes data, bool final) : data_(std::move(data)), final_(final), info_(ReadInfo(*data_)) {}

  Status ContainerStatus() const noexcept override {
    switch (info_.state) {
      case Info::State::Invalid: return Status::InvalidData;
      case Info::State::Complete: return Status::Complete;
      // The platform calls a truncated PNG given as complete data complete
      // (with no image to make); while more may come it is still loading.
      case Info::State::Signature: return final_ ? Status::Complete : Status::ReadingHeader;
      case Info::State::Header: return final_ ? Status::Complete : Status::Incomplete;
    }
    return Status::InvalidData;
  }

  Status ImageStatus(size_t index) const noexcept override {
    // Frames have no status of their own: each valid index reports the container's.
    return index < ImageCount() ? ContainerStatus() : Status::InvalidData;
  }

  size_t ImageCount() const noexcept override {
    if (info_.state != Info::State::Header && info_.state != Info::State::Complete) return 0;
    // An empty frame list stands for the single default image, both for plain PNGs and for files
    // whose animation was dropped.
    return info_.frames.empty() ? 1 : info_.frames.size();
  }

  void AddContainerProperties(CFMutableDictionaryRef props) const noexcept override {
    if (info_.animation_frames == 0 || ImageCount() == 0) return;
    CFMutableDictionaryRef png = props::SubDictionary(props, k::kCGImagePropertyPNGDictionary);
    props::SetInt(png, k::kCGImagePropertyAPNGLoopCount, info_.animation_plays);
    props::SetInt(png, k::kCGImagePropertyAPNGCanvasPixelWidth, info_.width);
    props::SetInt(png, k::kCGImagePropertyAPNGCanvasPixelHeight, info_.height);
    // The loop count and canvas size are reported even when the frames were dropped, but there are
    // then no delays to list.
    if (info_.frames.empty()) return;
    CFMutableArrayRef frames = codecs::CreateFrameInfoArray(info_.frames, &AddDelays);
    if (frames) {
      CFDictionarySetValue(png, k::kCGImagePropertyAPNGFrameInfoArray, frames);
      CFRelease(frames);
    }
  }

  void AddImageProperties(size_t index, CFMutableDictionaryRef props) const noexcept override {
    if (index >= ImageCount()) return;
    const Info& i = info_;
    props::SetInt(props, k::kCGImagePropertyPixelWidth, i.width);
    props::SetInt(props, k::kCGImagePropertyPixelHeight, i.height);
    const bool palette = i.color_type == 3;
    // Palette entries are 8-bit samples, whatever the size of the indexes.
    props::SetInt(props, k::kCGImagePropertyDepth, palette ? 8 : i.bit_depth);
    const bool grey = i.color_type == 0 || i.color_type == 4;
    props::SetValue(props, k::kCGImagePropertyColorModel,
                    grey ? k::kCGImagePropertyColorModelGray : k::kCGImagePropertyColorModelRGB);
    // A frame that leaves part of the canvas uncovered can show the transparent canvas, so it
    // counts as having alpha even when the file's colour type has none.
    if (i.color_type == 4 || i.color_type == 6 || i.has_trns || (index < i.frames.size() && !CoversCanvas(index)))
      props::SetBool(props, k::kCGImagePropertyHasAlpha, true);
    if (palette) props::SetBool(props, k::kCGImagePropertyIsIndexed, true);
    if (i.has_phys && i.phys_unit == 1 && i.x_ppu != 0 && i.y_ppu != 0) {
      // Unit 1 is pixels per metre and an inch is 0.0254 m: 2835 gives 72.009, rounded to 72.
      props::SetInt(props, k::kCGImagePropertyDPIWidth, static_cast<int64_t>(i.x_ppu * 0.0254 + 0.5));
      props::SetInt(props, k::kCGImagePropertyDPIHeight, static_cast<int64_t>(i.y_ppu * 0.0254 + 0.5));
    }
    // An embedded profile wins over the sRGB chunk when the file has both.
    if (!i.icc.empty()) {
      auto name = zek::CFRef<CFStringRef>::Adopt(CopyICCProfileDescription(i.icc));
      props::SetValue(props, k::kCGImagePropertyProfileName, name.get());
    } else if (i.srgb_intent >= 0) {
      props::SetString(props, k::kCGImagePropertyProfileName, kSRGBProfileName);
    }

    CFMutableDictionaryRef png = props::SubDictionary(props, k::kCGImagePropertyPNGDictionary);
    props::SetInt(png, k::kCGImagePropertyPNGInterlaceType, i.interlace);
    if (index < i.frames.size()) AddDelays(i.frames[index], png);
    if (i.has_gamma) props::SetDouble(png, k::kCGImagePropertyPNGGamma, i.gamma);
    if (i.has_chrm) props::SetDoubleArray(png, k::kCGImagePropertyPNGChromaticities, i.chromaticities, 8);
    if (i.srgb_intent >= 0) props::SetInt(png, k::kCGImagePropertyPNGsRGBIntent, i.srgb_intent);
    if (i.has_phys) {
      // With an unknown unit the numbers give only the pixel's aspect ratio, so 0 is reported.
      props::SetInt(png, k::kCGImagePropertyPNGXPixelsPerMeter, i.phys_unit == 1 ? i.x_ppu : 0);
      props::SetInt(png, k::kCGImagePropertyPNGYPixelsPerMeter, i.phys_unit == 1 ? i.y_ppu : 0);
    }
    for (const TextEntry& t : i.texts) {
      CFStringRef key = KeyForTextKeyword(t.keyword);
      // The first text for a key is kept and later ones are ignored.
      if (key == nullptr || CFDictionaryContainsKey(png, key)) continue;
      auto text = zek::CFRef<CFStringRef>::Adopt(CFStringCreateWithBytes(
          nullptr, reinterpret_cast<const UInt8*>(t.text.data()), static_cast<CFIndex>(t.text.size()),
          t.utf8 ? kCFStringEncodingUTF8 : kCFStringEncodingISOLatin1, false));
      // Core Foundation returns null when the bytes are not valid in the given encoding. That
      // entry is skipped and the rest go on.
      if (!text) continue;
      props::SetValue(png, key, text.get());
      // The platform also files the title as the IPTC object name.
      if (key == k::kCGImagePropertyPNGTitle) {
        props::SetValue(props::SubDictionary(props, k::kCGImagePropertyIPTCDictionary),
                        k::kCGImagePropertyIPTCObjectName, text.get());
      }
    }
    if (!i.exif.empty()) meta::AddExifBlockMetadata(i.exif, props);
  }

  CGImageRef CreateImage(size_t index, const DecodeRequest& request) const noexcept override {
    if (index >= ImageCount()) return nullptr;
    // Frames go through the composition and come out at canvas size. The requested maximum side is
    // used for still images only.
    if (!info_.frames.empty()) {
      // 16-bit frames stay 16-bit where asked, as a still 16-bit PNG does.
      if (info_.bit_depth == 16 && (request.allow_float || request.sixteen_bit)) return CreateFrame(index, wide_);
      return CreateFrame(index, narrow_);
    }
    if (TooLargeForItsData(info_)) return nullptr;  // before any pixel memory
    PngJob job;
    job.data = *data_;
    job.allow_16 = request.allow_float || request.sixteen_bit;
    job.factor = ReductionFactor(info_.width, info_.height, request.target_max_side);
    // Only a reduced decode gives back pages as it reads.
    if (job.factor > 1) job.source = data_.get();
    if (!RunPngDecode(&job)) return nullptr;
    CFDataRef icc = info_.icc.empty()
                        ? nullptr
                        : CFDataCreate(nullptr, info_.icc.data(), static_cast<CFIndex>(info_.icc.size()));
    CGColorSpaceRef space = CreateColorSpaceForLayout(job.pixels.layout, icc);
    if (icc != nullptr) CFRelease(icc);
    CGImageRef image = CreateImageFromPixels(std::move(job.pixels), space);
    CGColorSpaceRelease(space);
    return image;
  }

  CFDataRef CopyICCProfile(size_t index) const noexcept override {
    if (index >= ImageCount() || info_.icc.empty()) return nullptr;
    return CFDataCreate(nullptr, info_.icc.data(), static_cast<CFIndex>(info_.icc.size()));
  }

 private:
  // A stored 5 over 0 becomes 5 / 100 = 0.05 seconds. Both the clamped and the stored value are
  // written, so a caller can tell them apart.
  static void AddDelays(const AnimationFrame& f, CFMutableDictionaryRef dict) noexcept {
    // A zero denominator means hundredths of a second.
    const float stored = static_cast<float>(f.delay_num) / static_cast<float>(f.delay_den ? f.delay_den : 100);
    codecs::SetFloat32(dict, k::kCGImagePropertyAPNGDelayTime, codecs::ClampedDelay(stored));
    codecs::SetFloat32(dict, k::kCGImagePropertyAPNGUnclampedDelayTime, stored);
  }

  // Blend 0 replaces what is below. A full-size frame that blends over the canvas does not count,
  // because transparent canvas may still show through it.
  bool CoversCanvas(size_t index) const noexcept {
    const AnimationFrame& f = info_.frames[index];
    return f.x == 0 && f.y == 0 && f.width == info_.width && f.height == info_.height && f.blend == 0;
  }

  // Frame `index` as a PNG of its own: IHDR with the frame's size, the
  // palette and transparency chunks, its data as IDAT, IEND.
  std::vector<uint8_t> FramePNG(const AnimationFrame& f) const {
    std::vector<uint8_t> out(kSignature, kSignature + 8);
    auto chunk = [&out](const char* type, std::span<const uint8_t> body) {
      const uint32_t n = static_cast<uint32_t>(body.size());
      out.insert(out.end(), {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)});
      // Noted after the length is written, because a PNG chunk's CRC covers the type and body but
      // not the length.
      const size_t start = out.size();
      out.insert(out.end(), type, type + 4);
      out.insert(out.end(), body.begin(), body.end());
      const uLong crc = crc32(0, out.data() + start, static_cast<uInt>(out.size() - start));
      out.insert(out.end(), {uint8_t(crc >> 24), uint8_t(crc >> 16), uint8_t(crc >> 8), uint8_t(crc)});
    };
    // An animation's frames share the file's depth, colour type and interlacing, so only the size
    // differs from the original header.
    const uint8_t ihdr[13] = {uint8_t(f.width >> 24),  uint8_t(f.width >> 16),  uint8_t(f.width >> 8),
                              uint8_t(f.width),        uint8_t(f.height >> 24), uint8_t(f.height >> 16),
                              uint8_t(f.height >> 8),  uint8_t(f.height),       info_.bit_depth,
                              info_.color_type,        0,                       0,
                              info_.interlace};
    chunk("IHDR", ihdr);
    const uint8_t* d = data_->data();
    // Copied with their own CRCs, palette first, because PNG wants PLTE before tRNS. A length of 0
    // means the file had no such chunk.
    for (auto [at, n] : {info_.plte, info_.trns}) {
      if (n != 0) out.insert(out.end(), d + at, d + at + n);
    }
    // The CRC is computed anew, since an fdAT's own covers another type name and the sequence
    // number.
    for (auto [at, n] : f.data) chunk("IDAT", {d + at, n});
    chunk("IEND", {});
    return out;
  }

  // The composition so far, in 8 or 16-bit samples: the canvas (RGBA), the
  // area a frame restores, and how many frames are drawn.
  template <typename T>
  struct Composition {
    // The canvas shows frame composed - 1 as drawn, with its disposal still to come. `saved` holds
    // rows packed at the width of the last frame that asked to be restored.
    std::vector<T> canvas, saved;
    size_t composed = 0;
  };

  // The frame's pixels as RGBA of T, or false when they cannot be decoded.
  template <typename T>
  bool DecodeFrame(const AnimationFrame& f, std::vector<T>* rgba) const noexcept {
    // A copy with the frame's own size and data length, so the size check weighs this frame alone
    // and not the whole canvas.
    Info frame_info = info_;
    frame_info.width = f.width, frame_info.height = f.height, frame_info.idat_bytes = f.data_bytes;
    if (TooLargeForItsData(frame_info)) return false;
    try {
      const std::vector<uint8_t> bytes = FramePNG(f);
      PngJob job;
      job.data = bytes;
      // The sample type picks the depth: uint16_t keeps 16-bit samples, and uint8_t has libpng
      // scale them to 8.
      job.allow_16 = sizeof(T) == 2;
      if (!RunPngDecode(&job)) return false;
      // 16-bit samples come only from 16-bit files, in the machine's order.
      const size_t channels = BytesPerPixel(job.pixels.layout) / sizeof(T);
      // The inversion is done as an int, and the cast brings it back to 255 or 65535.
      constexpr T kOpaque = static_cast<T>(~T{0});
      rgba->assign(size_t{f.width} * f.height * 4, 0);
      for (uint32_t y = 0; y < f.height; ++y) {
        const uint8_t* row = job.pixels.row(y);
        T* o = rgba->data() + size_t{y} * f.width * 4;
        for (uint32_t x = 0; x < f.width; ++x, o += 4) {
          T s[4] = {};
          // Copied bytewise because the row is a byte pointer, so no alignment is assumed for T.
          for (size_t c = 0; c < channels && c < 4; ++c) std::memcpy(&s[c], row + (x * channels + c) * sizeof(T), sizeof(T));
          const bool grey = channels <= 2;
          // Grey is spread over all three colours. With two channels the second sample is the
          // alpha, and with one or three the pixel is opaque.
          o[0] = s[0], o[1] = grey ? s[0] : s[1], o[2] = grey ? s[0] : s[2];
          o[3] = channels == 2 ? s[1] : channels == 4 ? s[3] : kOpaque;
        }
      }
      return true;
    } catch (...) {
      return false;
    }
  }

  // Composes frames up to `index` on the canvas, from where the last call
  // stopped when it can; the cost is the canvas and the frames' own pixels.
  template <typename T>
  bool ComposeUpTo(size_t index, Composition<T>& c) const noexcept {
    try {
      const size_t cw = info_.width;
      // With 5 frames drawn, asking for index 4 draws nothing more and index 6 adds two. Index 2
      // has to start over, as the canvas cannot be wound back.
      if (c.composed == 0 || c.composed > index + 1) {
        c.canvas.assign(cw * info_.height * 4, 0);
        c.composed = 0;
      }
      std::vector<T> pixels;
      while (c.composed <= index) {
        const size_t j = c.composed;
        // Disposal waits until the next frame is drawn, because the canvas must still show the
        // previous frame when that one is asked for.
        if (j > 0) {  // the previous frame's disposal
          const AnimationFrame& p = info_.frames[j - 1];
          // The first frame has nothing before it to restore, so restoring is treated as clearing,
          // as the APNG specification says.
          const uint8_t dispose = (j - 1 == 0 && p.dispose == 2) ? 1 : p.dispose;
          for (uint32_t y = 0; y < p.height; ++y) {
            T* row = c.canvas.data() + ((size_t{p.y} + y) * cw + p.x) * 4;
            if (dispose == 1) std::fill(row, row + size_t{p.width} * 4, T{0});
            if (dispose == 2) std::copy_n(c.saved.data() + size_t{y} * p.width * 4, size_t{p.width} * 4, row);
          }
        }
        const AnimationFrame& f = info_.frames[j];
        // The area is saved after the previous frame's disposal and before this one is drawn. Any
        // other order would restore the wrong pixels.
        if (f.dispose == 2) {
          c.saved.resize(size_t{f.width} * f.height * 4);
          for (uint32_t y = 0; y < f.height; ++y)
            std::copy_n(c.canvas.data() + ((size_t{f.y} + y) * cw + f.x) * 4, size_t{f.width} * 4,
                        c.saved.data() + size_t{y} * f.width * 4);
        }
        if (!DecodeFrame(f, &pixels)) {
          // The disposal has already changed the canvas, so a failed frame makes the next call
          // start from an empty one.
          c.composed = 0;
          return false;
        }
        for (uint32_t y = 0; y < f.height; ++y) {
          T* o = c.canvas.data() + ((size_t{f.y} + y) * cw + f.x) * 4;
          const T* s = pixels.data() + size_t{y} * f.width * 4;
          if (f.blend == 0) {
            std::copy_n(s, size_t{f.width} * 4, o);
            continue;
          }
          for (uint32_t x = 0; x < f.width; ++x, o += 4, s += 4) Over(s, o);
        }
        // Counted only when the frame is fully drawn, so `composed` always matches the canvas.
        ++c.composed;
      }
      return true;
    } catch (...) {
      c.composed = 0;
      return false;
    }
  }

  // Source over destination, neither premultiplied.
  template <typename T>
  static void Over(const T* s, T* d) noexcept {
    constexpr uint64_t kFull = static_cast<T>(~T{0});
    if (s[3] == kFull) {
      std::copy_n(s, 4, d);
      return;
    }
    // A fully transparent source changes nothing. Leaving here also keeps `oa` above zero for the
    // division below.
    if (s[3] == 0) return;
    // At 8 bits, a source of 200 with alpha 128 over an opaque 100 gives da = 127 and oa = 255.
    // The colour is (25600 + 12700 + 127) / 255 = 150. The 64-bit sums have ample room for 16-bit
    // samples.
    const uint64_t sa = s[3], da = d[3] * (kFull - sa) / kFull, oa = sa + da;
    for (int c = 0; c < 3; ++c) d[c] = static_cast<T>((s[c] * sa + d[c] * da + oa / 2) / oa);
    d[3] = static_cast<T>(oa);
  }

  template <typename T>
  CGImageRef CreateFrame(size_t index, Composition<T>& c) const noexcept {
    // Weighs the canvas against the area of all frames together, before the canvas is allocated. A
    // huge canvas with a few tiny frames is refused here.
    uint64_t covered = 0;
    for (const AnimationFrame& f : info_.frames) covered += uint64_t{f.width} * f.height;
    if (codecs::TooLargeForItsData(uint64_t{info_.width} * info_.height, covered)) return nullptr;
    // Held until the pixels are copied into the image, because another call could otherwise
    // recompose the canvas halfway through the copy.
    std::lock_guard<std::mutex> lock(mutex_);
    if (!ComposeUpTo(index, c)) return nullptr;
    constexpr T kOpaque = static_cast<T>(~T{0});
    bool alpha = false;
    // Looks at each fourth sample, the alphas, and stops at the first that is not opaque. A fully
    // opaque canvas can then do without an alpha channel.
    for (size_t i = 3; i < c.canvas.size() && !alpha; i += 4) alpha = c.canvas[i] != kOpaque;
    if constexpr (sizeof(T) == 1) {
      return codecs::CreateImageFromCanvas(c.canvas.data(), info_.width, info_.height, alpha, info_.icc);
    } else {
      codecs::Raster raster;
      const uint8_t channels = alpha ? 4 : 3;
      if (!raster.Allocate(info_.width, info_.height, channels, 16)) return nullptr;
      const size_t area = size_t{info_.width} * info_.height;
      uint8_t* to = raster.pixels.data();
      // Steps 4 samples in the canvas and 3 or 4 in the raster: copying 6 bytes leaves out the
      // alpha, 8 keep it.
      for (size_t i = 0; i < area; ++i, to += channels * 2) std::memcpy(to, c.canvas.data() + i * 4, channels * 2);
      return codecs::CreateImageFromRaster(std::move(raster), info_.icc);
    }
  }

  // info_ holds offsets into these bytes, so the two must stay together for the decoder's whole
  // life.
  Bytes data_;
  bool final_;
  Info info_;
  // Guards both compositions. It is mutable, as they are, because CreateImage is const but moves
  // the composition on.
  mutable std::mutex mutex_;
  mutable Composition<uint8_t> narrow_;  // 8-bit images (16-bit files scaled per frame)
  mutable Composition<uint16_t> wide_;   // 16-bit images of 16-bit files
};

bool SniffPng(std::span<const uint8_t> head) noexcept {
  return head.size() >= 8 && std::memcmp(head.data(), kSignature, 8) == 0;
}

std::unique_ptr<Decoder> OpenPng(Bytes data, bool final) noexcept {
  if (!data) return nullptr;
  // ReadInfo turns lack of memory into an Invalid state, and a failed allocation here gives
  // nullptr.
  return std::unique_ptr<Decoder>(new (std::nothrow) PngDecoder(std::move(data), final));
}

}  // namespace
}  // namespace zekio::png

namespace zekio {
// The 8 matches the signature length SniffPng asks for.
const DecoderDescriptor kPNGDecoder = {&kPNGFormat, &png::SniffPng, 8, &png::OpenPng};
}  // namespace zekio
