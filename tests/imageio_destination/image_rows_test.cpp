// Rows read a strip at a time, turned and converted as they are asked for,
// against the whole prepared bitmap, for every orientation and for the
// layouts that are borrowed, converted on the way in, or converted per row.
#include "destination/encode_support.h"
#include "destination/image_rows.h"

#include "test_support.h"

#include <cstring>

namespace zektest {
namespace {

class ImageRowsTest : public LeakCheckedTest {};

TEST_F(ImageRowsTest, EveryRowMatchesTheWholePreparedBitmap) {
  const Layout layouts[] = {
      {"rgb8", 8, false, kCGImageAlphaNone},
      {"rgba8", 8, false, kCGImageAlphaLast},
      {"rgbx8", 8, false, kCGImageAlphaNoneSkipLast},
      {"premultiplied", 8, false, kCGImageAlphaPremultipliedLast},
      {"grey8", 8, true, kCGImageAlphaNone},
      {"rgba16", 16, false, kCGImageAlphaLast | kCGBitmapByteOrder16Little},
  };
  const std::pair<const char*, zekio::PixelNeeds> needs[] = {
      {"everything", {.alpha = true, .grey = true, .sixteen = true, .apply_orientation = true}},
      {"no alpha, 8 bits", {.alpha = false, .grey = true, .sixteen = false, .apply_orientation = true}},
      {"colour only", {.alpha = true, .grey = false, .sixteen = false, .apply_orientation = true}},
      {"as stored", {.alpha = true, .grey = true, .sixteen = true, .apply_orientation = false}},
  };
  struct Size {
    uint32_t w, h;
  };
  for (const auto [w, h] : {Size{131, 70}, Size{70, 131}}) {
  for (const Layout& layout : layouts) {
    auto image = MakeImage(w, h, layout, Pattern);
    for (const auto& [need_name, need] : needs) {
      for (int orientation = 1; orientation <= 8; ++orientation) {
        for (uint32_t max_size : {0u, 50u}) {
          SCOPED_TRACE(::testing::Message() << w << "x" << h << " " << layout.name << ", " << need_name << ", orientation " << orientation
                                            << ", max size " << max_size);
          zekio::ImageSettings settings;
          settings.orientation = orientation;
          settings.max_pixel_size = max_size;
          settings.background = {0.25, 0.5, 1.0};
          std::string error;
          zekio::Bitmap whole;
          ASSERT_TRUE(zekio::PrepareBitmap(image.get(), settings, need, &whole, &error)) << error;
          zekio::ImageRows rows;
          ASSERT_TRUE(rows.Open(image.get(), settings, need, &error)) << error;
          ASSERT_EQ(rows.width(), whole.width);
          ASSERT_EQ(rows.height(), whole.height);
          ASSERT_EQ(rows.kind(), whole.kind);
          ASSERT_EQ(rows.bits(), whole.bits);
          size_t wrong_rows = 0;
          // Bottom up, as a BMP writer asks for them.
          for (uint32_t y = rows.height(); y-- > 0;) {
            if (std::memcmp(rows.Row(y), whole.row(y), whole.row_bytes()) != 0) ++wrong_rows;
          }
          EXPECT_EQ(wrong_rows, 0u);
        }
      }
    }
  }
  }
}

}  // namespace
}  // namespace zektest
