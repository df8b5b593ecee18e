// The JP2 file format's boxes around a codestream.
#include "codecs/jpeg2000/jp2_encode.h"

#include <cmath>
#include <cstring>

namespace zekio::jp2 {
namespace {

class BoxWriter {
 public:
  explicit BoxWriter(std::vector<uint8_t>* out) : out_(out) {}
  void U8(uint8_t v) { out_->push_back(v); }
  void U16(uint16_t v) { out_->insert(out_->end(), {uint8_t(v >> 8), uint8_t(v)}); }
  void U32(uint32_t v) { out_->insert(out_->end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}); }
  void Bytes(std::span<const uint8_t> b) { out_->insert(out_->end(), b.begin(), b.end()); }
  void Type(const char (&type)[5]) { out_->insert(out_->end(), type, type + 4); }

  // Opens a box; Close fills its length in.
  size_t Open(const char (&type)[5]) {
    const size_t at = out_->size();
    U32(0);
    Type(type);
    return at;
  }
  void Close(size_t at) {
    const uint32_t size = static_cast<uint32_t>(out_->size() - at);
    for (int i = 0; i < 4; ++i) (*out_)[at + size_t(i)] = uint8_t(size >> (24 - 8 * i));
  }

 private:
  std::vector<uint8_t>* out_;
};

// The UUID boxes' identifiers, as the readers of JP2 Exif and XMP expect them.
constexpr uint8_t kExifUUID[16] = {'J', 'p', 'g', 'T', 'i', 'f', 'f', 'E', 'x', 'i', 'f', '-', '>', 'J', 'P', '2'};
constexpr uint8_t kXmpUUID[16] = {0xBE, 0x7A, 0xCF, 0xCB, 0x97, 0xA9, 0x42, 0xE8,
                                  0x9C, 0x71, 0x99, 0x94, 0x91, 0xE3, 0xAF, 0xAC};

// A resolution in pixels per metre as N / D x 10^E with 16-bit N and D.
void Resolution(BoxWriter& w, double dpi_y, double dpi_x) {
  // dpi / 0.0254 = dpi x 100 / 254 x 10^2
  const auto part = [](double dpi, uint16_t* n, int8_t* e) {
    double v = dpi * 100;
    *e = 2;
    while (v > 65535 && *e < 8) {
      v /= 10;
      ++*e;
    }
    *n = static_cast<uint16_t>(std::lround(std::min(v, 65535.0)));
  };
  uint16_t vn, hn;
  int8_t ve, he;
  part(dpi_y, &vn, &ve);
  part(dpi_x, &hn, &he);
  w.U16(vn);
  w.U16(254);
  w.U16(hn);
  w.U16(254);
  w.U8(uint8_t(ve));
  w.U8(uint8_t(he));
}

}  // namespace

std::vector<uint8_t> WrapCodestream(const BoxContents& b, std::span<const uint8_t> codestream) {
  std::vector<uint8_t> out;
  out.reserve(codestream.size() + b.icc.size() + b.exif.size() + b.xmp.size() + 256);
  BoxWriter w(&out);
  w.Bytes(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>("\0\0\0\x0CjP  \r\n\x87\n"), 12));

  size_t box = w.Open("ftyp");
  w.Type("jp2 ");
  w.U32(0);
  w.Type("jp2 ");
  w.Close(box);

  const size_t header = w.Open("jp2h");
  box = w.Open("ihdr");
  w.U32(b.height);
  w.U32(b.width);
  w.U16(b.components);
  w.U8(uint8_t(b.bits - 1));  // unsigned samples
  w.U8(7);                    // wavelet compression
  w.U8(0);                    // colour space known
  w.U8(0);                    // no intellectual property box
  w.Close(box);
  box = w.Open("colr");
  if (!b.icc.empty()) {
    w.U8(2);  // restricted ICC profile
    w.U8(0);
    w.U8(0);
    w.Bytes(b.icc);
  } else {
    w.U8(1);  // enumerated
    w.U8(0);
    w.U8(0);
    w.U32(b.grey ? 17 : 16);  // greyscale, sRGB
  }
  w.Close(box);
  if (b.alpha) {
    box = w.Open("cdef");
    w.U16(b.components);
    for (uint16_t c = 0; c < b.components; ++c) {
      const bool is_alpha = c == b.components - 1;
      w.U16(c);
      w.U16(is_alpha ? 1 : 0);                          // opacity, or colour
      w.U16(is_alpha ? 0 : static_cast<uint16_t>(c + 1));  // the whole image, or its colour
    }
    w.Close(box);
  }
  if (b.dpi_x > 0 && b.dpi_y > 0) {
    const size_t res = w.Open("res ");
    box = w.Open("resc");
    Resolution(w, b.dpi_y, b.dpi_x);
    w.Close(box);
    w.Close(res);
  }
  w.Close(header);

  if (!b.exif.empty()) {
    box = w.Open("uuid");
    w.Bytes(kExifUUID);
    w.Bytes(b.exif);
    w.Close(box);
  }
  if (!b.xmp.empty()) {
    box = w.Open("uuid");
    w.Bytes(kXmpUUID);
    w.Bytes(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(b.xmp.data()), b.xmp.size()));
    w.Close(box);
  }
  box = w.Open("jp2c");
  w.Bytes(codestream);
  w.Close(box);
  return out;
}

}  // namespace zekio::jp2
