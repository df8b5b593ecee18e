#include "tiff_pages_fixture.h"

#include <gtest/gtest.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace codectest {
namespace {

const PageExif kSecondPageExif = {"2021:03:04 05:06:07", 0.004, 2.8, 50, 400};

// Page 0 is plain; page 1 has trailing blanks in Make, orientation 6, unequal
// inch resolutions and an Exif IFD; page 2 stores no orientation and gives
// its resolution per centimetre.
const PageSpec kPages[] = {
    {"Alpha Cam", "A1", "Writer One", 1, 72, 72, RESUNIT_INCH, COMPRESSION_NONE, 3, nullptr, "Alpha Cam", 72, 72},
    {"Beta Cam  ", "B2", "Writer Two", 6, 300, 150, RESUNIT_INCH, COMPRESSION_LZW, 3, &kSecondPageExif, "Beta Cam",
     300, 150},
    {"Gamma", nullptr, nullptr, 0, 100, 100, RESUNIT_CENTIMETER, COMPRESSION_ADOBE_DEFLATE, 1, nullptr, "Gamma", 254,
     254},
};

constexpr uint32_t kWidth = 8, kHeight = 4;

void WriteExif(TIFF* tif, const PageExif& exif, uint64_t* offset) {
  ASSERT_EQ(TIFFCreateEXIFDirectory(tif), 0);
  TIFFSetField(tif, EXIFTAG_DATETIMEORIGINAL, exif.date_time_original);
  // libtiff takes Exif rationals as doubles.
  TIFFSetField(tif, EXIFTAG_EXPOSURETIME, exif.exposure_time);
  TIFFSetField(tif, EXIFTAG_FNUMBER, exif.f_number);
  TIFFSetField(tif, EXIFTAG_FOCALLENGTH, exif.focal_length);
  uint16_t iso = exif.iso;
  TIFFSetField(tif, EXIFTAG_ISOSPEEDRATINGS, 1, &iso);
  ASSERT_TRUE(TIFFWriteCustomDirectory(tif, offset));
  // Back to a fresh image directory for the page itself.
  TIFFFreeDirectory(tif);
  ASSERT_EQ(TIFFCreateDirectory(tif), 0);
}

void WritePage(TIFF* tif, const PageSpec& page, uint8_t shade) {
  uint64_t exif_offset = 0;
  if (page.exif) WriteExif(tif, *page.exif, &exif_offset);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kWidth);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kHeight);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, page.samples);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, page.samples == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, page.compression);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, kHeight);
  TIFFSetField(tif, TIFFTAG_MAKE, page.make);
  if (page.model) TIFFSetField(tif, TIFFTAG_MODEL, page.model);
  if (page.software) TIFFSetField(tif, TIFFTAG_SOFTWARE, page.software);
  if (page.orientation) TIFFSetField(tif, TIFFTAG_ORIENTATION, page.orientation);
  TIFFSetField(tif, TIFFTAG_XRESOLUTION, page.x_resolution);
  TIFFSetField(tif, TIFFTAG_YRESOLUTION, page.y_resolution);
  if (page.resolution_unit) TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, page.resolution_unit);
  if (page.exif) TIFFSetField(tif, TIFFTAG_EXIFIFD, exif_offset);
  std::vector<uint8_t> row(size_t{kWidth} * page.samples, shade);
  for (uint32_t y = 0; y < kHeight; ++y) ASSERT_EQ(TIFFWriteScanline(tif, row.data(), y, 0), 1);
  ASSERT_TRUE(TIFFWriteDirectory(tif));
}

}  // namespace

std::span<const PageSpec> ThreePageSpecs() { return kPages; }

std::vector<uint8_t> WriteThreePageTIFF() {
  std::string path = ::testing::TempDir() + "zek_three_pages_XXXXXX";
  const int fd = mkstemp(path.data());
  if (fd < 0) return {};
  close(fd);
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  if (tif == nullptr) return {};
  uint8_t shade = 40;
  for (const PageSpec& page : kPages) {
    WritePage(tif, page, shade);
    shade = static_cast<uint8_t>(shade + 80);
  }
  TIFFClose(tif);
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::remove(path.c_str());
  return bytes;
}

}  // namespace codectest
