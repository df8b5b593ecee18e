// Targa writing: run-length encoded, top-left origin; 8-bit grey, 24-bit
// BGR or 32-bit BGRA (grey with alpha becomes BGRA, which every reader
// takes). A version 2 footer and extension area say whether the alpha
// channel is meaningful. Pixels are turned upright: the format has no
// orientation.
#include "codecs/tga/tga_format.h"

#include "destination/encode_support.h"

#include <cstring>
#include <string>

namespace zekio {
namespace {

void PutLE16(std::vector<uint8_t>* out, uint32_t v) {
  out->push_back(static_cast<uint8_t>(v));
  out->push_back(static_cast<uint8_t>(v >> 8));
}
void PutLE32(std::vector<uint8_t>* out, uint32_t v) {
  PutLE16(out, v & 0xFFFF);
  PutLE16(out, v >> 16);
}

// Run-length packets of one row (packets never cross rows, as the format
// recommends): a run of 2 or more equal pixels, or up to 128 raw ones.
void EncodeRow(const uint8_t* px, uint32_t width, size_t bpp, std::vector<uint8_t>* out) {
  uint32_t x = 0;
  while (x < width) {
    uint32_t run = 1;
    while (x + run < width && run < 128 && std::memcmp(px + (x + run) * bpp, px + x * bpp, bpp) == 0) ++run;
    if (run >= 2) {
      out->push_back(static_cast<uint8_t>(0x80 | (run - 1)));
      out->insert(out->end(), px + x * bpp, px + (x + 1) * bpp);
      x += run;
      continue;
    }
    uint32_t raw = 1;
    while (x + raw < width && raw < 128 &&
           !(x + raw + 1 < width && std::memcmp(px + (x + raw) * bpp, px + (x + raw + 1) * bpp, bpp) == 0))
      ++raw;
    out->push_back(static_cast<uint8_t>(raw - 1));
    out->insert(out->end(), px + x * bpp, px + (x + raw) * bpp);
    x += raw;
  }
}

bool EncodeTGA(const EncodeJob& job, std::vector<uint8_t>* out, std::string* error) noexcept {
  if (job.images.size() != 1) {
    *error = "TGA holds one image";
    return false;
  }
  try {
    const ImageSettings settings = ReadImageSettings(job.images[0].properties);
    Bitmap bitmap;
    if (!PrepareBitmap(job.images[0].image, settings,
                       {.alpha = true, .grey = true, .sixteen = false, .apply_orientation = true}, &bitmap, error)) {
      return false;
    }
    if (bitmap.width > 0xFFFF || bitmap.height > 0xFFFF) {
      *error = "image too large for TGA (65535 pixels a side at most)";
      return false;
    }
    const bool grey = bitmap.kind == PixelKind::Grey;
    const bool alpha = HasAlpha(bitmap.kind);
    const size_t bpp = grey ? 1 : alpha ? 4 : 3;
    out->clear();
    out->insert(out->end(), {0, 0, static_cast<uint8_t>(grey ? 11 : 10), 0, 0, 0, 0, 0, 0, 0, 0, 0});
    PutLE16(out, bitmap.width);
    PutLE16(out, bitmap.height);
    out->push_back(static_cast<uint8_t>(bpp * 8));
    out->push_back(static_cast<uint8_t>(0x20 | (alpha ? 8 : 0)));  // top-left origin, alpha bits

    std::vector<uint8_t> line(size_t{bitmap.width} * bpp);
    for (uint32_t y = 0; y < bitmap.height; ++y) {
      const uint8_t* s = bitmap.row(y);
      uint8_t* d = line.data();
      for (uint32_t x = 0; x < bitmap.width; ++x) {
        switch (bitmap.kind) {
          case PixelKind::Grey: *d++ = s[0], s += 1; break;
          case PixelKind::GreyAlpha: *d++ = s[0], *d++ = s[0], *d++ = s[0], *d++ = s[1], s += 2; break;
          case PixelKind::RGB: *d++ = s[2], *d++ = s[1], *d++ = s[0], s += 3; break;
          case PixelKind::RGBA: *d++ = s[2], *d++ = s[1], *d++ = s[0], *d++ = s[3], s += 4; break;
        }
      }
      EncodeRow(line.data(), bitmap.width, bpp, out);
    }

    // Extension area: all fields empty but the attributes type.
    const size_t extension_offset = out->size();
    PutLE16(out, 495);
    out->resize(out->size() + 492, 0);
    out->push_back(alpha ? 3 : 0);  // 3: meaningful alpha
    PutLE32(out, static_cast<uint32_t>(extension_offset));
    PutLE32(out, 0);  // no developer area
    static const char kSignature[] = "TRUEVISION-XFILE.";
    out->insert(out->end(), kSignature, kSignature + sizeof kSignature);
    return true;
  } catch (const std::bad_alloc&) {
    *error = "out of memory";
    return false;
  }
}

}  // namespace

const EncoderDescriptor kTGAEncoder = {&kTGAFormat, EncodeTGA};

}  // namespace zekio
