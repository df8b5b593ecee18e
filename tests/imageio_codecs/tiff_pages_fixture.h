// A three-page TIFF made with libtiff whose pages differ in their tags, GPS,
// IPTC and XMP, for the per-page property tests of the decoder and of
// CGImageSource.
#ifndef ZEK_TESTS_IMAGEIO_CODECS_TIFF_PAGES_FIXTURE_H
#define ZEK_TESTS_IMAGEIO_CODECS_TIFF_PAGES_FIXTURE_H

#include <cstdint>
#include <span>
#include <vector>

namespace codectest {

struct PageExif {
  const char* date_time_original;
  double exposure_time, f_number, focal_length;
  uint16_t iso;
};

struct PageGPS {
  const char* latitude_ref;
  double latitude;
  const char* longitude_ref;
  double longitude;
};

struct PageSpec {
  const char* make;      // as written (may carry trailing blanks)
  const char* model;     // nullptr: not written
  const char* software;  // nullptr: not written
  uint16_t orientation;  // 0: not written
  float x_resolution, y_resolution;
  uint16_t resolution_unit;  // 0: not written
  uint16_t compression;
  uint16_t samples;  // 1 grey, 3 RGB
  const PageExif* exif;  // nullptr: no Exif IFD
  // What a reader must report.
  const char* expected_make;
  int expected_dpi_width, expected_dpi_height;  // 0: none
  const PageGPS* gps = nullptr;          // nullptr: no GPS IFD
  const char* xmp_title = nullptr;       // an XMP packet's dc:title; nullptr: no packet
  const char* iptc_headline = nullptr;   // an IPTC record's Headline; nullptr: no record
  const char* photoshop_headline = nullptr;  // the same in a Photoshop resource block; nullptr: none
};

std::span<const PageSpec> ThreePageSpecs();
// The file as bytes, written through a temporary file.
std::vector<uint8_t> WriteThreePageTIFF();
// A file of these pages.
std::vector<uint8_t> WritePagesTIFF(std::span<const PageSpec> pages);

}  // namespace codectest

#endif  // ZEK_TESTS_IMAGEIO_CODECS_TIFF_PAGES_FIXTURE_H
