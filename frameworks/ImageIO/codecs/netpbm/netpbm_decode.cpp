// Netpbm reading: P1-P6 (plain and raw PBM, PGM, PPM), P7 (PAM, grey or RGB
// with or without alpha) and PF/Pf (PFM, 32-bit float RGB or grey, rows
// bottom to top). Samples are scaled from the file's maxval to 8 bits, or to
// 16 bits when the maxval needs them and 16-bit samples are asked for.
// Floats follow the OpenEXR rule: kept as floats with ShouldAllowFloat,
// otherwise clamped to [0, 1] and sRGB-encoded.
#include "codecs/netpbm/netpbm_format.h"

#include "codecs/shared/decode_support.h"
#include "codecs/shared/single_image_decoder.h"
#include "codecs/shared/srgb_transfer.h"
#include "common/pixels.h"
#include "keys/keys_internal.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace zekio {
namespace {

using codecs::SetBool;
using codecs::SetInt32;

// Chosen in ParseHeader from the second magic byte. Plain kinds hold decimal text, so their
// samples must be counted; the others have a raster size that RasterBytes can work out from the
// header.
enum class Kind : uint8_t { PlainBits, PlainGrey, PlainRGB, RawBits, RawGrey, RawRGB, PAM, FloatRGB, FloatGrey };

struct Header {
  // Starts as InvalidData, so a bare return in ParseHeader refuses the file; the other statuses
  // are set explicitly.
  Status status = Status::InvalidData;
  Kind kind = Kind::RawGrey;
  uint32_t width = 0, height = 0;
  uint32_t channels = 1;  // per pixel in the file: 1..4
  bool alpha = false;
  uint32_t maxval = 1;
  bool little_endian = false;  // PFM only
  size_t data_offset = 0;
  uint64_t samples_present = 0;  // plain formats: samples the file holds (up to the count needed)
  bool complete = false;
};

bool IsSpace(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Reads the header tokens; `pos` moves past what was read.
class Tokens {
 public:
  Tokens(const uint8_t* data, size_t size, size_t pos) : d_(data), n_(size), pos_(pos) {}

  // Skips white space and comments; false at the end of the bytes.
  bool SkipSpace() {
    // A comment runs from # to the line end. The line end itself is left for the next turn, which
    // skips it as white space.
    while (pos_ < n_) {
      if (d_[pos_] == '#') {
        while (pos_ < n_ && d_[pos_] != '\n' && d_[pos_] != '\r') ++pos_;
      } else if (IsSpace(d_[pos_])) {
        ++pos_;
      } else {
        return true;
      }
    }
    return false;
  }
  // An unsigned decimal number that ends before the bytes do. 0: no number
  // (or the bytes ended, `ended` then true); numbers over `max` are refused.
  bool Number(uint64_t max, uint64_t* value, bool* ended) {
    *ended = false;
    // The comma sets ended and then returns false, so a caller can tell bytes that ran out from a
    // token that is malformed.
    if (!SkipSpace()) return *ended = true, false;
    uint64_t v = 0;
    size_t digits = 0;
    while (pos_ < n_ && d_[pos_] >= '0' && d_[pos_] <= '9') {
      v = v * 10 + (d_[pos_] - '0');
      // Checked after each digit, before the next multiplication, so v stays at or below max and v
      // * 10 cannot wrap for the limits used here (at most kMaxSide). With max 65535, the number
      // 70000 stops at its fifth digit.
      if (v > max) return false;
      ++pos_, ++digits;
    }
    if (digits == 0) return false;
    if (pos_ >= n_) return *ended = true, false;  // the number may go on
    *value = v;
    return true;
  }
  // A word of at most `max` bytes, up to white space.
  bool Word(std::string* out, size_t max, bool* ended) {
    *ended = false;
    if (!SkipSpace()) return *ended = true, false;
    out->clear();
    while (pos_ < n_ && !IsSpace(d_[pos_])) {
      if (out->size() >= max) return false;
      out->push_back(static_cast<char>(d_[pos_++]));
    }
    if (pos_ >= n_) return *ended = true, false;
    return true;
  }
  // The rest of the current line (PAM's TUPLTYPE values).
  bool RestOfLine(std::string* out, size_t max, bool* ended) {
    *ended = false;
    out->clear();
    while (pos_ < n_ && d_[pos_] != '\n') {
      if (out->size() >= max) return false;
      out->push_back(static_cast<char>(d_[pos_++]));
    }
    if (pos_ >= n_) return *ended = true, false;
    return true;
  }
  size_t pos() const { return pos_; }
  void set_pos(size_t p) { pos_ = p; }

 private:
  const uint8_t* d_;
  size_t n_;
  size_t pos_;
};

// The largest number accepted for a side or a PAM depth. Two sides of 2^30 make 2^60 pixels, and
// the widest pixel here is 12 bytes (PFM colour), so RasterBytes still fits in 64 bits.
constexpr uint64_t kMaxSide = 1u << 30;

uint64_t BytesPerSample(const Header& h) {
  switch (h.kind) {
    case Kind::FloatRGB: case Kind::FloatGrey: return 4;
    default: return h.maxval > 255 ? 2 : 1;
  }
}

bool IsPlain(Kind kind) { return kind == Kind::PlainBits || kind == Kind::PlainGrey || kind == Kind::PlainRGB; }

// Bytes of pixel data the header promises.
uint64_t RasterBytes(const Header& h) {
  // Packed bits are padded to a whole byte at the end of each row: width 10 takes (10 + 7) / 8 = 2
  // bytes, so 10 by 3 pixels is 6 bytes.
  if (h.kind == Kind::RawBits) return (uint64_t{h.width} + 7) / 8 * h.height;
  return uint64_t{h.width} * h.height * h.channels * BytesPerSample(h);
}

// Counts the samples of a plain file, up to the number the header promises.
uint64_t CountPlainSamples(const uint8_t* d, size_t n, size_t pos, Kind kind, uint64_t wanted) {
  // Walks the text the way DecodePlain does. The two must agree on comments, separators and
  // digits, because DecodePlain relies on this count to stop before bytes that are not samples.
  uint64_t count = 0;
  while (pos < n && count < wanted) {
    const uint8_t c = d[pos];
    if (c == '#') {
      while (pos < n && d[pos] != '\n' && d[pos] != '\r') ++pos;
    } else if (IsSpace(c)) {
      ++pos;
    } else if (c >= '0' && c <= '9') {
      // In PBM 0110 is four samples; in PGM it is the single number 110.
      if (kind == Kind::PlainBits) {
        ++pos;  // PBM digits need no separator
      } else {
        while (pos < n && d[pos] >= '0' && d[pos] <= '9') ++pos;
        if (pos >= n) break;  // a number cut by the end of the data is not counted
      }
      ++count;
    } else {
      break;  // anything else ends the data
    }
  }
  return count;
}

// Fills the header and decides the status. Dimensions are stored only after the header checks have
// passed, so width 0 tells ImageCount that there is nothing to show. A header cut by the end of
// the bytes gives ReadingHeader while more data may come and UnexpectedEOF once final is set.
Header ParseHeader(const ByteBuffer& data, bool final, const Limits& limits) {
  Header h;
  const uint8_t* d = data.data();
  const size_t n = data.size();
  const Status short_header = final ? Status::UnexpectedEOF : Status::ReadingHeader;
  if (n < 3) {
    h.status = short_header;
    return h;
  }
  if (d[0] != 'P') return h;
  switch (d[1]) {
    case '1': h.kind = Kind::PlainBits; break;
    case '2': h.kind = Kind::PlainGrey; break;
    case '3': h.kind = Kind::PlainRGB, h.channels = 3; break;
    case '4': h.kind = Kind::RawBits; break;
    case '5': h.kind = Kind::RawGrey; break;
    case '6': h.kind = Kind::RawRGB, h.channels = 3; break;
    case '7': h.kind = Kind::PAM; break;
    case 'F': h.kind = Kind::FloatRGB, h.channels = 3; break;
    case 'f': h.kind = Kind::FloatGrey; break;
    default: return h;
  }
  if (!IsSpace(d[2])) return h;
  Tokens t(d, n, 2);
  bool ended = false;
  uint64_t width = 0, height = 0, maxval = 1;

  if (h.kind == Kind::PAM) {
    uint64_t depth = 0;
    std::string key, tuple;
    bool have_w = false, have_h = false, have_d = false, have_m = false;
    // Each turn takes one keyword and its value, in any order, until ENDHDR. The cap on turns
    // bounds the work on a header that does not end.
    for (int lines = 0;; ++lines) {
      if (lines > 64 || !t.Word(&key, 16, &ended)) {
        if (ended) h.status = short_header;
        return h;
      }
      if (key == "ENDHDR") {
        // The data starts after the end of this line.
        std::string rest;
        if (!t.RestOfLine(&rest, 64, &ended)) {
          if (ended) h.status = short_header;
          return h;
        }
        // RestOfLine stopped on the newline, which is known to be inside the bytes, so the data
        // begins one past it.
        t.set_pos(t.pos() + 1);
        break;
      }
      uint64_t* field = key == "WIDTH" ? &width : key == "HEIGHT" ? &height : key == "DEPTH" ? &depth
                                       : key == "MAXVAL" ? &maxval : nullptr;
      if (field) {
        if (!t.Number(kMaxSide, field, &ended)) {
          if (ended) h.status = short_header;
          return h;
        }
        (key == "WIDTH" ? have_w : key == "HEIGHT" ? have_h : key == "DEPTH" ? have_d : have_m) = true;
      } else {
        std::string value;
        if (!t.RestOfLine(&value, 256, &ended)) {
          if (ended) h.status = short_header;
          return h;
        }
        if (key == "TUPLTYPE") tuple += value;
      }
    }
    // All four fields are required, and maxval may not be 0, because Scale divides by it.
    if (!have_w || !have_h || !have_d || !have_m || depth < 1 || depth > 4 || maxval < 1 || maxval > 65535) return h;
    h.channels = static_cast<uint32_t>(depth);
    // Depth 2 and 4 are grey and colour with alpha; the tuple type confirms
    // it, and a colour type of depth 3 needs no alpha.
    h.alpha = depth == 2 || depth == 4;
    // An empty tuple type leaves depth 2 or 4 as alpha; a stated one without ALPHA in it refuses
    // the file. So depth 4 with RGB_ALPHA opens and depth 4 with CMYK does not.
    if (tuple.find("ALPHA") == std::string::npos && h.alpha && !tuple.empty()) return h;
  } else {
    if (!t.Number(kMaxSide, &width, &ended) || !t.Number(kMaxSide, &height, &ended)) {
      if (ended) h.status = short_header;
      return h;
    }
    if (h.kind == Kind::FloatRGB || h.kind == Kind::FloatGrey) {
      std::string scale;
      if (!t.Word(&scale, 32, &ended)) {
        if (ended) h.status = short_header;
        return h;
      }
      char* end = nullptr;
      const double s = std::strtod(scale.c_str(), &end);
      // The whole word must be a finite number other than 0. Only its sign is used: -1.0 means
      // little-endian samples, 1.0 big-endian ones, and the magnitude is dropped.
      if (end == scale.c_str() || *end != '\0' || s == 0 || !std::isfinite(s)) return h;
      h.little_endian = s < 0;
    } else if (h.kind != Kind::PlainBits && h.kind != Kind::RawBits) {
      if (!t.Number(65535, &maxval, &ended) || maxval < 1) {
        if (ended) h.status = short_header;
        return h;
      }
    }
    // Exactly one white space byte separates the header from raw data.
    if (t.pos() >= n) {
      h.status = short_header;
      return h;
    }
    if (!IsSpace(d[t.pos()])) return h;
    // Just one byte is skipped: in raw data a second byte that looks like white space is already a
    // sample.
    t.set_pos(t.pos() + 1);
  }
  // A zero side is refused here, so FloatAt can take height - 1 without wrapping.
  if (width == 0 || height == 0 || !codecs::HeaderSizeReadable(width, height, limits)) return h;
  h.width = static_cast<uint32_t>(width);
  h.height = static_cast<uint32_t>(height);
  h.maxval = static_cast<uint32_t>(maxval);
  h.data_offset = t.pos();

  const uint64_t available = n - h.data_offset;
  if (IsPlain(h.kind)) {
    const uint64_t wanted = uint64_t{h.width} * h.height * h.channels;
    h.samples_present = CountPlainSamples(d, n, h.data_offset, h.kind, wanted);
    h.complete = h.samples_present >= wanted;
  } else {
    h.complete = available >= RasterBytes(h);
  }
  // Short pixel data still leaves a usable header: the status is Incomplete while more may come
  // and UnexpectedEOF at the end, and the decoder can show the samples it has.
  h.status = h.complete ? Status::Complete : final ? Status::UnexpectedEOF : Status::Incomplete;
  return h;
}

class NetpbmDecoder final : public Decoder {
 public:
  NetpbmDecoder(Bytes data, Header header) : data_(std::move(data)), h_(header) {}

  Status ContainerStatus() const noexcept override { return h_.status; }
  Status ImageStatus(size_t index) const noexcept override {
    return index < ImageCount() ? h_.status : Status::InvalidData;
  }
  size_t ImageCount() const noexcept override {
    // UnexpectedEOF alone does not tell a cut header from cut pixels; width 0 does, as ParseHeader
    // stores it only for a header read to its end.
    return h_.status == Status::InvalidData || h_.status == Status::ReadingHeader || h_.width == 0 ? 0 : 1;
  }
  void AddContainerProperties(CFMutableDictionaryRef) const noexcept override {}

  void AddImageProperties(size_t index, CFMutableDictionaryRef props) const noexcept override {
    if (index >= ImageCount()) return;
    SetInt32(props, k::kCGImagePropertyPixelWidth, static_cast<int32_t>(h_.width));
    SetInt32(props, k::kCGImagePropertyPixelHeight, static_cast<int32_t>(h_.height));
    SetInt32(props, k::kCGImagePropertyDepth, SampleBits());
    const bool grey = h_.channels <= 2;
    CFDictionarySetValue(props, k::kCGImagePropertyColorModel,
                         grey ? k::kCGImagePropertyColorModelGray : k::kCGImagePropertyColorModelRGB);
    if (h_.alpha) SetBool(props, k::kCGImagePropertyHasAlpha, true);
    if (IsFloat()) SetBool(props, k::kCGImagePropertyIsFloat, true);
  }

  CGImageRef CreateImage(size_t index, const DecodeRequest& request) const noexcept override {
    if (index >= ImageCount()) return nullptr;
    try {
      const uint64_t pixels = uint64_t{h_.width} * h_.height;
      // Compares the claimed size with the pixels the bytes can back before any raster is
      // allocated, so a short file with huge dimensions can be refused cheaply.
      if (codecs::TooLargeForItsData(pixels, BackedPixels())) return nullptr;
      if (IsFloat()) return request.allow_float ? CreateFloat() : CreateFloatAsEightBit();
      // Either request widens the output, but a maxval of 255 or less stays at 8 bits whatever is
      // asked.
      const bool wide = h_.maxval > 255 && (request.sixteen_bit || request.allow_float);
      codecs::Raster raster;
      if (!raster.Allocate(h_.width, h_.height, static_cast<uint8_t>(h_.channels), wide ? 16 : 8)) return nullptr;
      if (IsPlain(h_.kind)) {
        DecodePlain(&raster);
      } else {
        DecodeRaw(&raster);
      }
      return codecs::CreateImageFromRaster(std::move(raster));
    } catch (...) {
      return nullptr;
    }
  }

 private:
  bool IsFloat() const noexcept { return h_.kind == Kind::FloatRGB || h_.kind == Kind::FloatGrey; }
  int32_t SampleBits() const noexcept {
    if (IsFloat()) return 32;
    if (h_.kind == Kind::PlainBits || h_.kind == Kind::RawBits || h_.maxval == 1) return 1;
    return h_.maxval > 255 ? 16 : 8;
  }

  uint64_t BackedPixels() const noexcept {
    if (IsPlain(h_.kind)) return h_.samples_present / h_.channels;
    const uint64_t available = data_->size() - h_.data_offset;
    if (h_.kind == Kind::RawBits) return available * 8;
    return available / (h_.channels * BytesPerSample(h_));
  }

  // One stored sample scaled to the output's range; PBM's 1 is black.
  uint32_t Scale(uint32_t v, bool wide) const noexcept {
    const uint32_t top = wide ? 65535 : 255;
    // Samples above maxval are clamped first. Adding half of maxval then rounds to nearest: with
    // maxval 15 and 8-bit output, 7 gives (7 * 255 + 7) / 15 = 119.
    v = std::min(v, h_.maxval);
    return h_.maxval == top ? v : static_cast<uint32_t>((uint64_t{v} * top + h_.maxval / 2) / h_.maxval);
  }
  static void Put(codecs::Raster* r, size_t i, uint32_t v) noexcept {
    // i counts components over the whole raster, which is treated as tightly packed. The memcpy
    // stores the 16-bit value in host order without needing an aligned address.
    if (r->bits == 16) {
      const uint16_t s = static_cast<uint16_t>(v);
      std::memcpy(r->pixels.data() + i * 2, &s, 2);
    } else {
      r->pixels[i] = static_cast<uint8_t>(v);
    }
  }

  // Rows past the end of the data stay black (zero).
  void DecodeRaw(codecs::Raster* r) const noexcept {
    const uint8_t* src = data_->data() + h_.data_offset;
    const uint64_t available = data_->size() - h_.data_offset;
    const bool wide = r->bits == 16;
    if (h_.kind == Kind::RawBits) {
      const uint64_t row_bytes = (uint64_t{h_.width} + 7) / 8;
      for (uint32_t y = 0; y < h_.height && (y + 1) * row_bytes <= available; ++y) {
        const uint8_t* row = src + y * row_bytes;
        uint8_t* out = r->row(y);
        // The leftmost pixel is the highest bit: x = 9 reads byte 1 shifted right by 6. A set bit
        // becomes 0, a clear one 255.
        for (uint32_t x = 0; x < h_.width; ++x) out[x] = (row[x / 8] >> (7 - x % 8)) & 1 ? 0 : 255;
      }
      return;
    }
    const uint64_t bps = BytesPerSample(h_);
    // Limits the loop to samples both held and wanted: bytes after the raster are ignored, and
    // half of a two-byte sample at the end is dropped.
    const uint64_t samples = std::min<uint64_t>(available / bps, uint64_t{h_.width} * h_.height * h_.channels);
    if (bps == 1 && h_.maxval == 255 && !wide) {
      std::memcpy(r->pixels.data(), src, samples);
      return;
    }
    for (uint64_t i = 0; i < samples; ++i) {
      const uint32_t v = bps == 2 ? (uint32_t{src[i * 2]} << 8) | src[i * 2 + 1] : src[i];
      Put(r, i, Scale(v, wide));
    }
  }

  void DecodePlain(codecs::Raster* r) const noexcept {
    const uint8_t* d = data_->data();
    const size_t n = data_->size();
    const bool wide = r->bits == 16;
    const uint64_t wanted = uint64_t{h_.width} * h_.height * h_.channels;
    size_t pos = h_.data_offset;
    // samples_present stops the loop before a number cut by the end of the data or a byte that is
    // no sample, so the number branch finds at least one digit and pos keeps moving.
    for (uint64_t i = 0; i < h_.samples_present && i < wanted && pos < n;) {
      const uint8_t c = d[pos];
      if (c == '#') {
        while (pos < n && d[pos] != '\n' && d[pos] != '\r') ++pos;
      } else if (IsSpace(c)) {
        ++pos;
      } else if (h_.kind == Kind::PlainBits) {
        Put(r, i++, c == '1' ? 0 : 255);
        ++pos;
      } else {
        uint32_t v = 0;
        while (pos < n && d[pos] >= '0' && d[pos] <= '9') {
          // The cap keeps a long run of digits from overflowing v. It lies above 65535, so Scale
          // clamps a capped number to maxval just as it would the full one.
          v = std::min<uint32_t>(v * 10 + (d[pos] - '0'), 1u << 20);
          ++pos;
        }
        Put(r, i++, Scale(v, wide));
      }
    }
  }

  // PFM rows are stored bottom first.
  float FloatAt(uint32_t x, uint32_t y, uint32_t c) const noexcept {
    const uint64_t row_bytes = uint64_t{h_.width} * h_.channels * 4;
    // Row 0 of the image is the last row in the file: with height 3 and 24-byte rows, y = 0 starts
    // 48 bytes into the data.
    const uint64_t at = h_.data_offset + (h_.height - 1 - y) * row_bytes + (uint64_t{x} * h_.channels + c) * 4;
    // Samples outside the data read as 0. Since the bottom row comes first, a cut file lacks its
    // top rows.
    if (at + 4 > data_->size()) return 0.0f;
    const uint8_t* p = data_->data() + at;
    const uint32_t bits = h_.little_endian
                              ? uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24)
                              : (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
  }

  CGImageRef CreateFloatAsEightBit() const {
    codecs::Raster raster;
    if (!raster.Allocate(h_.width, h_.height, static_cast<uint8_t>(h_.channels), 8)) return nullptr;
    for (uint32_t y = 0; y < h_.height; ++y) {
      uint8_t* out = raster.row(y);
      for (uint32_t x = 0; x < h_.width; ++x)
        for (uint32_t c = 0; c < h_.channels; ++c) *out++ = codecs::EncodeSRGB8(FloatAt(x, y, c));
    }
    return codecs::CreateImageFromRaster(std::move(raster));
  }

  // Linear floats, as the file holds them.
  CGImageRef CreateFloat() const {
    // Raster::Allocate is not used on this path, so the pixel count is checked here before the
    // vector is sized.
    if (!PixelCountAllowed(h_.width, h_.height)) return nullptr;
    std::vector<float> values(size_t{h_.width} * h_.height * h_.channels);
    float* out = values.data();
    for (uint32_t y = 0; y < h_.height; ++y)
      for (uint32_t x = 0; x < h_.width; ++x)
        for (uint32_t c = 0; c < h_.channels; ++c) *out++ = FloatAt(x, y, c);
    return codecs::CreateLinearFloatImage(h_.width, h_.height, h_.channels, h_.channels == 1, false,
                                          std::move(values));
  }

  Bytes data_;
  Header h_;
};

bool SniffNetpbm(std::span<const uint8_t> head) noexcept {
  if (head.size() < 2 || head[0] != 'P') return false;
  // strchr also finds the terminator of its string, so a zero byte needs its own test.
  if (!std::strchr("1234567Ff", head[1]) || head[1] == '\0') return false;
  return head.size() < 3 || IsSpace(head[2]);
}

std::unique_ptr<Decoder> OpenNetpbm(Bytes data, bool final) noexcept {
  return codecs::OpenWithHeader<NetpbmDecoder>(std::move(data), final, &ParseHeader);
}

}  // namespace

const DecoderDescriptor kNetpbmDecoder = {&kNetpbmFormat, SniffNetpbm, 3, OpenNetpbm};

}  // namespace zekio
