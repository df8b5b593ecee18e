// Icon and cursor reading: every directory entry is an image, in stored
// order. An entry is a PNG (read by the PNG reader over the entry's bytes)
// or a headerless BMP whose height counts both the colour rows and the
// 1-bit AND mask after them; the mask gives the alpha of entries below 32
// bits. A cursor's hot spot is reported as HotSpotX/HotSpotY.
#include "codecs/ico/ico_format.h"

#include "codecs/png/png_decode.h"
#include "codecs/png/png_format.h"
#include "codecs/shared/decode_support.h"
#include "codecs/shared/sub_buffer.h"
#include "keys/keys_internal.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace zekio {
namespace {

using codecs::SetBool;
using codecs::SetInt32;
using codecs::SubBuffer;

constexpr size_t kDirectoryHeader = 6;
constexpr size_t kEntrySize = 16;
constexpr uint32_t kInfoHeaderSize = 40;
constexpr uint8_t kPNGSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
enum Kind : uint16_t { kIcon = 1, kCursor = 2 };

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
// The widening to uint32_t comes before the shifts because a byte of 128 or more shifted left by
// 24 would not fit in a signed int.
uint32_t U32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

// What ParseDirectory learns about one image. Width stays 0 until a header has been understood,
// and IcoDecoder relies on that to skip entries it cannot describe or draw.
struct Entry {
  Status status = Status::InvalidData;
  uint32_t offset = 0, size = 0;
  uint16_t hot_x = 0, hot_y = 0;
  bool png = false;
  uint32_t width = 0, height = 0;
  uint8_t depth = 8;
  bool alpha = true;
  // BMP entries
  uint16_t bpp = 0;
  size_t pixel_offset = 0;  // from the entry's start
  std::vector<std::array<uint8_t, 3>> palette;  // R, G, B
};

// The BMP header of an entry: 1, 4, 8, 24 or 32 bits, uncompressed.
bool ParseBMP(const uint8_t* p, size_t n, const Limits& limits, Entry* e) {
  if (n < kInfoHeaderSize) return false;
  const uint32_t header = U32(p);
  // The header may be longer than 40 bytes; the palette starts after its stated length, so that
  // length has to lie within the entry.
  if (header < kInfoHeaderSize || header > n) return false;
  const int32_t width = static_cast<int32_t>(U32(p + 4));
  const int32_t doubled = static_cast<int32_t>(U32(p + 8));
  e->bpp = U16(p + 14);
  const uint32_t compression = U32(p + 16);
  const uint32_t colors_used = U32(p + 32);
  // Both sides are read as signed, so a negative height (rows stored top-down) is refused here. A
  // doubled height of 64 gives 32 image rows, and 1 would give none.
  if (width <= 0 || doubled <= 1 || compression != 0) return false;
  if (e->bpp != 1 && e->bpp != 4 && e->bpp != 8 && e->bpp != 24 && e->bpp != 32) return false;
  // Set only after bpp has passed its check, so a BMP entry with a nonzero width also has a
  // nonzero bpp, by which DecodeBMP divides.
  e->width = static_cast<uint32_t>(width);
  e->height = static_cast<uint32_t>(doubled) / 2;
  if (!codecs::SizeAllowed(e->width, e->height, limits)) return false;
  size_t entries = 0;
  if (e->bpp <= 8) {
    // A count of 0 means the full palette: 16 colours at 4 bits, 256 at 8. A count above that is
    // refused, which also bounds the palette loop.
    entries = colors_used ? colors_used : (size_t{1} << e->bpp);
    if (entries > (size_t{1} << e->bpp)) return false;
  }
  if (header + entries * 4 > n) return false;
  for (size_t i = 0; i < entries; ++i) {
    const uint8_t* c = p + header + i * 4;
    // Palette entries are stored as blue, green, red and an unused byte; they are swapped here so
    // that DecodeBMP can copy three bytes straight into a pixel.
    e->palette.push_back({c[2], c[1], c[0]});
  }
  e->pixel_offset = header + entries * 4;
  // True even at 1 to 24 bits, since the AND mask can make pixels of those entries transparent.
  e->alpha = true;
  return true;
}

struct Directory {
  Status status = Status::InvalidData;
  uint16_t kind = 0;
  std::vector<Entry> entries;
};

// Reads the whole directory and each entry's header, but no pixels. While more data may come,
// running short is reported as a loading state; with final set it is UnexpectedEOF. A malformed
// header returns with the default InvalidData and no entries.
Directory ParseDirectory(const ByteBuffer& data, bool final, const Limits& limits) {
  Directory dir;
  const Status short_data = final ? Status::UnexpectedEOF : Status::ReadingHeader;
  const uint8_t* d = data.data();
  if (data.size() < kDirectoryHeader) {
    dir.status = short_data;
    return dir;
  }
  dir.kind = U16(d + 2);
  const uint16_t count = U16(d + 4);
  if (U16(d) != 0 || (dir.kind != kIcon && dir.kind != kCursor) || count == 0) return dir;
  // The full table must be present before any entry is read: 3 entries need 6 + 3 * 16 = 54 bytes.
  if (data.size() < kDirectoryHeader + size_t{count} * kEntrySize) {
    dir.status = short_data;
    return dir;
  }
  dir.status = Status::Complete;
  for (uint16_t i = 0; i < count; ++i) {
    const uint8_t* r = d + kDirectoryHeader + size_t{i} * kEntrySize;
    Entry e;
    // In an icon these two fields hold planes and bit depth instead, so AddImageProperties reports
    // them for cursors only. The record's own width and height bytes are not read; the size comes
    // from the image's header.
    e.hot_x = U16(r + 4), e.hot_y = U16(r + 6);
    e.size = U32(r + 8), e.offset = U32(r + 12);
    // Summed in 64 bits, because offset and size can each come close to 4 GiB and a 32-bit sum
    // would wrap to a small value.
    const uint64_t end = uint64_t{e.offset} + e.size;
    const uint8_t* p = d + std::min<size_t>(e.offset, data.size());
    // The part of the entry that has arrived, 0 when it starts at or past the end of the data. The
    // parsers below see only these bytes.
    const size_t have = e.offset < data.size() ? std::min<uint64_t>(e.size, data.size() - e.offset) : 0;
    if (have >= sizeof kPNGSignature && std::memcmp(p, kPNGSignature, sizeof kPNGSignature) == 0) {
      const png::Info info = png::ReadInfo({p, have});
      if (info.state != png::Info::State::Invalid && info.width != 0) {
        e.png = true;
        e.width = info.width, e.height = info.height;
        e.depth = info.bit_depth > 8 ? 16 : 8;
        // Bit 4 of a PNG colour type marks an alpha channel; a tRNS chunk adds transparency to the
        // types without one.
        e.alpha = (info.color_type & 4) != 0 || info.has_trns;
        e.status = Status::Complete;
      }
    } else if (ParseBMP(p, have, limits, &e)) {
      e.status = Status::Complete;
    }
    // The header was readable but the entry runs past the data, so its size is already known while
    // its pixels are still partly missing.
    if (e.status == Status::Complete && end > data.size()) e.status = final ? Status::UnexpectedEOF : Status::Incomplete;
    // An unreadable header may just be cut off, so it counts as invalid only once all the entry's
    // bytes are there or the data is final.
    if (e.status == Status::InvalidData && end > data.size() && !final) e.status = Status::ReadingHeader;
    // The first entry that is not complete sets the status of the whole container; later ones do
    // not replace it.
    if (e.status != Status::Complete && dir.status == Status::Complete) dir.status = e.status;
    dir.entries.push_back(std::move(e));
  }
  return dir;
}

class IcoDecoder final : public Decoder {
 public:
  IcoDecoder(Bytes data, Directory dir) : data_(std::move(data)), dir_(std::move(dir)) {}

  Status ContainerStatus() const noexcept override { return dir_.status; }
  Status ImageStatus(size_t index) const noexcept override {
    return index < ImageCount() ? dir_.entries[index].status : Status::InvalidData;
  }
  size_t ImageCount() const noexcept override { return dir_.entries.size(); }
  void AddContainerProperties(CFMutableDictionaryRef) const noexcept override {}

  void AddImageProperties(size_t index, CFMutableDictionaryRef props) const noexcept override {
    if (index >= ImageCount()) return;
    const Entry& e = dir_.entries[index];
    if (e.width == 0) return;
    SetInt32(props, k::kCGImagePropertyPixelWidth, static_cast<int32_t>(e.width));
    SetInt32(props, k::kCGImagePropertyPixelHeight, static_cast<int32_t>(e.height));
    SetInt32(props, k::kCGImagePropertyDepth, e.depth);
    CFDictionarySetValue(props, k::kCGImagePropertyColorModel, k::kCGImagePropertyColorModelRGB);
    if (e.alpha) SetBool(props, k::kCGImagePropertyHasAlpha, true);
    // PNG entries leave bpp at 0, so without the png test they would be reported as indexed.
    if (!e.png && e.bpp <= 8) SetBool(props, k::kCGImagePropertyIsIndexed, true);
    if (dir_.kind == kCursor) {
      SetInt32(props, CFSTR("HotSpotX"), e.hot_x);
      SetInt32(props, CFSTR("HotSpotY"), e.hot_y);
    }
  }

  CGImageRef CreateImage(size_t index, const DecodeRequest& request) const noexcept override {
    if (index >= ImageCount()) return nullptr;
    const Entry& e = dir_.entries[index];
    // The offset test also keeps the subtraction on the next line from wrapping below zero.
    if (e.width == 0 || e.offset >= data_->size()) return nullptr;
    const size_t have = std::min<uint64_t>(e.size, data_->size() - e.offset);
    try {
      if (e.png) {
        auto entry = std::make_shared<SubBuffer>(data_, e.offset, have);
        // Opened as final even while the file is loading, so the PNG reader treats the bytes
        // present as all there are.
        auto png = kPNGDecoder.open(std::move(entry), true);
        return png ? png->CreateImage(0, request) : nullptr;
      }
      return DecodeBMP(e, data_->data() + e.offset, have);
    } catch (...) {
      return nullptr;
    }
  }

 private:
  // Rows bottom-up: colour rows, then the AND mask (1: transparent). A mask
  // the data does not reach leaves pixels opaque; missing colour rows stay
  // transparent black.
  static CGImageRef DecodeBMP(const Entry& e, const uint8_t* p, size_t n) {
    const uint64_t pixels = uint64_t{e.width} * e.height;
    const uint64_t stored = n > e.pixel_offset ? n - e.pixel_offset : 0;
    // The second argument is how many pixels the stored bytes could hold: 1000 bytes at 24 bits
    // make 333.
    if (codecs::TooLargeForItsData(pixels, stored * 8 / e.bpp)) return nullptr;
    // Rows are padded to 4 bytes: 17 pixels at 4 bits are 68 bits, so 12 bytes, and their mask row
    // takes 4.
    const size_t stride = (size_t{e.width} * e.bpp + 31) / 32 * 4;
    const size_t mask_stride = (size_t{e.width} + 31) / 32 * 4;
    const size_t colour_bytes = stride * e.height;
    codecs::Raster raster;
    if (!raster.Allocate(e.width, e.height, 4, 8)) return nullptr;
    bool any_alpha = false;
    for (uint32_t y = 0; y < e.height; ++y) {
      const size_t at = e.pixel_offset + size_t{e.height - 1 - y} * stride;
      if (at + stride > n) continue;
      const uint8_t* s = p + at;
      uint8_t* px = raster.row(y);
      for (uint32_t x = 0; x < e.width; ++x, px += 4) {
        if (e.bpp == 32 || e.bpp == 24) {
          const uint8_t* c = s + size_t{x} * (e.bpp / 8);
          px[0] = c[2], px[1] = c[1], px[2] = c[0];
          px[3] = e.bpp == 32 ? c[3] : 255;
          any_alpha = any_alpha || (e.bpp == 32 && c[3] != 0);
          continue;
        }
        const size_t bit = size_t{x} * e.bpp;
        // Pixels are packed from the high bits down. At 4 bits, x = 2 starts at bit 8 and takes
        // the upper half of byte 1 (shift 4); x = 3 takes the lower half (shift 0).
        const unsigned index = (s[bit / 8] >> (8 - e.bpp - bit % 8)) & ((1u << e.bpp) - 1);
        if (index < e.palette.size()) std::memcpy(px, e.palette[index].data(), 3);
        px[3] = 255;
      }
    }
    // A 32-bit entry with an alpha channel ignores its mask; one whose alpha
    // is all zero is an old entry that relies on the mask.
    if (e.bpp != 32 || !any_alpha) {
      for (uint32_t y = 0; y < e.height; ++y) {
        const size_t at = e.pixel_offset + colour_bytes + size_t{e.height - 1 - y} * mask_stride;
        if (at + mask_stride > n) {
          // Here every alpha value read was 0, so without a mask the image would be invisible.
          // Shallower rows already got 255 in the colour loop.
          if (e.bpp == 32) {
            for (uint32_t x = 0; x < e.width; ++x) raster.row(y)[size_t{x} * 4 + 3] = 255;
          }
          continue;
        }
        uint8_t* px = raster.row(y);
        // The leftmost pixel is the top bit: x = 10 reads byte 1, shifted right by 5.
        for (uint32_t x = 0; x < e.width; ++x) px[size_t{x} * 4 + 3] = (p[at + x / 8] >> (7 - x % 8)) & 1 ? 0 : 255;
      }
    }
    return codecs::CreateImageFromRaster(std::move(raster));
  }

  Bytes data_;
  Directory dir_;
};

// Icons and cursors differ only in the kind field, so both sniffers share this test.
bool Sniff(std::span<const uint8_t> head, uint16_t kind) noexcept {
  return head.size() >= kDirectoryHeader && U16(head.data()) == 0 && U16(head.data() + 2) == kind &&
         U16(head.data() + 4) != 0;
}
bool SniffICO(std::span<const uint8_t> head) noexcept { return Sniff(head, kIcon); }
bool SniffCUR(std::span<const uint8_t> head) noexcept { return Sniff(head, kCursor); }

std::unique_ptr<Decoder> Open(Bytes data, bool final, uint16_t kind) noexcept {
  if (!data) return nullptr;
  try {
    Directory dir = ParseDirectory(*data, final, DefaultLimits());
    // Data too short for the header leaves kind at 0, so a mismatch counts only once the directory
    // is complete. Otherwise a decoder is returned and its status tells the caller what is wrong
    // or still awaited.
    if (dir.kind != kind && dir.status == Status::Complete) return nullptr;
    // Parsing comes before the move because it reads through data. The directory keeps offsets
    // rather than pointers, so it stays valid afterwards.
    return std::make_unique<IcoDecoder>(std::move(data), std::move(dir));
  } catch (...) {
    return nullptr;
  }
}
std::unique_ptr<Decoder> OpenICO(Bytes data, bool final) noexcept { return Open(std::move(data), final, kIcon); }
std::unique_ptr<Decoder> OpenCUR(Bytes data, bool final) noexcept { return Open(std::move(data), final, kCursor); }

}  // namespace

// The third value matches the 6 bytes Sniff needs before it can accept anything.
const DecoderDescriptor kICODecoder = {&kICOFormat, SniffICO, kDirectoryHeader, OpenICO};
const DecoderDescriptor kCURDecoder = {&kCURFormat, SniffCUR, kDirectoryHeader, OpenCUR};

}  // namespace zekio
