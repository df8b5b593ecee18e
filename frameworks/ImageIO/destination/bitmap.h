// The pixels an encoder receives: rows top to bottom, components in R, G, B,
// A (or grey, alpha) order, alpha not premultiplied, 16-bit samples in the
// machine's byte order. A Bitmap either borrows the image's own memory (when
// it already has this layout) or owns a converted copy.
#ifndef ZEK_IMAGEIO_DESTINATION_BITMAP_H
#define ZEK_IMAGEIO_DESTINATION_BITMAP_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace zekio {

enum class PixelKind : uint8_t {
  Grey,       // 1 component
  GreyAlpha,  // 2
  RGB,        // 3
  RGBA,       // 4
};

constexpr int ComponentCount(PixelKind kind) noexcept { return static_cast<int>(kind) + 1; }
constexpr bool HasAlpha(PixelKind kind) noexcept {
  return kind == PixelKind::GreyAlpha || kind == PixelKind::RGBA;
}
constexpr bool IsGrey(PixelKind kind) noexcept {
  return kind == PixelKind::Grey || kind == PixelKind::GreyAlpha;
}

struct Bitmap {
  uint32_t width = 0;
  uint32_t height = 0;
  PixelKind kind = PixelKind::RGB;
  uint8_t bits = 8;  // per component: 8 or 16
  size_t stride = 0;  // bytes from one row to the next
  const uint8_t* pixels = nullptr;
  std::vector<uint8_t> storage;  // holds the pixels when they are ours
  std::shared_ptr<const void> keep_alive;  // holds borrowed pixels' owner

  Bitmap() = default;
  Bitmap(const Bitmap&) = delete;
  Bitmap& operator=(const Bitmap&) = delete;
  Bitmap(Bitmap&& o) noexcept { *this = std::move(o); }
  Bitmap& operator=(Bitmap&& o) noexcept {
    width = o.width;
    height = o.height;
    kind = o.kind;
    bits = o.bits;
    stride = o.stride;
    const bool owned = o.pixels != nullptr && !o.storage.empty() && o.pixels == o.storage.data();
    storage = std::move(o.storage);
    keep_alive = std::move(o.keep_alive);
    pixels = owned ? storage.data() : o.pixels;
    o.pixels = nullptr;
    return *this;
  }

  int channels() const noexcept { return ComponentCount(kind); }
  size_t bytes_per_pixel() const noexcept { return static_cast<size_t>(channels()) * (bits / 8); }
  size_t row_bytes() const noexcept { return bytes_per_pixel() * width; }
  const uint8_t* row(uint32_t y) const noexcept { return pixels + stride * y; }

  // Makes an owned, tightly packed bitmap; false when the size overflows.
  bool Allocate(uint32_t w, uint32_t h, PixelKind k, uint8_t b) noexcept;
  uint8_t* mutable_row(uint32_t y) noexcept { return storage.data() + stride * y; }
};

// Conversions between the encoders' layouts, always into a new owned bitmap.
// Dropping alpha composites over `background` (0..1 RGB); grey from colour
// uses Rec. 709 luma weights.
struct Background {
  double r = 1.0, g = 1.0, b = 1.0;
};
bool ConvertBitmap(const Bitmap& in, PixelKind kind, uint8_t bits, const Background& background,
                   Bitmap* out) noexcept;
// One row of `width` pixels, converted as ConvertBitmap does.
void ConvertRow(const uint8_t* src, PixelKind in_kind, uint8_t in_bits, uint32_t width, PixelKind kind, uint8_t bits,
                const Background& background, uint8_t* dst) noexcept;

// True when every alpha sample is fully opaque (or there is no alpha).
bool IsOpaque(const Bitmap& bitmap) noexcept;

}  // namespace zekio

#endif  // ZEK_IMAGEIO_DESTINATION_BITMAP_H
