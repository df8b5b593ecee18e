// Radiance reading: RGBE and XYZE pixels, flat, old-style run-length and
// the per-component run-length scanlines, with the four row orders whose
// rows run along X (-Y/+Y with +X/-X). Values are linear floats: kept as
// floats with ShouldAllowFloat, otherwise clamped to [0, 1] and sRGB-encoded
// (the OpenEXR rule). EXPOSURE is reported, not undone: the pixels are
// what the file stores.
#include "codecs/radiance/radiance_format.h"

#include "codecs/shared/decode_support.h"
#include "codecs/shared/single_image_decoder.h"
#include "codecs/shared/srgb_transfer.h"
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

// ParseHeader fills this in and the decoder reads it. The default status is InvalidData, so a bare
// early return rejects the file. parsed turns true only once the size and row order are accepted,
// so a cut file still has both.
struct Header {
  Status status = Status::InvalidData;
  bool parsed = false;
  bool xyz = false;
  uint32_t width = 0, height = 0;
  bool bottom_up = false, right_to_left = false;
  double exposure = 1.0;
  size_t data_offset = 0;
};

// rfind with start position 0 can match only at the very beginning, so it does not search the
// whole string.
bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// Reads scanline after scanline into `out` (width * 4 bytes each, may be
// null to only walk the data); returns how many complete rows the data holds.
uint32_t WalkScanlines(const uint8_t* d, size_t n, size_t pos, uint32_t width, uint32_t height, uint8_t* out) {
  // A walk without output still writes its pixels here, since a repeat code copies the pixel
  // before it.
  std::vector<uint8_t> line(size_t{width} * 4);
  for (uint32_t y = 0; y < height; ++y) {
    uint8_t* row = out ? out + size_t{y} * width * 4 : line.data();
    // The per-component form opens each scanline with 2, 2 and the width, high byte first: 640 is
    // 2, 2, 2, 128. On a mismatch the same bytes are read as flat pixels, so the form is chosen
    // anew for each row.
    const bool new_rle = width >= 8 && width < 32768 && pos + 4 <= n && d[pos] == 2 && d[pos + 1] == 2 &&
                         !(d[pos + 2] & 0x80) && ((uint32_t{d[pos + 2]} << 8) | d[pos + 3]) == width;
    if (new_rle) {
      pos += 4;
      // Each component's run-length codes in turn.
      for (int c = 0; c < 4; ++c) {
        uint32_t x = 0;
        while (x < width) {
          if (pos >= n) return y;
          uint32_t count = d[pos++];
          // Above 128 is a run of one value, otherwise that many literal bytes follow: 131 repeats
          // the next byte 3 times, 3 copies three bytes. A code may not cross the end of its row,
          // and a zero count is refused because x would not advance.
          if (count > 128) {
            count -= 128;
            if (pos >= n || x + count > width) return y;
            const uint8_t v = d[pos++];
            for (uint32_t i = 0; i < count; ++i) row[(x + i) * 4 + c] = v;
          } else {
            if (count == 0 || x + count > width || pos + count > n) return y;
            for (uint32_t i = 0; i < count; ++i) row[(x + i) * 4 + c] = d[pos + i];
            pos += count;
          }
          x += count;
        }
      }
      continue;
    }
    // Flat pixels, where (1, 1, 1, n) repeats the previous pixel n times,
    // with consecutive repeats shifted by 8 bits each.
    uint32_t x = 0;
    int shift = 0;
    while (x < width) {
      if (pos + 4 > n) return y;
      const uint8_t* p = d + pos;
      pos += 4;
      if (p[0] == 1 && p[1] == 1 && p[2] == 1) {
        // A repeat needs an earlier pixel in its own row. The shift limit allows four repeats in
        // succession, which keeps the count within 32 bits and the 64-bit sum from overflowing.
        if (x == 0 || shift > 24) return y;
        // (1, 1, 1, 2) followed by (1, 1, 1, 1) gives 2 + (1 << 8) = 258 copies. An ordinary pixel
        // sets the shift back to 0.
        const uint64_t count = uint64_t{p[3]} << shift;
        if (x + count > width) return y;
        for (uint64_t i = 0; i < count; ++i, ++x) std::memcpy(row + x * 4, row + (x - 1) * 4, 4);
        shift += 8;
      } else {
        std::memcpy(row + x * 4, p, 4);
        ++x;
        shift = 0;
      }
    }
  }
  return height;
}

// Reads the text lines up to an empty one, then the size line, then tests the pixel data by
// walking it. `final` only decides whether running out of bytes is an error or a wait for more.
Header ParseHeader(const ByteBuffer& data, bool final, const Limits& limits) {
  Header h;
  const Status short_header = final ? Status::UnexpectedEOF : Status::ReadingHeader;
  const uint8_t* d = data.data();
  const size_t n = data.size();
  if (n < 2 || d[0] != '#' || d[1] != '?') return n < 2 ? Header{short_header} : h;
  size_t pos = 0;
  // Takes one line and steps over its newline. It fails both when the data ends and when a line
  // grows too long; in the second case pos is still short of n, which is how the loop below tells
  // damage from missing bytes.
  auto line = [&](std::string* out) {
    out->clear();
    while (pos < n && d[pos] != '\n') {
      if (out->size() > 4096) return false;
      out->push_back(static_cast<char>(d[pos++]));
    }
    if (pos >= n) return false;
    ++pos;
    return true;
  };
  std::string text;
  bool have_format = false;
  // The "#?" line passes through here as the first line and matches neither prefix. The cap stops
  // endless header text from being scanned.
  for (int lines = 0;; ++lines) {
    if (lines > 1024) return h;
    if (!line(&text)) {
      h.status = pos >= n ? short_header : Status::InvalidData;
      return h;
    }
    if (text.empty()) break;
    if (StartsWith(text, "FORMAT=")) {
      const std::string format = text.substr(7);
      if (format == "32-bit_rle_xyze") {
        h.xyz = true;
      } else if (format != "32-bit_rle_rgbe") {
        return h;
      }
      have_format = true;
    } else if (StartsWith(text, "EXPOSURE=")) {
      const double e = std::strtod(text.c_str() + 9, nullptr);
      // Repeated EXPOSURE lines multiply together; zero, negative and non-finite values are
      // ignored.
      if (e > 0 && std::isfinite(e)) h.exposure *= e;
    }
  }
  (void)have_format;  // writers that leave it out mean RGBE
  if (!line(&text)) {
    h.status = short_header;
    return h;
  }
  char ysign = 0, xsign = 0, yaxis = 0, xaxis = 0;
  unsigned long height = 0, width = 0;
  int used = 0;
  // "-Y 480 +X 640" gives height 480 and width 640, top row first, left to right. %n is not
  // counted among the six conversions; comparing it with the length rejects trailing text.
  if (std::sscanf(text.c_str(), "%c%c %lu %c%c %lu%n", &ysign, &yaxis, &height, &xsign, &xaxis, &width, &used) != 6 ||
      static_cast<size_t>(used) != text.size() || yaxis != 'Y' || xaxis != 'X' || (ysign != '-' && ysign != '+') ||
      (xsign != '-' && xsign != '+')) {
    return h;  // column-major orders are not read
  }
  if (width == 0 || height == 0 || !codecs::HeaderSizeReadable(width, height, limits)) return h;
  h.width = static_cast<uint32_t>(width);
  h.height = static_cast<uint32_t>(height);
  h.bottom_up = ysign == '+';
  h.right_to_left = xsign == '-';
  h.data_offset = pos;
  h.parsed = true;
  // The data is walked once to tell a complete file from a cut one; the
  // walk costs what the data holds.
  const uint64_t backed = (n - pos) * 32;
  const bool plausible = !codecs::TooLargeForItsData(uint64_t{h.width} * h.height, backed, limits);
  // The plausibility test comes first, so a header claiming a huge image over little data is not
  // walked at all.
  const bool complete = plausible && WalkScanlines(d, n, pos, h.width, h.height, nullptr) == h.height;
  h.status = complete ? Status::Complete : final ? Status::UnexpectedEOF : Status::Incomplete;
  return h;
}

// One RGBE (or XYZE) pixel as linear floats.
void ToFloat(const uint8_t* p, bool xyz, float* out) {
  // A zero exponent means black whatever the other three bytes hold.
  if (p[3] == 0) {
    out[0] = out[1] = out[2] = 0.0f;
    return;
  }
  // The scale is 2^(e - 136): 128 for the exponent's bias and 8 to turn a byte into a fraction.
  // Bytes (128, 64, 32, 129) have scale 1/128 and become 1.0, 0.5 and 0.25.
  const float f = std::ldexp(1.0f, int{p[3]} - (128 + 8));
  const float a = p[0] * f, b = p[1] * f, c = p[2] * f;
  if (!xyz) {
    out[0] = a, out[1] = b, out[2] = c;
    return;
  }
  // CIE XYZ to linear sRGB (D65).
  out[0] = 3.2404542f * a - 1.5371385f * b - 0.4985314f * c;
  out[1] = -0.9692660f * a + 1.8760108f * b + 0.0415560f * c;
  out[2] = 0.0556434f * a - 0.2040259f * b + 1.0572252f * c;
}

// Decoding takes two steps: WalkScanlines unpacks the rows in file order, then Stored finds the
// source of each upright pixel while ToFloat converts it. Row order is thus settled in the pixels,
// and no orientation property is set.
class RadianceDecoder final : public codecs::SingleImageDecoder<Header> {
 public:
  using SingleImageDecoder::SingleImageDecoder;

  void AddImageProperties(size_t index, CFMutableDictionaryRef props) const noexcept override {
    if (index >= ImageCount()) return;
    SetInt32(props, k::kCGImagePropertyPixelWidth, static_cast<int32_t>(h_.width));
    SetInt32(props, k::kCGImagePropertyPixelHeight, static_cast<int32_t>(h_.height));
    SetInt32(props, k::kCGImagePropertyDepth, 32);
    CFDictionarySetValue(props, k::kCGImagePropertyColorModel, k::kCGImagePropertyColorModelRGB);
    SetBool(props, k::kCGImagePropertyIsFloat, true);
  }

  CGImageRef CreateImage(size_t index, const DecodeRequest& request) const noexcept override {
    if (index >= ImageCount()) return nullptr;
    try {
      const size_t stored_bytes = data_->size() - h_.data_offset;
      if (codecs::TooLargeForItsData(uint64_t{h_.width} * h_.height, uint64_t{stored_bytes} * 32)) return nullptr;
      codecs::Raster rgbe;  // the stored bytes, four per pixel, rows as stored
      if (!rgbe.Allocate(h_.width, h_.height, 4, 8)) return nullptr;
      // The row count is ignored, so a cut file still gives an image with the rows that were read.
      // Rows are written width * 4 bytes apart, so the raster must have no padding between them.
      WalkScanlines(data_->data(), data_->size(), h_.data_offset, h_.width, h_.height, rgbe.pixels.data());
      return request.allow_float ? CreateFloat(rgbe) : CreateEightBit(rgbe);
    } catch (...) {
      return nullptr;
    }
  }

 private:
  const uint8_t* Stored(const codecs::Raster& rgbe, uint32_t x, uint32_t y) const noexcept {
    // Output (x, y) is mirrored on each axis the file stores backwards: with height 480 and
    // bottom_up, output row 0 comes from stored row 479.
    const uint32_t sy = h_.bottom_up ? h_.height - 1 - y : y;
    const uint32_t sx = h_.right_to_left ? h_.width - 1 - x : x;
    return rgbe.row(sy) + size_t{sx} * 4;
  }

  CGImageRef CreateEightBit(const codecs::Raster& rgbe) const {
    codecs::Raster out;
    if (!out.Allocate(h_.width, h_.height, 3, 8)) return nullptr;
    for (uint32_t y = 0; y < h_.height; ++y) {
      uint8_t* o = out.row(y);
      for (uint32_t x = 0; x < h_.width; ++x) {
        float v[3];
        ToFloat(Stored(rgbe, x, y), h_.xyz, v);
        for (float c : v) *o++ = codecs::EncodeSRGB8(c);
      }
    }
    return codecs::CreateImageFromRaster(std::move(out));
  }

  CGImageRef CreateFloat(const codecs::Raster& rgbe) const {
    // A failed allocation here throws, and CreateImage's catch turns it into null.
    std::vector<float> values(size_t{h_.width} * h_.height * 3);
    float* o = values.data();
    for (uint32_t y = 0; y < h_.height; ++y)
      for (uint32_t x = 0; x < h_.width; ++x, o += 3) ToFloat(Stored(rgbe, x, y), h_.xyz, o);
    return codecs::CreateLinearFloatImage(h_.width, h_.height, 3, false, false, std::move(values));
  }
};

bool SniffRadiance(std::span<const uint8_t> head) noexcept {
  static const char* const kMagics[] = {"#?RADIANCE", "#?RGBE"};
  for (const char* magic : kMagics) {
    const size_t len = std::strlen(magic);
    // With fewer bytes than the magic, only those present are compared, so "#?" alone already
    // matches.
    const size_t n = std::min(len, head.size());
    if (n >= 2 && std::memcmp(head.data(), magic, n) == 0) return true;
  }
  return false;
}

std::unique_ptr<Decoder> OpenRadiance(Bytes data, bool final) noexcept {
  return codecs::OpenWithHeader<RadianceDecoder>(std::move(data), final, &ParseHeader);
}

}  // namespace

// 10 is the length of "#?RADIANCE", the longer of the two magics.
const DecoderDescriptor kRadianceDecoder = {&kRadianceFormat, SniffRadiance, 10, OpenRadiance};

}  // namespace zekio
