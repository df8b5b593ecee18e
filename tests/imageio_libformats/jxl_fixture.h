// JPEG XL files made by libjxl's own encoder, for reading tests: lossless
// RGB(A) frames, animation durations, orientation, Exif and XMP boxes.
#ifndef ZEK_TESTS_IMAGEIO_LIBFORMATS_JXL_FIXTURE_H
#define ZEK_TESTS_IMAGEIO_LIBFORMATS_JXL_FIXTURE_H

#include <cstdint>
#include <string>
#include <vector>

namespace zektest {

struct JxlSpec {
  uint32_t width = 8, height = 6;
  bool alpha = false;
  std::vector<std::vector<uint8_t>> frames;  // RGB or RGBA, 8 bits, one per frame
  std::vector<uint32_t> durations_ms;        // an animation when not empty
  uint32_t loops = 0;
  int orientation = 1;
  std::vector<uint8_t> exif;  // a TIFF structure; boxed as "Exif"
  std::string xmp;            // boxed as "xml "
  bool compress_boxes = false;  // Brotli ("brob") boxes
};

std::vector<uint8_t> MakeJxl(const JxlSpec& spec);

// A small TIFF structure with IFD0 Make and Artist.
std::vector<uint8_t> TiffWithMakeAndArtist(const std::string& make, const std::string& artist);
// An XMP packet with dc:title.
std::string XmpWithTitle(const std::string& title);

}  // namespace zektest

#endif  // ZEK_TESTS_IMAGEIO_LIBFORMATS_JXL_FIXTURE_H
