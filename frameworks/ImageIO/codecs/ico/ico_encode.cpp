// Icon writing: one directory entry per added image. Entries above 64
// pixels a side are PNG, which keeps them small; smaller ones are 32-bit BMP
// with an AND mask, which every icon reader takes. The directory's size
// bytes say 0 from 256 pixels on; a PNG entry larger than that keeps its
// pixels and its own size rather than losing them to a scale-down. Pixels
// are turned upright: the format has no orientation.
#include "codecs/ico/ico_format.h"

#include "codecs/png/png_encode.h"
#include "destination/encode_support.h"

#include <cstring>

namespace zekio {
namespace {

constexpr uint32_t kLargestBMP = 64;

void PutLE16(std::vector<uint8_t>* out, uint32_t v) {
  out->push_back(static_cast<uint8_t>(v));
  out->push_back(static_cast<uint8_t>(v >> 8));
}
void PutLE32(std::vector<uint8_t>* out, uint32_t v) {
  PutLE16(out, v & 0xFFFF);
  PutLE16(out, v >> 16);
}

// BITMAPINFOHEADER (height doubled for the mask), BGRA rows bottom-up, then
// the mask: set where alpha is 0.
void WriteBMP(const Bitmap& b, std::vector<uint8_t>* out) {
  PutLE32(out, 40);
  PutLE32(out, b.width);
  PutLE32(out, b.height * 2);
  PutLE16(out, 1);
  PutLE16(out, 32);
  const size_t mask_stride = (size_t{b.width} + 31) / 32 * 4;
  PutLE32(out, 0);
  PutLE32(out, static_cast<uint32_t>((size_t{b.width} * 4 + mask_stride) * b.height));
  for (int i = 0; i < 4; ++i) PutLE32(out, 0);
  const bool alpha = HasAlpha(b.kind);
  const int n = b.channels();
  for (uint32_t y = b.height; y-- > 0;) {
    const uint8_t* s = b.row(y);
    for (uint32_t x = 0; x < b.width; ++x, s += n) {
      const uint8_t r = s[0], g = n >= 3 ? s[1] : s[0], bl = n >= 3 ? s[2] : s[0];
      out->insert(out->end(), {bl, g, r, alpha ? s[n - 1] : uint8_t{255}});
    }
  }
  for (uint32_t y = b.height; y-- > 0;) {
    std::vector<uint8_t> mask(mask_stride, 0);
    const uint8_t* s = b.row(y);
    for (uint32_t x = 0; x < b.width && alpha; ++x, s += n) {
      if (s[n - 1] == 0) mask[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    }
    out->insert(out->end(), mask.begin(), mask.end());
  }
}

bool EncodeICO(const EncodeJob& job, std::vector<uint8_t>* out, std::string* error) noexcept {
  if (job.images.empty() || job.images.size() > 0xFFFF) {
    *error = "an icon holds 1 to 65535 images";
    return false;
  }
  try {
    std::vector<std::vector<uint8_t>> payloads;
    std::vector<std::pair<uint32_t, uint32_t>> sizes;
    for (const EncodeImage& image : job.images) {
      const ImageSettings settings = ReadImageSettings(image.properties);
      Bitmap bitmap;
      if (!PrepareBitmap(image.image, settings,
                         {.alpha = true, .grey = false, .sixteen = false, .apply_orientation = true}, &bitmap, error)) {
        return false;
      }
      std::vector<uint8_t> payload;
      if (bitmap.width > kLargestBMP || bitmap.height > kLargestBMP) {
        if (!WritePNG(bitmap, {}, &payload, error)) return false;
      } else {
        WriteBMP(bitmap, &payload);
      }
      payloads.push_back(std::move(payload));
      sizes.emplace_back(bitmap.width, bitmap.height);
    }
    out->clear();
    PutLE16(out, 0);
    PutLE16(out, 1);
    PutLE16(out, static_cast<uint32_t>(payloads.size()));
    uint64_t offset = 6 + 16 * payloads.size();
    for (size_t i = 0; i < payloads.size(); ++i) {
      if (offset + payloads[i].size() > UINT32_MAX) {
        *error = "icon too large (4 GiB at most)";
        return false;
      }
      // 0 stands for 256 and more.
      out->push_back(static_cast<uint8_t>(sizes[i].first >= 256 ? 0 : sizes[i].first));
      out->push_back(static_cast<uint8_t>(sizes[i].second >= 256 ? 0 : sizes[i].second));
      out->insert(out->end(), {0, 0});
      PutLE16(out, 1);
      PutLE16(out, 32);
      PutLE32(out, static_cast<uint32_t>(payloads[i].size()));
      PutLE32(out, static_cast<uint32_t>(offset));
      offset += payloads[i].size();
    }
    for (const auto& p : payloads) out->insert(out->end(), p.begin(), p.end());
    return true;
  } catch (const std::bad_alloc&) {
    *error = "out of memory";
    return false;
  }
}

}  // namespace

const EncoderDescriptor kICOEncoder = {&kICOFormat, EncodeICO};

}  // namespace zekio
