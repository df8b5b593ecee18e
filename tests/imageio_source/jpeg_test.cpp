// JPEG specifics: progressive flag, grey, CMYK colours against an
// independent decoder, and DCT-scaled thumbnails of large images.
#include "support.h"
#include <zek_test/oracle.h>
#include <zek_test/scratch.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <unistd.h>

#include <jpeglib.h>

namespace zektest {
namespace {

using JpegTest = SourceTest;

TEST_F(JpegTest, ProgressiveAndGreyAreReported) {
  Pixels grey = Quadrants(16, 16, 1);
  auto source = SourceFromBytes(EncodeJpeg(grey, true));
  auto props = CFRef<CFDictionaryRef>::Adopt(CGImageSourceCopyPropertiesAtIndex(source.get(), 0, nullptr));
  EXPECT_EQ(StringValue(CFDictionaryGetValue(props.get(), kCGImagePropertyColorModel)), "Gray");
  EXPECT_EQ(CFDictionaryGetValue(SubDict(props.get(), kCGImagePropertyJFIFDictionary),
                                 kCGImagePropertyJFIFIsProgressive),
            kCFBooleanTrue);
  ImageRef image = ImageRef::Adopt(CGImageSourceCreateImageAtIndex(source.get(), 0, nullptr));
  ASSERT_TRUE(image);
  EXPECT_EQ(CGColorSpaceGetNumberOfComponents(CGImageGetColorSpace(image.get())), 1u);
}

// A CMYK JPEG written through libjpeg decodes to the colours an independent
// decoder gives (the plain formula, no profile).
TEST_F(JpegTest, CmykFixtureColoursMatchAnIndependentDecoder) {
  Pixels cmyk;
  cmyk.width = 32;
  cmyk.height = 24;
  cmyk.channels = 4;
  for (uint32_t y = 0; y < cmyk.height; ++y) {
    for (uint32_t x = 0; x < cmyk.width; ++x) {
      const uint8_t ink[4] = {static_cast<uint8_t>(x * 8), static_cast<uint8_t>(y * 10), static_cast<uint8_t>(x < 16 ? 30 : 220),
                              static_cast<uint8_t>(y < 12 ? 0 : 90)};
      cmyk.data.insert(cmyk.data.end(), ink, ink + 4);
    }
  }
  const std::vector<uint8_t> bytes = EncodeJpeg(cmyk, false, 98);
  const std::string jpg = MakeScratchFolder("zek_cmyk_fixture_") + "/fixture.jpg";
  FILE* f = std::fopen(jpg.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  const Pixels reference = ImageMagickSRGB(jpg);
  std::remove(jpg.c_str());
  ASSERT_FALSE(reference.data.empty());
  ExpectCmykColoursMatch(bytes, reference);
}

TEST_F(JpegTest, SmallThumbnailOfALargeJpegIsExactSize) {
  auto source = SourceFromBytes(EncodeJpeg(Quadrants(2000, 1500), false, 80));
  auto options = Options({{kCGImageSourceCreateThumbnailFromImageAlways, kCFBooleanTrue},
                          {kCGImageSourceThumbnailMaxPixelSize, Number(100).get()}});
  ImageRef thumb = ImageRef::Adopt(CGImageSourceCreateThumbnailAtIndex(source.get(), 0, options.get()));
  ASSERT_TRUE(thumb);
  EXPECT_EQ(CGImageGetWidth(thumb.get()), 100u);
  EXPECT_EQ(CGImageGetHeight(thumb.get()), 75u);
  const Pixels p = ReadRGBA(thumb.get());
  EXPECT_GT(p.at(10, 10)[0], 200);  // still red top-left
  EXPECT_LT(p.at(10, 10)[2], 60);
}


// libjpeg's own decode at 1/8 scale with the thumbnail settings (fast IDCT,
// plain upsampling), all scans read: the reference for the DC-only read.
Pixels DecodeEighth(const std::vector<uint8_t>& bytes) {
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&cinfo, TRUE);
  cinfo.out_color_space = JCS_RGB;
  cinfo.scale_num = 1;
  cinfo.scale_denom = 8;
  cinfo.dct_method = JDCT_IFAST;
  cinfo.do_fancy_upsampling = FALSE;
  jpeg_start_decompress(&cinfo);
  Pixels p;
  p.width = cinfo.output_width;
  p.height = cinfo.output_height;
  p.channels = 3;
  p.data.resize(size_t{p.width} * p.height * 3);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = p.data.data() + size_t{cinfo.output_scanline} * p.width * 3;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return p;
}

// The start of every scan (its SOS marker) in a JPEG.
std::vector<size_t> ScanStarts(const std::vector<uint8_t>& bytes) {
  std::vector<size_t> starts;
  for (size_t i = 0; i + 1 < bytes.size(); ++i) {
    if (bytes[i] == 0xFF && bytes[i + 1] == 0xDA) starts.push_back(i);
  }
  return starts;
}

// A progressive JPEG's 1/8 thumbnail is read only up to the scan that
// completes the DC coefficients (its refinement included). The picture is
// libjpeg's reading of every scan but for the chroma detail its later scans
// add; and a scan past that point that libjpeg refuses costs nothing.
TEST_F(JpegTest, ProgressiveEighthScaleThumbnailStopsAfterTheDcScans) {
  Pixels picture;
  picture.width = 800;
  picture.height = 600;
  picture.channels = 3;
  for (uint32_t y = 0; y < picture.height; ++y) {
    for (uint32_t x = 0; x < picture.width; ++x) {
      const uint32_t n = (x * 7919u + y * 104729u) ^ (x * y);
      const uint8_t rgb[3] = {static_cast<uint8_t>(x / 4 + (n & 31)), static_cast<uint8_t>(y / 3 + (n >> 5 & 31)),
                              static_cast<uint8_t>((x + y) / 6 + (n >> 10 & 63))};
      picture.data.insert(picture.data.end(), rgb, rgb + 3);
    }
  }
  const std::vector<uint8_t> progressive = EncodeJpeg(picture, true, 90);
  // The scan after the DC refinement (Ss = Se = 0, Ah > 0) made invalid: its
  // spectral selection runs backwards, which libjpeg refuses outright.
  std::vector<uint8_t> broken_late = progressive;
  const std::vector<size_t> scans = ScanStarts(progressive);
  std::optional<size_t> after_dc;
  for (size_t i = 0; i + 1 < scans.size(); ++i) {
    const size_t at = scans[i], ns = progressive[at + 4];
    const size_t ss = at + 5 + 2 * ns;
    if (progressive[ss] == 0 && progressive[ss + 1] == 0 && (progressive[ss + 2] >> 4) != 0) after_dc = scans[i + 1];
  }
  ASSERT_TRUE(after_dc) << "libjpeg's progression refines DC before its last AC scans";
  const size_t ss = *after_dc + 5 + 2 * progressive[*after_dc + 4];
  broken_late[ss] = 9;
  broken_late[ss + 1] = 2;

  const Pixels reference = DecodeEighth(progressive);
  ASSERT_EQ(reference.width, 100u);
  auto options = Options({{kCGImageSourceCreateThumbnailFromImageAlways, kCFBooleanTrue},
                          {kCGImageSourceThumbnailMaxPixelSize, Number(100).get()}});
  for (const std::vector<uint8_t>* bytes : {&progressive, static_cast<const std::vector<uint8_t>*>(&broken_late)}) {
    SCOPED_TRACE(bytes == &progressive ? "as written" : "a refused scan after the DC ones");
    auto source = SourceFromBytes(*bytes);
    ImageRef thumb = ImageRef::Adopt(CGImageSourceCreateThumbnailAtIndex(source.get(), 0, options.get()));
    ASSERT_TRUE(thumb);
    Pixels got = ReadRGBA(thumb.get());
    ASSERT_EQ(got.width, reference.width);
    ASSERT_EQ(got.height, reference.height);
    int worst = 0;
    double total = 0;
    for (uint32_t y = 0; y < got.height; ++y) {
      for (uint32_t x = 0; x < got.width; ++x) {
        for (int c = 0; c < 3; ++c) {
          const int d = std::abs(got.at(x, y)[c] - reference.at(x, y)[c]);
          worst = std::max(worst, d);
          total += d;
        }
      }
    }
    EXPECT_LE(worst, 16);
    EXPECT_LE(total / (got.width * got.height * 3.0), 1.5);
  }
  // The full image needs every scan: the refused one makes it fail.
  auto source = SourceFromBytes(broken_late);
  EXPECT_FALSE(ImageRef::Adopt(CGImageSourceCreateImageAtIndex(source.get(), 0, nullptr)));
}

// A flat grey progressive JPEG of 65 scans: the DC in two steps of
// successive approximation around one scan per AC coefficient.
std::vector<uint8_t> GreyJpegOf65Scans(uint32_t side) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = cinfo.image_height = side;
  cinfo.input_components = 1;
  cinfo.in_color_space = JCS_GRAYSCALE;
  jpeg_set_defaults(&cinfo);
  std::vector<jpeg_scan_info> scans;
  scans.push_back({1, {0}, 0, 0, 0, 1});
  for (int k = 1; k < 64; ++k) scans.push_back({1, {0}, k, k, 0, 0});
  scans.push_back({1, {0}, 0, 0, 1, 0});
  cinfo.scan_info = scans.data();
  cinfo.num_scans = static_cast<int>(scans.size());
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<JSAMPLE> row(side, 140);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW rows[] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::vector<uint8_t> out(buffer, buffer + size);
  free(buffer);
  return out;
}

// Each progressive scan walks every coefficient of the image: the scans a
// file may have shrink as its area grows (2^30 / pixels), so 65 scans pass
// at 2048 x 2048 (256 allowed) and are refused at 4096 x 4096 (64).
TEST_F(JpegTest, ProgressiveScansAreBoundedByTheirWorkOverTheArea) {
  const struct {
    uint32_t side;
    bool decodes;
  } cases[] = {{2048, true}, {4096, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.side);
    auto source = SourceFromBytes(GreyJpegOf65Scans(c.side));
    ImageRef image = ImageRef::Adopt(CGImageSourceCreateImageAtIndex(source.get(), 0, nullptr));
    EXPECT_EQ(static_cast<bool>(image), c.decodes);
  }
  // The same area in the usual handful of scans decodes.
  auto usual = SourceFromBytes(EncodeJpeg(Quadrants(4096, 4096, 1), true));
  ImageRef image = ImageRef::Adopt(CGImageSourceCreateImageAtIndex(usual.get(), 0, nullptr));
  EXPECT_TRUE(image);
}

}  // namespace
}  // namespace zektest
