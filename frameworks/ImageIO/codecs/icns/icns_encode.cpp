// Icon family writing: one PNG entry per added image, in the order added.
// The entry type says the size, so only the family's squares fit: 16, 32,
// 64, 128, 256, 512 and 1024 pixels. Four sides have a second type (the
// double-density one of half the side); a second image of such a side takes
// it, as does the first one whose DPI says double density. Pixels are turned
// upright: the format has no orientation.
#include "codecs/icns/icns_format.h"

#include "codecs/png/png_encode.h"
#include "destination/encode_support.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <utility>

namespace zekio {
namespace {

struct Slot {
  uint32_t side;
  char single[5];  // the entry type at 72 DPI
  char twice[5];   // the double-density type of half the side, "" where none
};
constexpr Slot kSlots[] = {
    {16, "icp4", ""},       {32, "icp5", "ic11"}, {64, "icp6", "ic12"},   {128, "ic07", ""},
    {256, "ic08", "ic13"}, {512, "ic09", "ic14"}, {1024, "ic10", ""},
};

void PutBE32(std::vector<uint8_t>* out, uint32_t v) {
  out->insert(out->end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
}

std::string SizeText(uint32_t w, uint32_t h) { return std::to_string(w) + " x " + std::to_string(h); }

// The entry type for an image of this size, marking it taken; nullptr with a
// reason when the family has no free one.
const char* TakeType(uint32_t w, uint32_t h, bool double_density, std::vector<std::string>* taken,
                     std::string* error) {
  for (const Slot& slot : kSlots) {
    if (w != slot.side || h != slot.side) continue;
    const char* order[2] = {slot.single, slot.twice};
    if (double_density) std::swap(order[0], order[1]);
    for (const char* type : order) {
      if (*type == '\0' || std::find(taken->begin(), taken->end(), type) != taken->end()) continue;
      taken->emplace_back(type);
      return type;
    }
    *error = "an icon family has no room for another " + SizeText(w, h) + " image";
    return nullptr;
  }
  *error = "an icon family holds squares of 16, 32, 64, 128, 256, 512 or 1024 pixels, not " + SizeText(w, h);
  return nullptr;
}

bool EncodeICNS(const EncodeJob& job, std::vector<uint8_t>* out, std::string* error) noexcept {
  if (job.images.empty()) {
    *error = "an icon family holds at least one image";
    return false;
  }
  try {
    std::vector<std::string> taken;
    std::vector<uint8_t> file = {'i', 'c', 'n', 's', 0, 0, 0, 0};
    for (const EncodeImage& image : job.images) {
      const ImageSettings settings = ReadImageSettings(image.properties);
      Bitmap bitmap;
      if (!PrepareBitmap(image.image, settings,
                         {.alpha = true, .grey = false, .sixteen = false, .apply_orientation = true}, &bitmap, error)) {
        return false;
      }
      const char* type = TakeType(bitmap.width, bitmap.height, settings.dpi_x >= 144, &taken, error);
      if (!type) return false;
      std::vector<uint8_t> png;
      if (!WritePNG(bitmap, {}, &png, error)) return false;
      if (uint64_t{file.size()} + 8 + png.size() > UINT32_MAX) {
        *error = "icon family too large (4 GiB at most)";
        return false;
      }
      file.insert(file.end(), type, type + 4);
      PutBE32(&file, static_cast<uint32_t>(png.size() + 8));
      file.insert(file.end(), png.begin(), png.end());
    }
    std::vector<uint8_t> length;
    PutBE32(&length, static_cast<uint32_t>(file.size()));
    std::copy(length.begin(), length.end(), file.begin() + 4);
    *out = std::move(file);
    return true;
  } catch (const std::bad_alloc&) {
    *error = "out of memory";
    return false;
  }
}

}  // namespace

bool ICNSHoldsSize(uint32_t width, uint32_t height) noexcept {
  return width == height &&
         std::any_of(std::begin(kSlots), std::end(kSlots), [&](const Slot& slot) { return slot.side == width; });
}

const EncoderDescriptor kICNSEncoder = {&kICNSFormat, EncodeICNS};

}  // namespace zekio
