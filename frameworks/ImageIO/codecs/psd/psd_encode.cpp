// Photoshop writing: one flattened composite, PackBits coded, 8 or 16-bit
// grey or RGB with alpha when the image has it, and the image's ICC
// profile as a resource. An image with alpha carries one empty layer
// record whose negative count marks the composite's extra channel as its
// transparency, as Photoshop does. Exif, IPTC and XMP resources are added
// by the metadata layer afterwards. Pixels are turned upright.
#include "codecs/psd/psd_format.h"

#include "destination/encode_support.h"

#include <cstring>
#include <string>

namespace zekio {
namespace {

void Put16(std::vector<uint8_t>* out, uint32_t v) {
  out->push_back(static_cast<uint8_t>(v >> 8));
  out->push_back(static_cast<uint8_t>(v));
}
void Put32(std::vector<uint8_t>* out, uint32_t v) {
  Put16(out, v >> 16);
  Put16(out, v & 0xFFFF);
}

// PackBits of one row: repeats of 3 or more bytes, literals of up to 128.
void PackBits(const uint8_t* row, size_t n, std::vector<uint8_t>* out) {
  size_t x = 0;
  while (x < n) {
    size_t run = 1;
    while (x + run < n && run < 128 && row[x + run] == row[x]) ++run;
    if (run >= 3) {
      out->push_back(static_cast<uint8_t>(257 - run));
      out->push_back(row[x]);
      x += run;
      continue;
    }
    size_t take = 1;
    while (x + take < n && take < 128 &&
           !(x + take + 2 < n && row[x + take] == row[x + take + 1] && row[x + take] == row[x + take + 2]))
      ++take;
    out->push_back(static_cast<uint8_t>(take - 1));
    out->insert(out->end(), row + x, row + x + take);
    x += take;
  }
}

void PutResource(std::vector<uint8_t>* out, uint16_t id, const std::vector<uint8_t>& data) {
  out->insert(out->end(), {'8', 'B', 'I', 'M'});
  Put16(out, id);
  Put16(out, 0);  // empty name
  Put32(out, static_cast<uint32_t>(data.size()));
  out->insert(out->end(), data.begin(), data.end());
  if (data.size() & 1) out->push_back(0);
}

// One empty layer named "Background", counted negative.
void PutTransparentLayerSection(std::vector<uint8_t>* out) {
  std::vector<uint8_t> info;
  Put16(&info, 0xFFFF);  // -1
  info.resize(info.size() + 16, 0);
  Put16(&info, 0);
  info.insert(info.end(), {'8', 'B', 'I', 'M', 'n', 'o', 'r', 'm', 255, 0, 0, 0});
  static const char kName[] = "Background";
  std::vector<uint8_t> extra(8, 0);
  extra.push_back(sizeof kName - 1);
  extra.insert(extra.end(), kName, kName + sizeof kName - 1);
  while (extra.size() % 4) extra.push_back(0);
  Put32(&info, static_cast<uint32_t>(extra.size()));
  info.insert(info.end(), extra.begin(), extra.end());
  if (info.size() & 1) info.push_back(0);
  Put32(out, static_cast<uint32_t>(info.size() + 8));
  Put32(out, static_cast<uint32_t>(info.size()));
  out->insert(out->end(), info.begin(), info.end());
  Put32(out, 0);  // no global layer mask
}

bool EncodePSD(const EncodeJob& job, std::vector<uint8_t>* out, std::string* error) noexcept {
  if (job.images.size() != 1) {
    *error = "a Photoshop file holds one flattened image";
    return false;
  }
  try {
    const ImageSettings settings = ReadImageSettings(job.images[0].properties);
    Bitmap bitmap;
    if (!PrepareBitmap(job.images[0].image, settings,
                       {.alpha = true, .grey = true, .sixteen = true, .apply_orientation = true}, &bitmap, error)) {
      return false;
    }
    if (bitmap.width > 30000 || bitmap.height > 30000) {
      *error = "image too large for PSD (30000 pixels a side at most)";
      return false;
    }
    const bool grey = bitmap.kind == PixelKind::Grey || bitmap.kind == PixelKind::GreyAlpha;
    const bool alpha = HasAlpha(bitmap.kind);
    const uint32_t channels = (grey ? 1 : 3) + (alpha ? 1 : 0);
    const uint32_t bytes = bitmap.bits / 8;
    out->clear();
    out->insert(out->end(), {'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0});
    Put16(out, channels);
    Put32(out, bitmap.height);
    Put32(out, bitmap.width);
    Put16(out, bitmap.bits);
    Put16(out, grey ? 1 : 3);
    Put32(out, 0);  // no colour mode data

    std::vector<uint8_t> resources;
    const std::vector<uint8_t> icc = ProfileFor(job.images[0].image, bitmap);
    if (!icc.empty()) PutResource(&resources, 1039, icc);
    Put32(out, static_cast<uint32_t>(resources.size()));
    out->insert(out->end(), resources.begin(), resources.end());
    if (alpha) {
      PutTransparentLayerSection(out);
    } else {
      Put32(out, 0);
    }

    Put16(out, 1);  // PackBits
    const size_t table = out->size();
    out->resize(table + size_t{channels} * bitmap.height * 2, 0);
    std::vector<uint8_t> row(size_t{bitmap.width} * bytes);
    for (uint32_t c = 0; c < channels; ++c) {
      for (uint32_t y = 0; y < bitmap.height; ++y) {
        const uint8_t* s = bitmap.pixels + bitmap.stride * y;
        for (uint32_t x = 0; x < bitmap.width; ++x) {
          const uint8_t* sample = s + (size_t{x} * channels + c) * bytes;
          if (bytes == 2) {
            uint16_t v;
            std::memcpy(&v, sample, 2);
            row[x * 2] = static_cast<uint8_t>(v >> 8);
            row[x * 2 + 1] = static_cast<uint8_t>(v);
          } else {
            row[x] = sample[0];
          }
        }
        const size_t before = out->size();
        PackBits(row.data(), row.size(), out);
        const size_t length = out->size() - before;  // at most 30000 * 2 * 129 / 128 bytes
        const size_t entry = table + (size_t{c} * bitmap.height + y) * 2;
        (*out)[entry] = static_cast<uint8_t>(length >> 8);
        (*out)[entry + 1] = static_cast<uint8_t>(length);
      }
    }
    return true;
  } catch (const std::bad_alloc&) {
    *error = "out of memory";
    return false;
  }
}

}  // namespace

const EncoderDescriptor kPSDEncoder = {&kPSDFormat, EncodePSD};

}  // namespace zekio
