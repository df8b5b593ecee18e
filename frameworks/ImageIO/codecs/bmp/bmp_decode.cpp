/*
 * Recognises BMP data, parses its headers and turns the stored pixels into 8-bit RGB or RGBA
 * images, at full size or reduced. OpenBMP passes ParseHeader to the shared opening helper, and
 * the resulting Header, with its status, palette, masks and row stride, drives everything
 * BmpDecoder does later. CreateImage first weighs the claimed size against the stored bytes, then
 * takes the RLE path or the plain row path. Plain rows can be located by their offset, while RLE
 * rows exist only by walking the codes from the start. Files cut short still give an image once
 * the header has been read, with the missing pixels left at a default.
 */
#include "codecs/bmp/bmp_decode.h"
#include "codecs/bmp/bmp_format.h"

#include "codecs/shared/decode_support.h"
#include "codecs/shared/single_image_decoder.h"
#include "common/row_reducer.h"
#include "keys/keys_internal.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace zekio {
namespace {

using codecs::SetBool;
using codecs::SetInt32;

constexpr size_t kFileHeaderSize = 14;
constexpr uint32_t kCoreHeaderSize = 12;  // OS/2 1.x: 16-bit sizes, 3-byte palette entries
constexpr uint32_t kInfoHeaderSize = 40;
using bmp::kEmbeddedProfile;
using bmp::kV5HeaderSize;

enum Compression : uint32_t {
  kRGB = 0,
  kRLE8 = 1,
  kRLE4 = 2,
  kBitFields = 3,
  kAlphaBitFields = 6,
};

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t U32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
int32_t I32(const uint8_t* p) { return static_cast<int32_t>(U32(p)); }

// One colour channel held in a bit mask of a 16- or 32-bit pixel.
struct Channel {
  uint32_t mask = 0;
  int shift = 0;
  int bits = 0;

  // Finds where the channel sits and how wide it is: mask 0x03E0 gives shift 5 and bits 5. A zero
  // mask returns early because __builtin_ctz is undefined for 0.
  static Channel From(uint32_t mask) {
    Channel c;
    c.mask = mask;
    if (mask == 0) return c;
    c.shift = __builtin_ctz(mask);
    c.bits = __builtin_popcount(mask);
    return c;
  }
  // Scales the channel to 0..255. Wide channels keep their top 8 bits, so 1023 in 10 bits becomes
  // 255. Narrow ones are scaled with rounding: 16 in 5 bits gives (16 * 255 + 15) / 31 = 132. The
  // clamp matters for masks with gaps, where the shifted value can exceed what the bit count
  // allows.
  uint8_t Extract(uint32_t pixel) const {
    if (bits == 0) return 0;
    const uint32_t value = (pixel & mask) >> shift;
    if (bits >= 8) return static_cast<uint8_t>(value >> (bits - 8));
    const uint32_t max = (1u << bits) - 1;
    return static_cast<uint8_t>((std::min(value, max) * 255 + max / 2) / max);
  }
};

struct Header {
  // Starts as invalid, so each plain return of the header in ParseHeader is a rejection unless a
  // status was set before it.
  Status status = Status::InvalidData;
  uint32_t width = 0, height = 0;
  bool top_down = false;
  uint16_t bpp = 0;
  uint32_t compression = kRGB;
  std::array<Channel, 4> channels;  // R, G, B, A
  bool alpha = false;
  int32_t ppm_x = 0, ppm_y = 0;
  std::vector<std::array<uint8_t, 3>> palette;  // R, G, B
  size_t pixel_offset = 0;
  uint64_t stride = 0;
  bool complete = false;
  std::vector<uint8_t> icc;
};

// The header up to the pixels; the status says how far the bytes allow.
Header ParseHeader(const ByteBuffer& data, bool final, const Limits& limits) {
  Header h;
  // Too few bytes is an error only when no more will come; otherwise the caller may try again with
  // more data.
  const Status short_header = final ? Status::UnexpectedEOF : Status::ReadingHeader;
  const uint8_t* d = data.data();
  if (data.size() < kFileHeaderSize + 4) {
    h.status = short_header;
    return h;
  }
  const uint32_t dib_size = U32(d + 14);
  const bool core = dib_size == kCoreHeaderSize;
  // The lower bound of 16 covers the reads up to the bit depth at offset 14. Fields further on are
  // read only after a check of the header size.
  if (!core && !(dib_size >= 16 && dib_size <= 64) && dib_size != 108 && dib_size != kV5HeaderSize) return h;
  if (data.size() < kFileHeaderSize + dib_size) {
    h.status = short_header;
    return h;
  }
  const uint8_t* dib = d + kFileHeaderSize;
  int64_t width = 0, height = 0;
  if (core) {
    width = U16(dib + 4);
    height = U16(dib + 6);
    h.bpp = U16(dib + 10);
  } else {
    width = I32(dib + 4);
    height = I32(dib + 8);
    h.bpp = U16(dib + 14);
    if (dib_size >= 20) h.compression = U32(dib + 16);
    if (dib_size >= 32) {
      h.ppm_x = I32(dib + 24);
      h.ppm_y = I32(dib + 28);
    }
  }
  const uint32_t colors_used = (!core && dib_size >= 36) ? U32(dib + 32) : 0;
  // A negative height marks rows stored from the top down; from here on height is positive and
  // only top_down remembers the sign.
  if (height < 0) {
    h.top_down = true;
    height = -height;  // from int32, so no overflow in int64
  }
  if (width <= 0 || height <= 0 || !codecs::HeaderSizeReadable(width, height, limits)) return h;
  h.width = static_cast<uint32_t>(width);
  h.height = static_cast<uint32_t>(height);

  // OS/2 2.x headers (16..64 bytes, not a Windows size) reuse 3 and 4 for
  // Huffman and RLE24, which we do not read.
  const bool os2_v2 = !core && dib_size != kInfoHeaderSize && dib_size != 52 && dib_size != 56 && dib_size <= 64;
  const bool bitfields = h.compression == kBitFields || h.compression == kAlphaBitFields;
  switch (h.bpp) {
    case 1: case 4: case 8: case 24:
      if (bitfields) return h;
      break;
    case 16: case 32:
      break;
    default:
      return h;
  }
  if (h.compression == kRLE8 && h.bpp != 8) return h;
  if (h.compression == kRLE4 && h.bpp != 4) return h;
  if (h.compression != kRGB && h.compression != kRLE8 && h.compression != kRLE4 && !bitfields) return h;
  // Value 3 passed the checks above as bit fields, so it needs its own refusal for OS/2 2.x; value
  // 4 has already failed the compression check.
  if (os2_v2 && bitfields) return h;
  // DecodeRLE counts its rows from the bottom, so run-length data with a negative height is
  // refused.
  if ((h.compression == kRLE8 || h.compression == kRLE4) && h.top_down) return h;

  // Bit masks: in the header from V2 on, after a 40-byte header otherwise.
  size_t after_header = kFileHeaderSize + dib_size;
  uint32_t masks[4] = {0, 0, 0, 0};
  // Defaults for pixels without stored masks: 5 bits per channel at 16 bits, a byte each at 32.
  // The alpha mask stays 0, so such images are opaque.
  if (h.bpp == 16) {
    masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
  } else if (h.bpp == 32) {
    masks[0] = 0x00FF0000, masks[1] = 0x0000FF00, masks[2] = 0x000000FF;
  }
  if (bitfields) {
    const size_t count = h.compression == kAlphaBitFields ? 4 : 3;
    const uint8_t* at = nullptr;
    if (dib_size >= 52) {
      at = dib + 40;
    } else {
      // With a 40-byte header the masks lie between the header and the pixels, so they need their
      // own length check and push after_header forward.
      if (data.size() < after_header + 4 * count) {
        h.status = short_header;
        return h;
      }
      at = d + after_header;
      after_header += 4 * count;
    }
    for (size_t i = 0; i < 3; ++i) masks[i] = U32(at + 4 * i);
    if (count == 4 || dib_size >= 56) masks[3] = U32(at + 12);
  }
  for (int i = 0; i < 4; ++i) h.channels[i] = Channel::From(masks[i]);
  h.alpha = masks[3] != 0;

  if (dib_size >= kV5HeaderSize && U32(dib + 56) == kEmbeddedProfile) {
    // The profile offset counts from the DIB header, hence the 14 bytes added. The sum is 64-bit
    // so that large fields cannot wrap past the bounds check. A profile that does not fit is
    // dropped and the image still decodes.
    const uint64_t offset = uint64_t{kFileHeaderSize} + U32(dib + 112);
    const uint64_t size = U32(dib + 116);
    if (size > 0 && size <= limits.max_metadata_bytes && offset + size <= data.size())
      h.icc.assign(d + offset, d + offset + size);
  }

  h.pixel_offset = U32(d + 10);
  // Pixels may not start inside the headers or masks. This also keeps the unsigned subtraction in
  // the palette code below from wrapping.
  if (h.pixel_offset < after_header) return h;

  if (h.bpp <= 8) {
    const size_t entry = core ? 3 : 4;
    size_t entries = size_t{1} << h.bpp;
    // A count of 0 means the full palette, 256 entries at 8 bits. Larger claims are ignored, since
    // a pixel cannot index beyond that.
    if (colors_used > 0 && colors_used < entries) entries = colors_used;
    // Some writers claim more colours than fit before the pixels.
    entries = std::min(entries, (h.pixel_offset - after_header) / entry);
    if (data.size() < after_header + entries * entry) {
      h.status = short_header;
      return h;
    }
    for (size_t i = 0; i < entries; ++i) {
      const uint8_t* p = d + after_header + i * entry;
      // Entries are stored blue first; the palette keeps them as R, G, B so PutIndexAt can copy
      // them straight out.
      h.palette.push_back({p[2], p[1], p[0]});
    }
    if (h.palette.empty()) return h;
  }

  auto stride = codecs::CheckedMul(h.width, h.bpp);
  if (!stride) return h;
  // Rows are padded to 32 bits: 5 pixels of 24 bits are 120 bits, and (120 + 31) / 32 * 4 gives 16
  // bytes.
  h.stride = (*stride + 31) / 32 * 4;
  const bool rle = h.compression == kRLE8 || h.compression == kRLE4;
  if (rle) {
    const uint32_t size_image = U32(dib + 20);
    // The length of RLE data cannot be worked out from the dimensions. If the header leaves it 0,
    // the image counts as complete only when the input has ended.
    h.complete = size_image == 0 ? final : h.pixel_offset + uint64_t{size_image} <= data.size();
  } else {
    auto pixel_bytes = codecs::CheckedMul(h.stride, h.height);
    h.complete = pixel_bytes && h.pixel_offset + *pixel_bytes <= data.size();
  }
  // The header is usable in all three cases, so an image can be made from the rows already there.
  h.status = h.complete ? Status::Complete : final ? Status::UnexpectedEOF : Status::Incomplete;

  // A 32-bit alpha channel that is zero everywhere was never meant as alpha.
  if (h.alpha && h.bpp == 32) {
    bool any = false;
    for (uint32_t y = 0; y < h.height && !any; ++y) {
      const uint64_t row = h.pixel_offset + y * h.stride;
      // Only rows wholly present are examined. If those hold no alpha at all, a partial file is
      // treated as opaque.
      if (row + uint64_t{h.width} * 4 > data.size()) break;
      for (uint32_t x = 0; x < h.width; ++x) {
        if (U32(d + row + x * 4) & masks[3]) {
          any = true;
          break;
        }
      }
    }
    h.alpha = any;
  }
  return h;
}

// Holds the data and the parsed header and keeps no decoded pixels: each CreateImage call decodes
// anew. The stride, offset and palette limits set up by ParseHeader are what the row code relies
// on.
class BmpDecoder final : public Decoder {
 public:
  BmpDecoder(Bytes data, Header header) : data_(std::move(data)), header_(std::move(header)) {}

  Status ContainerStatus() const noexcept override { return header_.status; }
  Status ImageStatus(size_t index) const noexcept override {
    return index < ImageCount() ? header_.status : Status::InvalidData;
  }
  size_t ImageCount() const noexcept override {
    // UnexpectedEOF counts as parsed, since it also marks a file cut within its pixels. The width
    // test sorts out files cut before their dimensions, where width is still 0.
    const bool parsed = header_.status != Status::InvalidData && header_.status != Status::ReadingHeader;
    return parsed && header_.width > 0 ? 1 : 0;
  }
  void AddContainerProperties(CFMutableDictionaryRef) const noexcept override {}

  void AddImageProperties(size_t index, CFMutableDictionaryRef props) const noexcept override {
    if (index >= ImageCount()) return;
    SetInt32(props, k::kCGImagePropertyPixelWidth, static_cast<int32_t>(header_.width));
    SetInt32(props, k::kCGImagePropertyPixelHeight, static_cast<int32_t>(header_.height));
    // The depth of the decoded channels, not of the stored pixels: palette and 16-bit images also
    // come out with 8 bits per channel.
    SetInt32(props, k::kCGImagePropertyDepth, 8);
    CFDictionarySetValue(props, k::kCGImagePropertyColorModel, k::kCGImagePropertyColorModelRGB);
    if (header_.alpha) SetBool(props, k::kCGImagePropertyHasAlpha, true);
    if (header_.bpp <= 8) SetBool(props, k::kCGImagePropertyIsIndexed, true);
    if (header_.ppm_x > 0 && header_.ppm_y > 0) {
      // Pixels per metre to dots per inch: 2835 * 0.0254 is 72.009, which rounds to 72.
      SetInt32(props, k::kCGImagePropertyDPIWidth, static_cast<int32_t>(std::lround(header_.ppm_x * 0.0254)));
      SetInt32(props, k::kCGImagePropertyDPIHeight, static_cast<int32_t>(std::lround(header_.ppm_y * 0.0254)));
    }
    codecs::AddProfileName(header_.icc, props);
  }

  CGImageRef CreateImage(size_t index, const DecodeRequest& request) const noexcept override {
    if (index >= ImageCount() || header_.status == Status::ReadingHeader) return nullptr;
    // Runs before anything is allocated, so a tiny file with huge dimensions is turned away by
    // comparing them with what its bytes could fill.
    if (codecs::TooLargeForItsData(uint64_t{header_.width} * header_.height, BackedPixels())) return nullptr;
    const uint32_t factor = ReductionFactor(header_.width, header_.height, request.target_max_side);
    if (factor > 1) return CreateReduced(factor);
    codecs::Raster raster;
    if (!raster.Allocate(header_.width, header_.height, header_.alpha ? 4 : 3, 8)) return nullptr;
    if (IsRLE()) {
      if (!DecodeRLE([&](uint32_t stored, const uint8_t* row) {
            std::memcpy(raster.row(OutputRow(stored)), row, raster.stride());
          })) {
        return nullptr;
      }
    } else {
      DecodeRows(&raster);
    }
    return codecs::CreateImageFromRaster(std::move(raster), header_.icc);
  }

  CFDataRef CopyICCProfile(size_t index) const noexcept override {
    return index < ImageCount() ? codecs::CreateData(header_.icc) : nullptr;
  }

  // Uncompressed rows reduce as they are read (CreateReduced).
  uint64_t PixelsDecoded(size_t, const DecodeRequest& request) const noexcept override {
    const uint32_t factor = ReductionFactor(header_.width, header_.height, request.target_max_side);
    const bool rle = header_.compression == kRLE8 || header_.compression == kRLE4;
    // RLE codes must all be walked even for a thumbnail, so the full pixel count is reported for
    // them.
    if (factor <= 1 || rle) return uint64_t{header_.width} * header_.height;
    // Both sides round up, as a partial block still makes a pixel: width 1001 at factor 4 gives
    // 251.
    return uint64_t{(header_.width + factor - 1) / factor} * ((header_.height + factor - 1) / factor);
  }

 private:
  // The most pixels the stored data can set: whole rows present, or for
  // RLE 255 pixels per two-byte code (skips and the end code set none).
  uint64_t BackedPixels() const noexcept {
    const uint64_t stored = data_->size() > header_.pixel_offset ? data_->size() - header_.pixel_offset : 0;
    // For instance, 100 stored bytes are at most 50 codes and so 12750 pixels.
    if (IsRLE()) return stored / 2 * 255;
    return header_.stride == 0 ? 0 : stored / header_.stride * header_.width;
  }

  bool IsRLE() const noexcept { return header_.compression == kRLE8 || header_.compression == kRLE4; }

  uint32_t OutputRow(uint32_t stored_row) const noexcept {
    // Bottom-up files store the last picture row first: with height 10, stored row 0 goes to
    // output row 9.
    return header_.top_down ? stored_row : header_.height - 1 - stored_row;
  }

  void PutIndexAt(uint8_t* px, uint8_t channels, size_t index) const noexcept {
    // An index beyond the palette leaves the pixel's colour as it was: zero in a cleared row, or
    // what the line already held in DecodeRLE.
    if (index < header_.palette.size()) std::memcpy(px, header_.palette[index].data(), 3);
    if (channels == 4) px[3] = 255;
  }

  // A thumbnail reduced as the rows are read (top to bottom, whatever the
  // stored order, or as the RLE codes give them): the cost is the reduced
  // image and a row.
  CGImageRef CreateReduced(uint32_t factor) const noexcept {
    const uint8_t channels = header_.alpha ? 4 : 3;
    const PixelLayout layout = header_.alpha ? PixelLayout::RGBA8 : PixelLayout::RGB8;
    RowReducer reducer;
    if (IsRLE()) {
      const auto order = header_.top_down ? RowReducer::Order::TopDown : RowReducer::Order::BottomUp;
      if (!reducer.Start(header_.width, header_.height, layout, factor, order)) return nullptr;
      // The row number can be ignored because DecodeRLE emits rows strictly in stored order, which
      // matches the order given to Start.
      if (!DecodeRLE([&](uint32_t, const uint8_t* row) { reducer.Push(row); })) return nullptr;
    } else {
      std::vector<uint8_t> row;
      try {
        row.resize(size_t{header_.width} * channels);
      } catch (const std::bad_alloc&) {
        return nullptr;
      }
      if (!reducer.Start(header_.width, header_.height, layout, factor)) return nullptr;
      for (uint32_t y = 0; y < header_.height; ++y) {
        // The buffer is reused, and DecodeRow writes nothing for a missing row or a bad palette
        // index. Without clearing, pixels of the previous row would show through.
        std::fill(row.begin(), row.end(), 0);
        const uint32_t stored = header_.top_down ? y : header_.height - 1 - y;
        DecodeRow(stored, row.data(), channels);
        reducer.Push(row.data());
        data_->DoneWith(header_.pixel_offset + size_t{stored} * header_.stride, header_.stride);
      }
    }
    PixelBuffer reduced = reducer.Finish();
    codecs::Raster raster;
    raster.width = reduced.width;
    raster.height = reduced.height;
    raster.channels = channels;
    raster.bits = 8;
    raster.pixels = std::move(reduced.data);
    return codecs::CreateImageFromRaster(std::move(raster), header_.icc);
  }

  // Uncompressed and bit-field rows; rows past the end of the data stay empty.
  void DecodeRows(codecs::Raster* raster) const noexcept {
    for (uint32_t stored = 0; stored < header_.height; ++stored) {
      // Offsets grow with the stored row, so once one row is missing all later ones are too. In a
      // bottom-up file that leaves the top of the picture empty.
      if (!DecodeRow(stored, raster->row(OutputRow(stored)), raster->channels)) break;
    }
  }

  // Stored row `stored` into `out` (`channels` per pixel); false when the
  // data ends before it.
  bool DecodeRow(uint32_t stored, uint8_t* out, uint8_t channels) const noexcept {
    const ByteBuffer& data = *data_;
    const auto& ch = header_.channels;
    const uint64_t start = header_.pixel_offset + uint64_t{stored} * header_.stride;
    // The whole stride must be present, so a row cut within its padding is dropped as well.
    if (start + header_.stride > data.size()) return false;
    const uint8_t* src = data.data() + start;
    if (header_.bpp == 24 && channels == 3) {
      // The common case, kept out of the per-pixel switch: BGR to RGB.
      for (uint32_t x = 0; x < header_.width; ++x, src += 3, out += 3) {
        out[0] = src[2];
        out[1] = src[1];
        out[2] = src[0];
      }
      return true;
    }
    for (uint32_t x = 0; x < header_.width; ++x) {
      switch (header_.bpp) {
        case 1: case 4: case 8: {
          const uint32_t bit = x * header_.bpp;
          // The leftmost pixel sits in the highest bits. At 4 bits, x = 3 starts at bit 12: byte
          // 1, shift 8 - 4 - 4 = 0, the low half.
          const unsigned shift = 8 - header_.bpp - (bit % 8);
          PutIndexAt(out + size_t{x} * channels, channels, (src[bit / 8] >> shift) & ((1u << header_.bpp) - 1));
          break;
        }
        case 24: {
          uint8_t* px = out + size_t{x} * channels;
          px[0] = src[x * 3 + 2];
          px[1] = src[x * 3 + 1];
          px[2] = src[x * 3];
          break;
        }
        // Only 16 and 32 bits get here, because ParseHeader refuses other depths. Without a stored
        // mask, Extract uses the default ones.
        default: {
          const uint32_t pixel = header_.bpp == 16 ? U16(src + x * 2) : U32(src + x * 4);
          uint8_t* px = out + size_t{x} * channels;
          for (int c = 0; c < 3; ++c) px[c] = ch[c].Extract(pixel);
          if (channels == 4) px[3] = ch[3].Extract(pixel);
          break;
        }
      }
    }
    return true;
  }

  // RLE8/RLE4: hands every stored row, bottom first, to `emit(stored, row)`
  // once, as the codes finish it; pixels that the codes skip keep colour 0
  // of the palette. False when a row cannot be allocated.
  template <typename Emit>
  bool DecodeRLE(Emit&& emit) const noexcept {
    const uint8_t channels = header_.alpha ? 4 : 3;
    std::vector<uint8_t> blank, line;
    try {
      blank.resize(size_t{header_.width} * channels);
    } catch (const std::bad_alloc&) {
      return false;
    }
    for (uint32_t x = 0; x < header_.width; ++x) PutIndexAt(blank.data() + size_t{x} * channels, channels, 0);
    line = blank;
    const ByteBuffer& data = *data_;
    const bool four = header_.compression == kRLE4;
    size_t pos = header_.pixel_offset;
    uint64_t x = 0, row = 0;  // row counts stored rows, bottom first
    uint32_t emitted = 0;
    // Emits rows up to but not including next_row. The first is the line being drawn, the others
    // were skipped and are blank: a delta from row 2 to row 5 emits 2 as drawn, then 3 and 4
    // blank. The limit at height covers deltas that leave the image.
    auto finish_rows_below = [&](uint64_t next_row) {
      const uint64_t stop = std::min<uint64_t>(next_row, header_.height);
      if (emitted < stop) {
        emit(emitted++, line.data());
        line = blank;
      }
      while (emitted < stop) emit(emitted++, blank.data());
    };
    // Pixels past the right edge are dropped but still advance x, so a run that is too long does
    // not spill into the next row.
    auto put = [&](size_t index) {
      if (x < header_.width && row < header_.height) PutIndexAt(line.data() + x * channels, channels, index);
      ++x;
    };
    while (pos + 2 <= data.size() && row < header_.height) {
      const uint8_t count = data[pos], value = data[pos + 1];
      pos += 2;
      if (count > 0) {  // a run
        // In RLE4 the byte holds two indices used in turn, high half first: count 5 with value
        // 0x12 draws 1, 2, 1, 2, 1.
        for (unsigned i = 0; i < count; ++i) put(four ? ((i % 2) ? value & 0x0F : value >> 4) : value);
        continue;
      }
      if (value == 0) {  // end of line
        x = 0;
        ++row;
        finish_rows_below(row);
      } else if (value == 1) {  // end of bitmap
        break;
      } else if (value == 2) {  // delta
        if (pos + 2 > data.size()) break;
        // A delta moves right and on by whole rows without resetting x, unlike an end of line.
        // With a row step of 0 nothing is emitted and the current line goes on.
        x += data[pos];
        row += data[pos + 1];
        finish_rows_below(row);
        pos += 2;
      } else {  // absolute run of `value` pixels, padded to 16 bits
        const size_t bytes = four ? (value + 1u) / 2 : value;
        // A literal run cut off by the end of the data is not drawn in part; decoding stops and
        // the rows so far are kept.
        if (pos + bytes > data.size()) break;
        for (unsigned i = 0; i < value; ++i) {
          const uint8_t b = data[pos + (four ? i / 2 : i)];
          put(four ? ((i % 2) ? b & 0x0F : b >> 4) : b);
        }
        // Skips the padding too: 5 pixels of RLE4 take 3 bytes, and pos moves on by 4.
        pos += (bytes + 1) & ~size_t{1};
      }
    }
    // Whether the codes ended early, with an end mark or by running out, the current line and all
    // rows left are still emitted, so the receiver gets exactly height rows.
    finish_rows_below(header_.height);
    return true;
  }

  Bytes data_;
  Header header_;
};

// Accepts the same DIB header sizes as ParseHeader; the two lists must change together, or files
// would be recognised and then refused, or never reach the parser.
bool SniffBMP(std::span<const uint8_t> head) noexcept {
  if (head.size() < 2 || head[0] != 'B' || head[1] != 'M') return false;
  if (head.size() < 18) return true;  // too short to tell more
  const uint32_t dib = U32(head.data() + 14);
  return dib == kCoreHeaderSize || (dib >= 16 && dib <= 64) || dib == 108 || dib == kV5HeaderSize;
}

std::unique_ptr<Decoder> OpenBMP(Bytes data, bool final) noexcept {
  return codecs::OpenWithHeader<BmpDecoder>(std::move(data), final, &ParseHeader);
}

}  // namespace

// The 18 is the 14-byte file header plus the 4-byte DIB size, the furthest that SniffBMP reads.
const DecoderDescriptor kBMPDecoder = {&kBMPFormat, SniffBMP, 18, OpenBMP};

}  // namespace zekio
