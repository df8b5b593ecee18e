/*
 * Feeds an image's pixels to an encoder one row at a time, turning and converting as it goes. Open
 * picks the source bitmap and settles the output layout and size; Row then sends a request through
 * a cached strip of turned rows, a one-row conversion buffer, both or neither. An empty converted_
 * means that the stored layout already fits. Row relies on what a successful Open has set up.
 */
#include "destination/image_rows.h"

#include "common/orient.h"
#include "common/resample.h"

#include <algorithm>

namespace zekio {
namespace {

// Upright rows turned together: the turn reads the source in 64-pixel
// tiles, and 64 rows of a wide image stay within the caches.
constexpr uint32_t kStripRows = 64;

}  // namespace

bool ImageRows::Open(CGImageRef image, const ImageSettings& settings, const PixelNeeds& needs,
                     std::string* error) noexcept {
  Close();
  if (!image || CFGetTypeID(image) != CGImageGetTypeID()) {
    *error = "not an image";
    return false;
  }
  const int orientation = needs.apply_orientation && settings.orientation > 1 ? settings.orientation : 1;
  bool scaled = false;
  if (settings.max_pixel_size > 0) {
    const PixelSize size = {static_cast<uint32_t>(CGImageGetWidth(image)),
                            static_cast<uint32_t>(CGImageGetHeight(image))};
    const PixelSize fit = FitWithin(size, settings.max_pixel_size);
    scaled = fit.width != size.width || fit.height != size.height;
  }
  if (scaled) {
    // The small image is made whole, upright and in the encoder's layout.
    if (!PrepareBitmap(image, settings, needs, &stored_, error)) return false;
    // The scaled bitmap is upright already, so Row must not turn it a second time.
    orientation_ = 1;
  } else {
    if (!BitmapFromImage(image, &stored_, error)) return false;
    orientation_ = orientation;
  }
  kind_ = stored_.kind;
  // Alpha goes first, then grey widens: grey with alpha becomes RGB for an encoder that takes
  // neither, and RGBA for one that takes alpha but no grey.
  if (!needs.alpha && HasAlpha(kind_)) kind_ = IsGrey(kind_) ? PixelKind::Grey : PixelKind::RGB;
  if (!needs.grey && IsGrey(kind_)) kind_ = HasAlpha(kind_) ? PixelKind::RGBA : PixelKind::RGB;
  bits_ = needs.sixteen ? stored_.bits : 8;
  background_ = settings.background;
  UprightSize(stored_.width, stored_.height, orientation_, &width_, &height_);
  try {
    if (orientation_ > 1) strip_.resize(stored_.bytes_per_pixel() * width_ * std::min(kStripRows, height_));
    // row_bytes() is computed from kind_, bits_ and width_, so these must be final by now.
    if (kind_ != stored_.kind || bits_ != stored_.bits) converted_.resize(row_bytes());
  } catch (...) {
    Close();
    *error = "out of memory";
    return false;
  }
  return true;
}

const uint8_t* ImageRows::Row(uint32_t y) noexcept {
  const uint8_t* row = nullptr;
  if (orientation_ <= 1) {
    row = stored_.row(y);
  } else {
    const size_t upright_row_bytes = stored_.bytes_per_pixel() * width_;
    if (y < strip_first_ || y >= strip_first_ + strip_rows_) {
      // Strips start at multiples of 64: with a height of 150, row 130 loads rows 128 to 149 and
      // is found at offset 2. After Close strip_rows_ is 0, so the first request loads a strip.
      strip_first_ = y / kStripRows * kStripRows;
      strip_rows_ = std::min(kStripRows, height_ - strip_first_);
      OrientRows(stored_.pixels, stored_.stride, stored_.width, stored_.height, stored_.bytes_per_pixel(),
                 orientation_, strip_first_, strip_rows_, strip_.data(), upright_row_bytes);
    }
    row = strip_.data() + upright_row_bytes * (y - strip_first_);
  }
  if (converted_.empty()) return row;
  ConvertRow(row, stored_.kind, stored_.bits, width_, kind_, bits_, background_, converted_.data());
  return converted_.data();
}

void ImageRows::Close() noexcept {
  stored_ = Bitmap();
  // Swapping with an empty vector gives the memory back, which clear() would not do.
  std::vector<uint8_t>().swap(strip_);
  std::vector<uint8_t>().swap(converted_);
  strip_first_ = strip_rows_ = 0;
  width_ = height_ = 0;
}

}  // namespace zekio
