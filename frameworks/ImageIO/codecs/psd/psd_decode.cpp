// Photoshop reading: the merged composite of a PSD (version 1) or PSB
// (version 2) file: 1-bit bitmap, 8 or 16 bits per channel grey (and
// duotone, read as its grey), indexed, RGB and CMYK (turned to RGB with the
// inverted formula Photoshop's CMYK JPEGs use), and 32-bit float grey and
// RGB (linear light); raw, PackBits or zip rows, zip with or without
// prediction. A channel past the colour ones is alpha only when the layer
// section says the merged image is transparent (a negative layer count);
// other extra channels are masks and are ignored. Layer names and the
// version go into {8BIM}; Exif, IPTC and XMP resources are read by the
// metadata layer.
#include "codecs/psd/psd_format.h"

#include "codecs/shared/decode_support.h"
#include "codecs/shared/single_image_decoder.h"
#include "codecs/shared/srgb_transfer.h"
#include "keys/keys_internal.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace zekio {
namespace {

using codecs::SetBool;
using codecs::SetInt32;

constexpr size_t kHeaderSize = 26;
constexpr uint16_t kResourceICC = 1039;

enum Mode : uint16_t { kBitmap = 0, kGrey = 1, kIndexed = 2, kRGB = 3, kCMYK = 4, kDuotone = 8 };
enum Compression : uint32_t { kRaw = 0, kPackBits = 1, kZip = 2, kZipPredicted = 3 };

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
  uint32_t compression = kRaw;
  std::vector<uint8_t> palette;  // 256 RGB triples, indexed files only
  std::vector<uint8_t> icc;
  std::vector<std::string> layer_names;
  uint64_t image_data = 0;  // offset of the composite's rows (after the compression field / row table)
  uint64_t row_table = 0;   // PackBits: offset of the per-row byte counts

  bool rle() const { return compression == kPackBits; }
  bool zip() const { return compression == kZip || compression == kZipPredicted; }
  // Bytes of one stored row of one channel (bitmap rows are packed bits).
  uint64_t RowBytes() const { return depth == 1 ? (uint64_t{width} + 7) / 8 : uint64_t{width} * (depth / 8); }
  uint64_t Rows() const { return uint64_t{height} * channels; }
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
    case kBitmap: case kGrey: case kDuotone: case kIndexed: return 1;
    case kRGB: return 3;
    case kCMYK: return 4;
    default: return 0;
  }
}

// Bitmap files are 1-bit and 1-bit files bitmaps; floats are grey or RGB.
bool DepthFitsMode(uint32_t depth, uint32_t mode) {
  switch (depth) {
    case 1: return mode == kBitmap;
    case 8: return mode != kBitmap;
    case 16: return mode != kBitmap && mode != kIndexed;
    case 32: return mode == kGrey || mode == kDuotone || mode == kRGB;
    default: return false;
  }
}

// How far a zip composite's stream goes: its end inside the data, the data
// ending first, or bad data. Output past `expected` bytes is not produced.
Status ZipStatus(const uint8_t* d, uint64_t n, uint64_t expected) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return Status::InvalidData;
  uint8_t scratch[16384];
  uint64_t produced = 0;
  Status status = Status::UnexpectedEOF;
  z.next_in = const_cast<Bytef*>(d);
  for (uint64_t left = n;;) {
    if (z.avail_in == 0) {
      if (left == 0) break;
      z.avail_in = static_cast<uInt>(std::min<uint64_t>(left, UINT_MAX));
      left -= z.avail_in;
    }
    z.next_out = scratch;
    z.avail_out = sizeof scratch;
    const int rc = inflate(&z, Z_NO_FLUSH);
    produced += sizeof scratch - z.avail_out;
    if (rc == Z_STREAM_END || produced >= expected) {
      status = produced >= expected ? Status::Complete : Status::InvalidData;
      break;
    }
    if (rc != Z_OK && rc != Z_BUF_ERROR) {
      status = Status::InvalidData;
      break;
    }
    if (rc == Z_BUF_ERROR && z.avail_in == 0 && left == 0) break;
  }
  inflateEnd(&z);
  return status;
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
  if (h.colour_channels == 0 || !DepthFitsMode(h.depth, h.mode) || h.channels < h.colour_channels ||
      h.channels > 56 || h.width == 0 || h.height == 0 || !codecs::HeaderSizeReadable(h.width, h.height, limits)) {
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
  // Prediction is defined on samples of 8 bits and more.
  if (compression > kZipPredicted || (compression == kZipPredicted && h.depth == 1)) return h;
  h.compression = compression;
  ReadResources(d + resources_at, resources, &h);
  ReadLayerInfo(Reader{d + layers_at, layers}, &h);
  h.alpha = h.alpha && h.channels > h.colour_channels;

  const uint64_t rows = h.Rows();
  if (h.rle()) {
    h.row_table = r.pos;
    r.Take(rows * (h.big ? 4 : 2));
    if (r.failed) {
      h.status = short_data;
      return h;
    }
  }
  h.image_data = r.pos;
  const uint64_t stored = data.size() - h.image_data;
  if (h.zip()) {
    // One stream for every channel; its end is known only by inflating it,
    // done once the data is final.
    const uint64_t expected = rows * h.RowBytes();
    const Status zip = final ? ZipStatus(d + h.image_data, stored, expected) : Status::Incomplete;
    if (zip == Status::InvalidData) return h;
    h.parsed = true;
    h.status = zip;
    return h;
  }
  uint64_t body = 0;
  if (h.rle()) {
    for (uint64_t i = 0; i < rows; ++i)
      body += h.big ? U32(d + h.row_table + i * 4) : U16(d + h.row_table + i * 2);
  } else {
    body = rows * h.RowBytes();
  }
  h.parsed = true;
  const bool complete = body <= stored;
  h.status = complete ? Status::Complete : final ? Status::UnexpectedEOF : Status::Incomplete;
  return h;
}

class PsdDecoder final : public codecs::SingleImageDecoder<Header> {
 public:
  using SingleImageDecoder::SingleImageDecoder;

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
    if (h_.depth == 32) SetBool(props, k::kCGImagePropertyIsFloat, true);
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
      const uint32_t planes = h_.colour_channels + (h_.alpha ? 1 : 0);
      std::vector<uint8_t> inflated;
      if (h_.zip() && !Inflate(uint64_t{planes} * h_.height * h_.RowBytes(), &inflated)) return nullptr;
      if (h_.depth == 32) return CreateFloatImage(planes, inflated, request.allow_float);
      const bool wide = h_.depth == 16 && (request.sixteen_bit || request.allow_float) && h_.mode != kCMYK;
      const bool grey = h_.mode == kGrey || h_.mode == kDuotone || h_.mode == kBitmap;
      const uint8_t channels = static_cast<uint8_t>((grey ? 1 : 3) + (h_.alpha ? 1 : 0));
      // Planes as stored (samples widened to 16 bits), then combined.
      std::vector<uint16_t> plane(size_t{h_.width} * h_.height * planes, 0);
      std::vector<uint8_t> row(h_.RowBytes());
      uint64_t pos = h_.image_data;
      for (uint32_t c = 0; c < planes; ++c) {
        for (uint32_t y = 0; y < h_.height; ++y) {
          const uint64_t entry = uint64_t{c} * h_.height + y;
          if (!ReadRow(entry, inflated, &pos, row.data())) continue;  // rows the data lacks stay zero
          uint16_t* out = plane.data() + (size_t{c} * h_.height + y) * h_.width;
          for (uint32_t x = 0; x < h_.width; ++x) {
            if (h_.depth == 1) {
              // A set bit is black.
              out[x] = (row[x / 8] >> (7 - x % 8)) & 1 ? 0 : 65535;
            } else {
              out[x] = h_.depth == 16 ? U16(row.data() + x * 2) : static_cast<uint16_t>(row[x] * 257);
            }
          }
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
  // Raw: the bytes present. PackBits: at most 128 samples per two bytes;
  // zip: deflate's most, about 1032 bytes per byte.
  uint64_t BackedPixels() const noexcept {
    const uint64_t stored = data_->size() - std::min<uint64_t>(data_->size(), h_.image_data);
    const uint64_t planes = h_.colour_channels;
    const uint64_t bytes = h_.zip() ? stored * 1032 : h_.rle() ? stored / 2 * 128 : stored;
    // Per pixel of one plane: depth / 8 bytes, 1/8 for bitmaps.
    return h_.depth == 1 ? bytes * 8 / planes : bytes / (h_.depth / 8) / planes;
  }

  uint64_t RowTableEntry(uint64_t entry) const noexcept {
    const uint8_t* d = data_->data();
    return h_.big ? U32(d + h_.row_table + entry * 4) : U16(d + h_.row_table + entry * 2);
  }

  // The whole zip stream into `out` (`size` bytes: what the planes read;
  // what the stream lacks stays zero), predicted rows undone.
  bool Inflate(uint64_t size, std::vector<uint8_t>* out) const {
    if (size > SIZE_MAX) return false;
    out->assign(static_cast<size_t>(size), 0);
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return false;
    const uint64_t stored = data_->size() - std::min<uint64_t>(data_->size(), h_.image_data);
    z.next_in = const_cast<Bytef*>(data_->data() + h_.image_data);
    uint64_t in_left = stored, out_done = 0;
    while (out_done < size) {
      if (z.avail_in == 0) {
        if (in_left == 0) break;
        z.avail_in = static_cast<uInt>(std::min<uint64_t>(in_left, UINT_MAX));
        in_left -= z.avail_in;
      }
      z.next_out = out->data() + out_done;
      z.avail_out = static_cast<uInt>(std::min<uint64_t>(size - out_done, UINT_MAX));
      const int rc = inflate(&z, Z_NO_FLUSH);
      out_done = static_cast<uint64_t>(z.next_out - out->data());
      if (rc == Z_STREAM_END || (rc != Z_OK && rc != Z_BUF_ERROR)) break;
      if (rc == Z_BUF_ERROR && z.avail_in == 0 && in_left == 0) break;
    }
    inflateEnd(&z);
    if (h_.compression == kZipPredicted) Unpredict(out->data(), out->size());
    return true;
  }

  // Each row's samples are differences from the one before: bytes at 8
  // bits, big-endian words at 16; at 32 the row's bytes are differences,
  // and the row holds the samples' first bytes, then their second, ...
  void Unpredict(uint8_t* data, size_t size) const {
    const size_t row_bytes = static_cast<size_t>(h_.RowBytes());
    std::vector<uint8_t> shuffled(h_.depth == 32 ? row_bytes : 0);
    for (size_t at = 0; at + row_bytes <= size; at += row_bytes) {
      uint8_t* row = data + at;
      if (h_.depth == 16) {
        for (size_t x = 1; x < h_.width; ++x) {
          const uint16_t v = static_cast<uint16_t>(U16(row + x * 2) + U16(row + (x - 1) * 2));
          row[x * 2] = static_cast<uint8_t>(v >> 8), row[x * 2 + 1] = static_cast<uint8_t>(v);
        }
        continue;
      }
      for (size_t i = 1; i < row_bytes; ++i) row[i] = static_cast<uint8_t>(row[i] + row[i - 1]);
      if (h_.depth != 32) continue;
      std::memcpy(shuffled.data(), row, row_bytes);
      for (size_t x = 0; x < h_.width; ++x)
        for (size_t b = 0; b < 4; ++b) row[x * 4 + b] = shuffled[b * h_.width + x];
    }
  }

  // Row `entry` (channel-major) into `out` (RowBytes); `pos` walks PackBits
  // data in stored order. False where the data lacks it.
  bool ReadRow(uint64_t entry, const std::vector<uint8_t>& inflated, uint64_t* pos, uint8_t* out) const noexcept {
    const uint8_t* d = data_->data();
    const uint64_t n = data_->size();
    const size_t want = static_cast<size_t>(h_.RowBytes());
    if (h_.zip()) {
      const uint64_t at = entry * want;
      if (at > inflated.size() || want > inflated.size() - at) return false;
      std::memcpy(out, inflated.data() + at, want);
      return true;
    }
    if (!h_.rle()) {
      const uint64_t at = h_.image_data + entry * want;
      if (at > n || want > n - at) return false;
      std::memcpy(out, d + at, want);
      return true;
    }
    const uint64_t start = *pos;
    const uint64_t length = RowTableEntry(entry);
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

  // 32-bit composites: linear floats, as they are with `allow_float`, else
  // 8 bits by the sRGB rule.
  CGImageRef CreateFloatImage(uint32_t planes, const std::vector<uint8_t>& inflated, bool allow_float) const {
    const size_t area = size_t{h_.width} * h_.height;
    std::vector<float> values(area * planes, 0.0f);
    std::vector<uint8_t> row(h_.RowBytes());
    uint64_t pos = h_.image_data;
    for (uint32_t c = 0; c < planes; ++c) {
      for (uint32_t y = 0; y < h_.height; ++y) {
        if (!ReadRow(uint64_t{c} * h_.height + y, inflated, &pos, row.data())) continue;
        for (uint32_t x = 0; x < h_.width; ++x) {
          const uint32_t bits = U32(row.data() + x * 4);
          float f;
          std::memcpy(&f, &bits, 4);
          values[(size_t{y} * h_.width + x) * planes + c] = f;
        }
      }
    }
    const bool grey = h_.colour_channels == 1;
    if (allow_float) return codecs::CreateLinearFloatImage(h_.width, h_.height, planes, grey, h_.alpha, std::move(values));
    codecs::Raster raster;
    if (!raster.Allocate(h_.width, h_.height, static_cast<uint8_t>(planes), 8)) return nullptr;
    for (size_t i = 0; i < values.size(); ++i) {
      const bool alpha = h_.alpha && i % planes == planes - 1;
      raster.pixels[i] = alpha ? codecs::Coverage8(values[i]) : codecs::EncodeSRGB8(values[i]);
    }
    return codecs::CreateImageFromRaster(std::move(raster));
  }
};

bool SniffPSD(std::span<const uint8_t> head) noexcept {
  if (head.size() < 6) return head.size() >= 4 && std::memcmp(head.data(), "8BPS", 4) == 0;
  return std::memcmp(head.data(), "8BPS", 4) == 0 && (U16(head.data() + 4) == 1 || U16(head.data() + 4) == 2);
}

std::unique_ptr<Decoder> OpenPSD(Bytes data, bool final) noexcept {
  return codecs::OpenWithHeader<PsdDecoder>(std::move(data), final, &ParseHeader);
}

}  // namespace

const DecoderDescriptor kPSDDecoder = {&kPSDFormat, SniffPSD, 6, OpenPSD};

}  // namespace zekio
