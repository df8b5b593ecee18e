// Photoshop reading: the merged composite of a PSD (version 1) or PSB
// (version 2) file, 8 or 16 bits per channel, grey (and duotone, read as
// its grey), indexed, RGB and CMYK (turned to RGB with the inverted formula
// Photoshop's CMYK JPEGs use); raw or PackBits rows. A channel past the
// colour ones is alpha only when the layer section says the merged image is
// transparent (a negative layer count); other extra channels are masks and
// are ignored. Layer names and the version go into {8BIM}; Exif, IPTC and
// XMP resources are read by the metadata layer.
#include "codecs/psd/psd_format.h"

#include "codecs/shared/decode_support.h"
#include "keys/keys_internal.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace zekio {
namespace {

using codecs::SetBool;
using codecs::SetInt32;

constexpr size_t kHeaderSize = 26;
constexpr uint16_t kResourceICC = 1039;

enum Mode : uint16_t { kGrey = 1, kIndexed = 2, kRGB = 3, kCMYK = 4, kDuotone = 8 };

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
uint32_t U32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
uint64_t U64(const uint8_t* p) { return (uint64_t{U32(p)} << 32) | U32(p + 4); }

// A bounded big-endian reader: every read past the end sets `failed`.
struct Reader {
  const uint8_t* data;
  uint64_t size;
  uint64_t pos = 0;
  bool failed = false;

  bool Has(uint64_t n) const { return !failed && pos <= size && n <= size - pos; }
  uint64_t Take(uint64_t n) {
    if (!Has(n)) {
      failed = true;
      return 0;
    }
    const uint64_t at = pos;
    pos += n;
    return at;
  }
  uint32_t Get16() { const uint64_t at = Take(2); return failed ? 0 : U16(data + at); }
  uint32_t Get32() { const uint64_t at = Take(4); return failed ? 0 : U32(data + at); }
  uint64_t Get64() { const uint64_t at = Take(8); return failed ? 0 : U64(data + at); }
  // PSB widens some lengths to 64 bits.
  uint64_t GetLength(bool big) { return big ? Get64() : Get32(); }
};

struct Header {
  Status status = Status::InvalidData;
  bool parsed = false;
  bool big = false;  // PSB
  uint32_t version = 1;
  uint32_t width = 0, height = 0, channels = 0, depth = 8, mode = kRGB;
  uint32_t colour_channels = 3;  // stored channels that make the colour
  bool alpha = false;
  bool rle = false;
  std::vector<uint8_t> palette;  // 256 RGB triples, indexed files only
  std::vector<uint8_t> icc;
  std::vector<std::string> layer_names;
  uint64_t image_data = 0;  // offset of the composite's rows (after the compression field / row table)
  uint64_t row_table = 0;   // PackBits: offset of the per-row byte counts
};

// Layer records: their count's sign (negative: the first extra channel of
// the composite is its transparency) and their names.
void ReadLayerInfo(Reader r, Header* h) {
  const uint64_t info_length = r.GetLength(h->big);
  if (r.failed || info_length < 2) return;
  const int16_t count = static_cast<int16_t>(r.Get16());
  h->alpha = count < 0;
  const int layers = count < 0 ? -count : count;
  for (int i = 0; i < layers && !r.failed; ++i) {
    r.Take(16);  // bounds
    const uint32_t channels = r.Get16();
    r.Take(uint64_t{channels} * (h->big ? 10 : 6));
    r.Take(12);  // blend signature and key, opacity, clipping, flags, filler
    const uint32_t extra = r.Get32();
    if (r.failed || !r.Has(extra)) return;
    Reader e{r.data + r.pos, extra};
    r.Take(extra);
    e.Take(e.Get32());  // layer mask
    e.Take(e.Get32());  // blending ranges
    if (!e.Has(1)) continue;
    const uint32_t n = e.data[e.Take(1)];
    if (!e.Has(n)) continue;
    h->layer_names.emplace_back(reinterpret_cast<const char*>(e.data + e.pos), n);
  }
}

void ReadResources(const uint8_t* d, uint64_t size, Header* h) {
  Reader r{d, size};
  while (r.Has(12) && std::memcmp(d + r.pos, "8BIM", 4) == 0) {
    r.Take(4);
    const uint32_t id = r.Get16();
    const uint32_t name = r.Has(1) ? d[r.pos] : 0;
    r.Take((name + 2) & ~1u);  // Pascal string padded to even
    const uint32_t length = r.Get32();
    const uint64_t at = r.Take(length);
    if (r.failed) return;
    if (id == kResourceICC) h->icc.assign(d + at, d + at + length);
    r.Take(length & 1);
  }
}

uint32_t ColourChannels(uint32_t mode) {
  switch (mode) {
    case kGrey: case kDuotone: case kIndexed: return 1;
    case kRGB: return 3;
    case kCMYK: return 4;
    default: return 0;
  }
}

Header ParseHeader(const ByteBuffer& data, bool final, const Limits& limits) {
  Header h;
  const Status short_data = final ? Status::UnexpectedEOF : Status::ReadingHeader;
  const uint8_t* d = data.data();
  if (data.size() < kHeaderSize) {
    if (data.size() >= 4 && std::memcmp(d, "8BPS", 4) != 0) return h;
    h.status = short_data;
    return h;
  }
  h.version = U16(d + 4);
  if (std::memcmp(d, "8BPS", 4) != 0 || (h.version != 1 && h.version != 2)) return h;
  h.big = h.version == 2;
  h.channels = U16(d + 12);
  h.height = U32(d + 14);
  h.width = U32(d + 18);
  h.depth = U16(d + 22);
  h.mode = U16(d + 24);
  h.colour_channels = ColourChannels(h.mode);
  if (h.colour_channels == 0 || (h.depth != 8 && h.depth != 16) || (h.mode == kIndexed && h.depth != 8) ||
      h.channels < h.colour_channels || h.channels > 56 || h.width == 0 || h.height == 0 ||
      !codecs::SizeAllowed(h.width, h.height, limits)) {
    return h;
  }

  Reader r{d, data.size(), kHeaderSize};
  const uint32_t colour_data = r.Get32();
  const uint64_t colour_at = r.Take(colour_data);
  const uint32_t resources = r.Get32();
  const uint64_t resources_at = r.Take(resources);
  const uint64_t layers = r.GetLength(h.big);
  const uint64_t layers_at = r.Take(layers);
  const uint32_t compression = r.Get16();
  if (r.failed) {
    h.status = short_data;
    return h;
  }
  if (h.mode == kIndexed) {
    if (colour_data < 768) return h;
    h.palette.resize(768);
    for (int i = 0; i < 256; ++i)
      for (int c = 0; c < 3; ++c) h.palette[i * 3 + c] = d[colour_at + c * 256 + i];
  }
  if (compression > 1) return h;  // zip-coded composites are not written by Photoshop
  h.rle = compression == 1;
  ReadResources(d + resources_at, resources, &h);
  ReadLayerInfo(Reader{d + layers_at, layers}, &h);
  h.alpha = h.alpha && h.channels > h.colour_channels;

  const uint64_t rows = uint64_t{h.height} * h.channels;
  if (h.rle) {
    h.row_table = r.pos;
    r.Take(rows * (h.big ? 4 : 2));
    if (r.failed) {
      h.status = short_data;
      return h;
    }
  }
  h.image_data = r.pos;
  uint64_t body = 0;
  if (h.rle) {
    for (uint64_t i = 0; i < rows; ++i)
      body += h.big ? U32(d + h.row_table + i * 4) : U16(d + h.row_table + i * 2);
  } else {
    body = rows * h.width * (h.depth / 8);
  }
  h.parsed = true;
  const bool complete = body <= data.size() - h.image_data;
  h.status = complete ? Status::Complete : final ? Status::UnexpectedEOF : Status::Incomplete;
  return h;
}

class PsdDecoder final : public Decoder {
 public:
  PsdDecoder(Bytes data, Header header) : data_(std::move(data)), h_(std::move(header)) {}

  Status ContainerStatus() const noexcept override { return h_.status; }
  Status ImageStatus(size_t index) const noexcept override {
    return index < ImageCount() ? h_.status : Status::InvalidData;
  }
  size_t ImageCount() const noexcept override { return h_.parsed ? 1 : 0; }
  void AddContainerProperties(CFMutableDictionaryRef) const noexcept override {}

  void AddImageProperties(size_t index, CFMutableDictionaryRef props) const noexcept override {
    if (index >= ImageCount()) return;
    SetInt32(props, k::kCGImagePropertyPixelWidth, static_cast<int32_t>(h_.width));
    SetInt32(props, k::kCGImagePropertyPixelHeight, static_cast<int32_t>(h_.height));
    SetInt32(props, k::kCGImagePropertyDepth, static_cast<int32_t>(h_.depth));
    CFStringRef model = h_.mode == kCMYK                         ? k::kCGImagePropertyColorModelCMYK
                        : h_.mode == kRGB || h_.mode == kIndexed ? k::kCGImagePropertyColorModelRGB
                                                                 : k::kCGImagePropertyColorModelGray;
    CFDictionarySetValue(props, k::kCGImagePropertyColorModel, model);
    if (h_.mode == kIndexed) SetBool(props, k::kCGImagePropertyIsIndexed, true);
    if (h_.alpha) SetBool(props, k::kCGImagePropertyHasAlpha, true);
    codecs::AddProfileName(h_.icc, props);

    CFMutableDictionaryRef bim = codecs::CreatePropertyDictionary();
    if (!bim) return;
    SetInt32(bim, k::kCGImageProperty8BIMVersion, static_cast<int32_t>(h_.version));
    if (!h_.layer_names.empty()) {
      CFMutableArrayRef names = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
      if (names) {
        for (const std::string& name : h_.layer_names) {
          // Layer names are in the system's (Mac Roman) encoding.
          CFStringRef text = CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8*>(name.data()),
                                                     static_cast<CFIndex>(name.size()), kCFStringEncodingMacRoman,
                                                     false);
          if (!text) continue;
          CFArrayAppendValue(names, text);
          CFRelease(text);
        }
        CFDictionarySetValue(bim, k::kCGImageProperty8BIMLayerNames, names);
        CFRelease(names);
      }
    }
    codecs::MergeSubDictionary(props, k::kCGImageProperty8BIMDictionary, bim);
    CFRelease(bim);
  }

  CFDataRef CopyICCProfile(size_t index) const noexcept override {
    return index < ImageCount() ? codecs::CreateData(h_.icc) : nullptr;
  }

  CGImageRef CreateImage(size_t index, const DecodeRequest& request) const noexcept override {
    if (index >= ImageCount()) return nullptr;
    try {
      if (codecs::TooLargeForItsData(uint64_t{h_.width} * h_.height, BackedPixels())) return nullptr;
      const bool wide = h_.depth == 16 && (request.sixteen_bit || request.allow_float) && h_.mode != kCMYK;
      const bool grey = h_.mode == kGrey || h_.mode == kDuotone;
      const uint8_t channels = static_cast<uint8_t>((grey ? 1 : 3) + (h_.alpha ? 1 : 0));
      const uint32_t planes = h_.colour_channels + (h_.alpha ? 1 : 0);
      // Planes as stored (samples widened to 16 bits), then combined.
      std::vector<uint16_t> plane(size_t{h_.width} * h_.height * planes, 0);
      std::vector<uint8_t> row(size_t{h_.width} * (h_.depth / 8));
      uint64_t pos = h_.image_data;
      for (uint32_t c = 0; c < planes; ++c) {
        for (uint32_t y = 0; y < h_.height; ++y) {
          const uint64_t entry = uint64_t{c} * h_.height + y;
          if (!ReadRow(entry, &pos, row.data())) continue;  // rows the data lacks stay zero
          uint16_t* out = plane.data() + (size_t{c} * h_.height + y) * h_.width;
          for (uint32_t x = 0; x < h_.width; ++x)
            out[x] = h_.depth == 16 ? U16(row.data() + x * 2) : static_cast<uint16_t>(row[x] * 257);
        }
      }
      codecs::Raster raster;
      if (!raster.Allocate(h_.width, h_.height, channels, wide ? 16 : 8)) return nullptr;
      const size_t area = size_t{h_.width} * h_.height;
      for (size_t i = 0; i < area; ++i) {
        uint16_t px[4];
        if (h_.mode == kIndexed) {
          const uint8_t* rgb = h_.palette.data() + (plane[i] >> 8) * 3;
          for (int c = 0; c < 3; ++c) px[c] = static_cast<uint16_t>(rgb[c] * 257);
        } else if (h_.mode == kCMYK) {
          const unsigned k = plane[3 * area + i] >> 8;
          for (int c = 0; c < 3; ++c) px[c] = static_cast<uint16_t>(((plane[c * area + i] >> 8) * k + 127) / 255 * 257);
        } else {
          for (int c = 0; c < (grey ? 1 : 3); ++c) px[c] = plane[c * area + i];
        }
        if (h_.alpha) px[channels - 1] = plane[h_.colour_channels * area + i];
        uint8_t* out = raster.pixels.data() + i * channels * (wide ? 2 : 1);
        for (int c = 0; c < channels; ++c) {
          if (wide) {
            std::memcpy(out + c * 2, &px[c], 2);
          } else {
            out[c] = static_cast<uint8_t>(px[c] >> 8);
          }
        }
      }
      return codecs::CreateImageFromRaster(std::move(raster), h_.mode == kCMYK ? std::span<const uint8_t>{}
                                                                              : std::span<const uint8_t>(h_.icc));
    } catch (...) {
      return nullptr;
    }
  }

 private:
  // Raw: the bytes present. PackBits: at most 128 samples per two bytes.
  uint64_t BackedPixels() const noexcept {
    const uint64_t stored = data_->size() - std::min<uint64_t>(data_->size(), h_.image_data);
    const uint64_t bytes = h_.depth / 8;
    const uint64_t planes = h_.colour_channels;
    return h_.rle ? stored / 2 * 128 / bytes / planes : stored / bytes / planes;
  }

  uint64_t RowBytes(uint64_t entry) const noexcept {
    const uint8_t* d = data_->data();
    return h_.big ? U32(d + h_.row_table + entry * 4) : U16(d + h_.row_table + entry * 2);
  }

  // Row `entry` (channel-major) into `out` (width samples of depth bits);
  // `pos` walks the data in stored order. False where the data lacks it.
  bool ReadRow(uint64_t entry, uint64_t* pos, uint8_t* out) const noexcept {
    const uint8_t* d = data_->data();
    const uint64_t n = data_->size();
    const size_t want = size_t{h_.width} * (h_.depth / 8);
    if (!h_.rle) {
      const uint64_t at = h_.image_data + entry * want;
      if (at > n || want > n - at) return false;
      std::memcpy(out, d + at, want);
      return true;
    }
    const uint64_t start = *pos;
    const uint64_t length = RowBytes(entry);
    *pos += length;
    if (start >= n) return false;
    const uint64_t end = std::min(start + length, n);
    std::memset(out, 0, want);
    uint64_t p = start;
    size_t x = 0;
    while (p < end && x < want) {
      const int8_t control = static_cast<int8_t>(d[p++]);
      if (control >= 0) {  // literal bytes
        for (int i = 0; i <= control && p < end && x < want; ++i) out[x++] = d[p++];
      } else if (control != -128) {  // one byte repeated
        if (p >= end) break;
        const uint8_t v = d[p++];
        for (int i = 0; i < 1 - control && x < want; ++i) out[x++] = v;
      }
    }
    return true;
  }

  Bytes data_;
  Header h_;
};

bool SniffPSD(std::span<const uint8_t> head) noexcept {
  if (head.size() < 6) return head.size() >= 4 && std::memcmp(head.data(), "8BPS", 4) == 0;
  return std::memcmp(head.data(), "8BPS", 4) == 0 && (U16(head.data() + 4) == 1 || U16(head.data() + 4) == 2);
}

std::unique_ptr<Decoder> OpenPSD(Bytes data, bool final) noexcept {
  if (!data) return nullptr;
  try {
    Header header = ParseHeader(*data, final, DefaultLimits());
    return std::make_unique<PsdDecoder>(std::move(data), std::move(header));
  } catch (...) {
    return nullptr;
  }
}

}  // namespace

const DecoderDescriptor kPSDDecoder = {&kPSDFormat, SniffPSD, 6, OpenPSD};

}  // namespace zekio
