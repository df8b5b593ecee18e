// A DNG as cameras and converters write it, made with libtiff: IFD0 holds
// an 8-bit RGB JPEG preview and the DNG tags, its one SubIFD the sensor's
// CFA data (RGGB, 16-bit, uncompressed). Shared by the raw tests and the
// raw benchmark, which makes a full-size one.
#ifndef ZEK_TESTS_IMAGEIO_CODECS_DNG_WRITER_H
#define ZEK_TESTS_IMAGEIO_CODECS_DNG_WRITER_H

#include <cstdint>
#include <string>

namespace dngfixture {

struct DngLayout {
  uint32_t width = 640, height = 426;                  // the CFA image
  uint32_t preview_width = 1024, preview_height = 683;  // 0: no preview
  // The preview is one flat colour, so a caller can tell it from a decode
  // of the CFA data (a gradient under a checkerboard); or, when
  // `textured_preview`, the same scene with grain, as a camera's is.
  uint8_t preview_rgb[3] = {40, 160, 90};
  bool textured_preview = false;
  uint16_t orientation = 1;
  const char* make = "ZEK Optics";
  const char* model = "Sample Raw One";
  const char* unique_model = "ZEK Sample Raw One";
  const char* serial = "SN-0042";
};

// Writes the file; false with the reason in `error`.
bool WriteDng(const std::string& path, const DngLayout& layout, std::string* error);

}  // namespace dngfixture

#endif  // ZEK_TESTS_IMAGEIO_CODECS_DNG_WRITER_H
