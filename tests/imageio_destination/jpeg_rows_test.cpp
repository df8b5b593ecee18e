// JPEG written row by row into a sink against TurboJPEG's one call over the
// whole image (what the writer did before it streamed): the same bytes for
// every sampling, both DCT choices, densities and profiles.
#include "codecs/jpeg/jpeg_encode.h"
#include "destination/encode_support.h"
#include "destination/image_rows.h"

#include "test_support.h"

namespace zektest {
namespace {

class JpegRowsTest : public LeakCheckedTest {};

TEST_F(JpegRowsTest, RowsGiveTheBytesOfTheWholeImageCall) {
  const Layout rgb{"rgb8", 8, false, kCGImageAlphaNone};
  const Layout grey{"grey8", 8, true, kCGImageAlphaNone};
  std::vector<uint8_t> icc(70000);  // two APP2 segments
  for (size_t i = 0; i < icc.size(); ++i) icc[i] = static_cast<uint8_t>(i * 7);
  for (const Layout& layout : {rgb, grey}) {
    auto image = MakeImage(131, 77, layout, OpaquePattern);
    for (double quality : {0.3, 0.89, 0.9, 0.97}) {  // 4:2:0, 4:4:4, and the accurate DCT from 96 %
      for (bool extras : {false, true}) {
        SCOPED_TRACE(::testing::Message() << layout.name << " quality " << quality << (extras ? " dpi, icc" : ""));
        zekio::JPEGWriteOptions options;
        options.quality = quality;
        if (extras) {
          options.dpi_x = 300, options.dpi_y = 72;
          options.icc = icc;
        }
        std::string error;
        zekio::Bitmap bitmap;
        const zekio::PixelNeeds needs{.alpha = false, .grey = true, .sixteen = false};
        ASSERT_TRUE(zekio::PrepareBitmap(image.get(), {}, needs, &bitmap, &error)) << error;
        std::vector<uint8_t> whole;
        ASSERT_TRUE(zekio::WriteJPEG(zekio::JPEGPixelsOf(bitmap), options, &whole, &error)) << error;
        zekio::ImageRows rows;
        ASSERT_TRUE(rows.Open(image.get(), {}, needs, &error)) << error;
        std::vector<uint8_t> streamed;
        zekio::VectorSink sink(&streamed);
        ASSERT_TRUE(zekio::WriteJPEG(rows, options, sink, &error)) << error;
        EXPECT_EQ(streamed, whole);
      }
    }
  }
}

}  // namespace
}  // namespace zektest
