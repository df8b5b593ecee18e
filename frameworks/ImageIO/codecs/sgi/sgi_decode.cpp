// SGI reading: verbatim and run-length images, 8 or 16 bits per channel,
// 1 to 4 channels (grey, grey+alpha, RGB, RGBA; further channels ignored),
// rows stored bottom first, one plane per channel. 16-bit images stay
// 16-bit where 16-bit samples are asked for, as PNG and TIFF do.
#include "codecs/sgi/sgi_format.h"

#include "codecs/shared/decode_support.h"
#include "codecs/shared/single_image_decoder.h"
#include "keys/keys_internal.h"

#include <algorithm>
#include <cstring>

namespace zekio {
namespace {

using codecs::SetBool;
using codecs::SetInt32;

constexpr size_t kHeaderSize = 512;
constexpr uint16_t kMagic = 474;

// Numbers in the file are big-endian; these two give host values whatever the machine's order.
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
uint32_t U32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// `parsed` says the fields below were read and checked; `status` says how the data stands. A file
// cut off in its pixels has parsed true with a status other than Complete.
struct Header {
  Status status = Status::InvalidData;
  bool parsed = false;
  bool rle = false;
  uint32_t bpc = 1;  // bytes per channel sample
  uint32_t width = 0, height = 0, planes = 1;
  uint32_t channels = 1;  // the ones we decode: at most 4
  std::string name;
};

Header ParseHeader(const ByteBuffer& data, bool final, const Limits& limits) {
  Header h;
  // Too few bytes is an error once the data is final, and otherwise a reason to wait for more.
  const Status short_header = final ? Status::UnexpectedEOF : Status::ReadingHeader;
  if (data.size() < kHeaderSize) {
    // Two bytes are enough to reject a wrong magic, without waiting for the other 510.
    h.status = data.size() >= 2 && U16(data.data()) != kMagic ? Status::InvalidData : short_header;
    return h;
  }
  const uint8_t* d = data.data();
  if (U16(d) != kMagic || d[2] > 1 || (d[3] != 1 && d[3] != 2)) return h;
  h.rle = d[2] == 1;
  h.bpc = d[3];
  const uint16_t dimension = U16(d + 4);
  const uint32_t xsize = U16(d + 6), ysize = U16(d + 8), zsize = U16(d + 10);
  if (dimension < 1 || dimension > 3 || U32(d + 104) != 0) return h;  // colour maps other than "normal" are obsolete
  h.width = xsize;
  h.height = dimension == 1 ? 1 : ysize;
  h.planes = dimension == 3 ? zsize : 1;
  if (h.width == 0 || h.height == 0 || h.planes == 0 || !codecs::HeaderSizeReadable(h.width, h.height, limits)) return h;
  // `planes` keeps the stored count, since it sets the size of the row tables and of the verbatim
  // data; `channels` limits what is decoded. Five planes give four channels.
  h.channels = std::min<uint32_t>(h.planes, 4);
  const char* name = reinterpret_cast<const char*>(d + 24);
  // The name field is 80 bytes and may fill them with no NUL, hence the bounded length.
  h.name.assign(name, strnlen(name, 80));

  bool complete;
  if (h.rle) {
    // Offset and length tables, one entry per row of each plane.
    const uint64_t table = uint64_t{h.height} * h.planes * 4;
    // Both tables must be present before the loop below reads them. For 2 rows and 3 planes each
    // takes 24 bytes, so the lengths start at 512 + 24 = 536.
    if (kHeaderSize + 2 * table > data.size()) {
      h.status = final ? Status::UnexpectedEOF : Status::ReadingHeader;
      return h;
    }
    // Rows may lie anywhere in the file and in any order, so the data is complete when the
    // farthest end among the decoded rows is present. The sums are 64-bit because two 32-bit
    // values can overflow.
    uint64_t end = 0;
    for (uint64_t i = 0; i < uint64_t{h.height} * h.channels; ++i) {
      end = std::max<uint64_t>(end, uint64_t{U32(d + kHeaderSize + i * 4)} + U32(d + kHeaderSize + table + i * 4));
    }
    complete = end <= data.size();
  } else {
    // Ignored planes count here too. A 100 x 50 image of 3 planes at 8 bits needs 512 + 15000
    // bytes.
    complete = kHeaderSize + uint64_t{h.width} * h.height * h.planes * h.bpc <= data.size();
  }
  h.parsed = true;
  h.status = complete ? Status::Complete : final ? Status::UnexpectedEOF : Status::Incomplete;
  return h;
}

class SgiDecoder final : public codecs::SingleImageDecoder<Header> {
 public:
  using SingleImageDecoder::SingleImageDecoder;

  void AddImageProperties(size_t index, CFMutableDictionaryRef props) const noexcept override {
    if (index >= ImageCount()) return;
    SetInt32(props, k::kCGImagePropertyPixelWidth, static_cast<int32_t>(h_.width));
    SetInt32(props, k::kCGImagePropertyPixelHeight, static_cast<int32_t>(h_.height));
    SetInt32(props, k::kCGImagePropertyDepth, static_cast<int32_t>(h_.bpc * 8));
    CFDictionarySetValue(props, k::kCGImagePropertyColorModel,
                         h_.channels <= 2 ? k::kCGImagePropertyColorModelGray : k::kCGImagePropertyColorModelRGB);
    if (h_.channels == 2 || h_.channels == 4) SetBool(props, k::kCGImagePropertyHasAlpha, true);
  }

  CGImageRef CreateImage(size_t index, const DecodeRequest& request) const noexcept override {
    if (index >= ImageCount()) return nullptr;
    try {
      // Checked before the raster is allocated, so a tiny file that declares a huge image costs no
      // memory.
      if (codecs::TooLargeForItsData(uint64_t{h_.width} * h_.height, BackedPixels())) return nullptr;
      const bool wide = h_.bpc == 2 && (request.sixteen_bit || request.allow_float);
      codecs::Raster raster;
      if (!raster.Allocate(h_.width, h_.height, static_cast<uint8_t>(h_.channels), wide ? 16 : 8)) return nullptr;
      // One row of one channel, reused for each row and wide enough for both sample sizes.
      std::vector<uint16_t> row(h_.width);
      for (uint32_t c = 0; c < h_.channels; ++c) {
        for (uint32_t y = 0; y < h_.height; ++y) {
          if (!ReadRow(c, y, row.data())) continue;  // rows the data lacks stay zero
          uint8_t* out = raster.row(h_.height - 1 - y);  // stored bottom first
          for (uint32_t x = 0; x < h_.width; ++x) {
            const uint16_t v = row[x];
            if (wide) {
              // ReadRow has already made the sample host-endian, and the raster keeps it that way.
              // memcpy is used because the row is addressed as bytes.
              std::memcpy(out + (size_t{x} * h_.channels + c) * 2, &v, 2);
            } else {
              // 16-bit samples are reduced to their high byte: 0xABCD becomes 0xAB.
              out[size_t{x} * h_.channels + c] = static_cast<uint8_t>(h_.bpc == 2 ? v >> 8 : v);
            }
          }
        }
      }
      return codecs::CreateImageFromRaster(std::move(raster));
    } catch (...) {
      return nullptr;
    }
  }

 private:
  // Verbatim: the bytes present. Run-length: at most 127 pixels per
  // two-sample packet.
  uint64_t BackedPixels() const noexcept {
    // The minimum keeps the subtraction from going below zero on data shorter than a header.
    const uint64_t stored = data_->size() - std::min<uint64_t>(data_->size(), kHeaderSize);
    const uint64_t per_pixel = uint64_t{h_.planes} * h_.bpc;
    // For 1000 stored bytes, 3 planes and 8 bits: verbatim backs 1000 / 3 = 333 pixels, run-length
    // 500 packets * 127 / 3 = 21166.
    return h_.rle ? stored / (2 * h_.bpc) * 127 / h_.planes : stored / per_pixel;
  }

  uint32_t Sample(const uint8_t* p) const noexcept { return h_.bpc == 2 ? U16(p) : p[0]; }

  // Row `y` (stored order) of plane `c`; false where the data does not hold it.
  bool ReadRow(uint32_t c, uint32_t y, uint16_t* out) const noexcept {
    const uint8_t* d = data_->data();
    const size_t n = data_->size();
    if (!h_.rle) {
      // Planes follow one another whole. With 10 x 5 pixels at 8 bits, row 2 of plane 1 starts at
      // 512 + (5 + 2) * 10 = 582.
      const uint64_t at = kHeaderSize + (uint64_t{c} * h_.height + y) * h_.width * h_.bpc;
      if (at + uint64_t{h_.width} * h_.bpc > n) return false;
      for (uint32_t x = 0; x < h_.width; ++x) out[x] = static_cast<uint16_t>(Sample(d + at + x * h_.bpc));
      return true;
    }
    const uint64_t table = uint64_t{h_.height} * h_.planes * 4;
    const uint64_t entry = uint64_t{c} * h_.height + y;
    // The table entries are read unchecked here: this relies on ParseHeader having found both
    // tables within the data. The row's own end is clamped to the data on the next line.
    uint64_t pos = U32(d + kHeaderSize + entry * 4);
    const uint64_t end = std::min<uint64_t>(pos + U32(d + kHeaderSize + table + entry * 4), n);
    uint32_t x = 0;
    // The caller reuses the buffer, so without this a row that ends early would show the previous
    // row's samples on its right.
    std::fill(out, out + h_.width, 0);
    while (pos + h_.bpc <= end && x < h_.width) {
      const uint32_t packet = Sample(d + pos);
      pos += h_.bpc;
      // The low 7 bits are the count, and 0 ends the row. In 16-bit files the packet is itself a
      // 16-bit sample. 0x83 copies the next three samples; 0x03 repeats the next one three times.
      const uint32_t count = packet & 0x7F;
      if (count == 0) break;
      if (packet & 0x80) {  // literal samples
        for (uint32_t i = 0; i < count && x < h_.width && pos + h_.bpc <= end; ++i, pos += h_.bpc)
          out[x++] = static_cast<uint16_t>(Sample(d + pos));
      } else {  // one sample repeated
        if (pos + h_.bpc > end) break;
        const uint16_t v = static_cast<uint16_t>(Sample(d + pos));
        pos += h_.bpc;
        for (uint32_t i = 0; i < count && x < h_.width; ++i) out[x++] = v;
      }
    }
    // A row cut short still counts as read, with zeros after its last sample.
    return true;
  }
};

// With 2 or 3 bytes the magic alone decides; from 4 on, the compression and sample size must also
// be ones that ParseHeader accepts.
bool SniffSGI(std::span<const uint8_t> head) noexcept {
  if (head.size() < 4) return head.size() >= 2 && U16(head.data()) == kMagic;
  return U16(head.data()) == kMagic && head[2] <= 1 && (head[3] == 1 || head[3] == 2);
}

std::unique_ptr<Decoder> OpenSGI(Bytes data, bool final) noexcept {
  return codecs::OpenWithHeader<SgiDecoder>(std::move(data), final, &ParseHeader);
}

}  // namespace

const DecoderDescriptor kSGIDecoder = {&kSGIFormat, SniffSGI, 4, OpenSGI};

}  // namespace zekio
