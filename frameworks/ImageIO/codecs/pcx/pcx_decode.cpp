// PCX reading: run-length (and the rare uncompressed) images of 1 bit in 1
// to 4 planes (mono and 16-colour EGA), 2 and 4 bits in one plane (header
// palette), 8 bits in one plane (the 256-colour palette at the end, or grey
// without one), 3 planes (RGB) and 4 planes (RGBA). The format has a
// one-byte signature, so its header must make sense and it is tried late.
#include "codecs/pcx/pcx_format.h"

#include "codecs/shared/decode_support.h"
#include "codecs/shared/single_image_decoder.h"
#include "keys/keys_internal.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace zekio {
namespace {

using codecs::SetBool;
using codecs::SetInt32;

constexpr size_t kHeaderSize = 128;
constexpr size_t kPaletteSize = 769;  // 0x0C and 256 RGB entries

// Multi-byte fields are little-endian: the bytes 0x80 0x02 give 640.
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// The default status is InvalidData, so ParseHeader can return early on a bad header without
// setting anything. `parsed` turns true only once the layout, size and palette are settled.
struct Header {
  Status status = Status::InvalidData;
  bool parsed = false;
  bool rle = true;
  uint32_t bits = 8, planes = 1, bytes_per_line = 0;
  uint32_t width = 0, height = 0;
  uint16_t dpi_x = 0, dpi_y = 0;
  std::vector<std::array<uint8_t, 3>> palette;  // empty: grey or direct colour
  size_t data_end = 0;                          // before the end palette, when there is one
};

// Reads as far as byte 67 without a length check. Both callers make sure of kHeaderSize bytes
// first.
bool HeaderMakesSense(const uint8_t* d) {
  const uint8_t version = d[1], encoding = d[2], bits = d[3], planes = d[65];
  if (d[0] != 0x0A || (version != 0 && version != 2 && version != 3 && version != 4 && version != 5)) return false;
  if (encoding > 1) return false;
  const bool layout = (bits == 1 && planes >= 1 && planes <= 4) || ((bits == 2 || bits == 4) && planes == 1) ||
                      (bits == 8 && (planes == 1 || planes == 3 || planes == 4));
  if (!layout) return false;
  const uint16_t xmin = U16(d + 4), ymin = U16(d + 6), xmax = U16(d + 8), ymax = U16(d + 10);
  if (xmax < xmin || ymax < ymin) return false;
  const uint32_t width = uint32_t{xmax} - xmin + 1;
  const uint32_t bytes_per_line = U16(d + 66);
  // The field counts the bytes of one plane's line. Ten pixels of 1 bit need (10 + 7) / 8 = 2
  // bytes. PutLine relies on this to index any x below the width without leaving the line.
  return bytes_per_line >= (uint64_t{width} * bits + 7) / 8;
}

// Settles the layout and palette, then walks the data once without storing pixels to learn whether
// every line is there.
Header ParseHeader(const ByteBuffer& data, bool final, const Limits& limits) {
  Header h;
  if (data.size() < kHeaderSize) {
    h.status = final ? Status::UnexpectedEOF : Status::ReadingHeader;
    return h;
  }
  const uint8_t* d = data.data();
  if (!HeaderMakesSense(d)) return h;
  h.rle = d[2] == 1;
  h.bits = d[3];
  h.planes = d[65];
  h.bytes_per_line = U16(d + 66);
  h.width = uint32_t{U16(d + 8)} - U16(d + 4) + 1;
  h.height = uint32_t{U16(d + 10)} - U16(d + 6) + 1;
  h.dpi_x = U16(d + 12);
  h.dpi_y = U16(d + 14);
  if (!codecs::HeaderSizeReadable(h.width, h.height, limits)) return h;
  h.data_end = data.size();
  if (h.bits == 8 && h.planes == 1) {
    // Version 5 keeps its palette in the last 769 bytes; without one the
    // bytes are grey levels.
    if (data.size() >= kHeaderSize + kPaletteSize && d[data.size() - kPaletteSize] == 0x0C) {
      // The palette starts one byte after the 0x0C marker. Moving data_end before it keeps palette
      // bytes from being decoded as pixels.
      const uint8_t* p = d + data.size() - kPaletteSize + 1;
      for (int i = 0; i < 256; ++i) h.palette.push_back({p[i * 3], p[i * 3 + 1], p[i * 3 + 2]});
      h.data_end = data.size() - kPaletteSize;
    }
  } else if (h.planes * h.bits <= 4) {
    // These layouts give indexes of at most 4 bits, so 16 entries cover each possible value.
    const uint8_t* p = d + 16;  // the header's 16-colour palette
    for (int i = 0; i < 16; ++i) h.palette.push_back({p[i * 3], p[i * 3 + 1], p[i * 3 + 2]});
    if (h.bits == 1 && h.planes == 1) h.palette = {{0, 0, 0}, {255, 255, 255}};  // mono: black and white
  }
  h.parsed = true;
  // Complete when the data decodes every line.
  const uint64_t line = uint64_t{h.bytes_per_line} * h.planes;
  // Counts line bytes by the same run rules as Decode: the pair 0xC5 0x07 adds 5, a plain 0x07
  // adds 1. A change to one loop must be made in the other, or the status will disagree with the
  // picture.
  uint64_t produced = 0;
  const uint64_t wanted = line * h.height;
  if (h.rle) {
    size_t pos = kHeaderSize;
    while (produced < wanted && pos < h.data_end) {
      const uint8_t b = d[pos++];
      if (b >= 0xC0) {
        if (pos >= h.data_end) break;
        ++pos;
        produced += b & 0x3F;
      } else {
        ++produced;
      }
    }
  } else {
    // Cannot wrap, because data_end is never below kHeaderSize: the end palette is split off only
    // when the header fits before it.
    produced = h.data_end - kHeaderSize;
  }
  const bool complete = produced >= wanted;
  // Short data is still Incomplete while more may come, and becomes UnexpectedEOF once the data is
  // final.
  h.status = complete ? Status::Complete : final ? Status::UnexpectedEOF : Status::Incomplete;
  return h;
}

class PcxDecoder final : public codecs::SingleImageDecoder<Header> {
 public:
  using SingleImageDecoder::SingleImageDecoder;

  void AddImageProperties(size_t index, CFMutableDictionaryRef props) const noexcept override {
    if (index >= ImageCount()) return;
    SetInt32(props, k::kCGImagePropertyPixelWidth, static_cast<int32_t>(h_.width));
    SetInt32(props, k::kCGImagePropertyPixelHeight, static_cast<int32_t>(h_.height));
    // Always 8, even for 1, 2 or 4-bit files, because CreateImage expands palette indexes into
    // 8-bit samples.
    SetInt32(props, k::kCGImagePropertyDepth, 8);
    const bool grey = h_.planes == 1 && h_.bits == 8 && h_.palette.empty();
    CFDictionarySetValue(props, k::kCGImagePropertyColorModel,
                         grey ? k::kCGImagePropertyColorModelGray : k::kCGImagePropertyColorModelRGB);
    if (h_.planes == 4 && h_.bits == 8) SetBool(props, k::kCGImagePropertyHasAlpha, true);
    if (!h_.palette.empty()) SetBool(props, k::kCGImagePropertyIsIndexed, true);
    if (h_.dpi_x > 0 && h_.dpi_y > 0) {
      SetInt32(props, k::kCGImagePropertyDPIWidth, h_.dpi_x);
      SetInt32(props, k::kCGImagePropertyDPIHeight, h_.dpi_y);
    }
  }

  CGImageRef CreateImage(size_t index, const DecodeRequest&) const noexcept override {
    if (index >= ImageCount()) return nullptr;
    try {
      // Each run byte pair makes at most 63 bytes, each byte up to 8 pixels.
      const uint64_t stored = h_.data_end - kHeaderSize;
      // With several 1-bit planes, a byte holds only a share of each pixel. The + 1 makes up for
      // the integer division: 3 planes give 8 / 3 + 1 = 3.
      const uint64_t per_byte = h_.bits == 1 ? 8 / h_.planes + 1 : 8 / h_.bits;
      // Estimates how many pixels the stored bytes can back. For 1000 run-length bytes of 8-bit
      // RGB that is 500 pairs, 31500 line bytes and, over 3 planes, 10500 pixels.
      const uint64_t backed = (h_.rle ? stored / 2 * 63 : stored) * per_byte / (h_.bits == 8 ? h_.planes : 1);
      if (codecs::TooLargeForItsData(uint64_t{h_.width} * h_.height, backed)) return nullptr;
      const bool grey = h_.planes == 1 && h_.bits == 8 && h_.palette.empty();
      const uint8_t channels = grey ? 1 : (h_.planes == 4 && h_.bits == 8) ? 4 : 3;
      codecs::Raster raster;
      if (!raster.Allocate(h_.width, h_.height, channels, 8)) return nullptr;
      Decode(&raster);
      return codecs::CreateImageFromRaster(std::move(raster));
    } catch (...) {
      return nullptr;
    }
  }

 private:
  // Decoded line bytes, run after run; the runs may cross lines. Lines the
  // data does not reach stay black.
  void Decode(codecs::Raster* r) const {
    const uint8_t* d = data_->data();
    const size_t line_bytes = size_t{h_.bytes_per_line} * h_.planes;
    std::vector<uint8_t> line(line_bytes);
    size_t pos = kHeaderSize;
    // The run state lives outside the line loop, so what is left of a run at a line's end starts
    // the next line.
    uint8_t run_value = 0;
    uint32_t run_left = 0;
    for (uint32_t y = 0; y < h_.height; ++y) {
      size_t filled = 0;
      while (filled < line_bytes) {
        if (run_left > 0) {
          line[filled++] = run_value;
          --run_left;
          continue;
        }
        // Running out inside a line returns before PutLine, so a partly filled line is not drawn.
        if (pos >= h_.data_end) return;
        const uint8_t b = d[pos++];
        if (h_.rle && b >= 0xC0) {
          if (pos >= h_.data_end) return;
          run_value = d[pos++];
          // The low six bits are the count: 0xC3 0x10 gives three bytes of 0x10. A count of zero
          // uses up both bytes and writes nothing.
          run_left = b & 0x3F;
        } else {
          line[filled++] = b;
        }
      }
      PutLine(r, y, line.data());
    }
  }

  void PutLine(codecs::Raster* r, uint32_t y, const uint8_t* line) const noexcept {
    uint8_t* out = r->row(y);
    const size_t bpl = h_.bytes_per_line;
    for (uint32_t x = 0; x < h_.width; ++x) {
      if (h_.bits == 8) {
        if (r->channels == 1) {
          out[x] = line[x];
        } else if (!h_.palette.empty()) {
          // An 8-bit palette has 256 entries, so each byte value is a valid index.
          std::memcpy(out + x * 3, h_.palette[line[x]].data(), 3);
        } else {
          // A line holds its planes one after another. With 10 bytes per plane, the second sample
          // of pixel 2 is at line[12].
          for (uint32_t p = 0; p < h_.planes; ++p) out[x * r->channels + p] = line[p * bpl + x];
        }
        continue;
      }
      // Packed or planar indexes into the header's palette.
      uint32_t index = 0;
      if (h_.planes == 1) {
        const uint32_t bit = x * h_.bits;
        // The leftmost pixel sits in the high bits. At 2 bits, pixel 5 starts at bit 10: byte 1,
        // shifted right by 8 - 2 - 2 = 4.
        index = (line[bit / 8] >> (8 - h_.bits - bit % 8)) & ((1u << h_.bits) - 1);
      } else {
        // Plane p supplies bit p of the index. Pixel 9 reads byte 1 of each plane, shifted right
        // by 6.
        for (uint32_t p = 0; p < h_.planes; ++p) index |= ((line[p * bpl + x / 8] >> (7 - x % 8)) & 1u) << p;
      }
      // ParseHeader fills the palette for each layout that gets here, so size() - 1 does not wrap.
      std::memcpy(out + x * 3, h_.palette[std::min<size_t>(index, h_.palette.size() - 1)].data(), 3);
    }
  }
};

// Needs the whole header, since a single signature byte would match far too much.
bool SniffPCX(std::span<const uint8_t> head) noexcept {
  return head.size() >= kHeaderSize && HeaderMakesSense(head.data());
}

std::unique_ptr<Decoder> OpenPCX(Bytes data, bool final) noexcept {
  return codecs::OpenWithHeader<PcxDecoder>(std::move(data), final, &ParseHeader);
}

}  // namespace

const DecoderDescriptor kPCXDecoder = {&kPCXFormat, SniffPCX, kHeaderSize, OpenPCX};

}  // namespace zekio
