/*
 * Writes a synthetic DNG through one libtiff handle, directory by directory. WriteDng puts the
 * camera tags in the first directory, adds the preview when both its sizes are non-zero, and then
 * writes the sensor data as that directory's child; without a preview, the tags and sensor data
 * share the first directory. The order matters because libtiff applies tags to the current
 * directory until it is written. SceneLevel supplies both the sensor data and the textured
 * preview, so they show the same scene. A failed write comes back as false with a reason, and the
 * handle closes on every path.
 */
#include "dng_writer.h"

#include <tiffio.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace dngfixture {
namespace {

struct TiffClose {
  void operator()(TIFF* tif) const noexcept { TIFFClose(tif); }
};

// A scene with structure in both directions, so a decode is not flat.
uint16_t SceneLevel(uint32_t x, uint32_t y, uint32_t width, uint32_t height, int channel) {
  // Scales the position to 0..3999 whatever the image size: x = 320 of 640 gives 2000, so channel
  // 0 at y = 0 is 300 + 1000 + 0 = 1300. The highest level is 300 + 1999 + 200 = 2499, below the
  // white level WriteCfa declares.
  const uint32_t gx = x * 4000 / (width ? width : 1);
  const uint32_t gy = y * 4000 / (height ? height : 1);
  const uint32_t band = ((x / 32 + y / 32) % 2) * 200;
  switch (channel) {
    case 0: return static_cast<uint16_t>(300 + gx / 2 + band);
    case 1: return static_cast<uint16_t>(300 + (gx + gy) / 4 + band);
    default: return static_cast<uint16_t>(300 + gy / 2 + band);
  }
}

bool WritePreview(TIFF* tif, const DngLayout& layout) {
  TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_REDUCEDIMAGE);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, layout.preview_width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, layout.preview_height);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_JPEG);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
  // Rows are handed over as RGB and libtiff converts them to YCbCr. This and the next two settings
  // belong to the JPEG codec, so they must follow the compression tag.
  TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
  TIFFSetField(tif, TIFFTAG_JPEGQUALITY, 90);
  TIFFSetField(tif, TIFFTAG_JPEGTABLESMODE, 0);  // a whole JPEG per strip, as raw readers expect
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, layout.preview_height);
  std::vector<uint8_t> row(size_t{layout.preview_width} * 3);
  for (uint32_t y = 0; y < layout.preview_height; ++y) {
    for (uint32_t x = 0; x < layout.preview_width; ++x) {
      for (int c = 0; c < 3; ++c) {
        uint32_t level = layout.preview_rgb[c];
        if (layout.textured_preview) {
          // Unsigned arithmetic wraps, and the shift keeps the top five bits. The grain depends
          // only on position and channel, so the same layout gives the same pixels.
          const uint32_t grain = (x * 2654435761u ^ y * 40503u ^ uint32_t(c) * 977u) >> 27;  // 0..31
          // A level can reach 249 + 31 = 280, so it is capped before the cast to a byte would wrap
          // it.
          level = std::min<uint32_t>(255, SceneLevel(x, y, layout.preview_width, layout.preview_height, c) / 10 + grain);
        }
        row[size_t{x} * 3 + c] = static_cast<uint8_t>(level);
      }
    }
    if (TIFFWriteScanline(tif, row.data(), y, 0) < 0) return false;
  }
  return true;
}

void WriteCameraTags(TIFF* tif, const DngLayout& layout) {
  const uint8_t version[4] = {1, 4, 0, 0};
  const uint8_t backward[4] = {1, 1, 0, 0};
  // The version tags have a fixed length and take just the array; tags of variable length, such as
  // the colour matrix, need a count first. The arguments are variadic, so the compiler does not
  // catch a mix-up.
  TIFFSetField(tif, TIFFTAG_DNGVERSION, version);
  TIFFSetField(tif, TIFFTAG_DNGBACKWARDVERSION, backward);
  TIFFSetField(tif, TIFFTAG_MAKE, layout.make);
  TIFFSetField(tif, TIFFTAG_MODEL, layout.model);
  TIFFSetField(tif, TIFFTAG_ORIENTATION, layout.orientation);
  TIFFSetField(tif, TIFFTAG_UNIQUECAMERAMODEL, layout.unique_model);
  TIFFSetField(tif, TIFFTAG_CAMERASERIALNUMBER, layout.serial);
  // XYZ to camera: the sRGB matrix, so the camera sees as sRGB does.
  const float xyz_to_camera[9] = {3.2406f, -1.5372f, -0.4986f, -0.9689f, 1.8758f, 0.0415f, 0.0557f, -0.2040f, 1.0570f};
  TIFFSetField(tif, TIFFTAG_COLORMATRIX1, 9, xyz_to_camera);
  TIFFSetField(tif, TIFFTAG_CALIBRATIONILLUMINANT1, 21);  // D65
  const float neutral[3] = {0.5f, 1.0f, 0.6f};
  TIFFSetField(tif, TIFFTAG_ASSHOTNEUTRAL, 3, neutral);
}

bool WriteCfa(TIFF* tif, const DngLayout& layout) {
  TIFFSetField(tif, TIFFTAG_SUBFILETYPE, 0);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, layout.width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, layout.height);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, 32803);  // CFA
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 64);
  const uint16_t dim[2] = {2, 2};
  // Red, green, green, blue in row order; the channel choice in the loop below must agree with it.
  const uint8_t rggb[4] = {0, 1, 1, 2};
  TIFFSetField(tif, TIFFTAG_CFAREPEATPATTERNDIM, dim);
  TIFFSetField(tif, TIFFTAG_CFAPATTERN, 4, rggb);
  const uint32_t white[1] = {4095};
  TIFFSetField(tif, TIFFTAG_WHITELEVEL, 1, white);
  std::vector<uint16_t> row(layout.width);
  for (uint32_t y = 0; y < layout.height; ++y) {
    for (uint32_t x = 0; x < layout.width; ++x) {
      const int channel = (y % 2 == 0) ? (x % 2 == 0 ? 0 : 1) : (x % 2 == 0 ? 1 : 2);
      row[x] = SceneLevel(x, y, layout.width, layout.height, channel);
    }
    if (TIFFWriteScanline(tif, row.data(), y, 0) < 0) return false;
  }
  return true;
}

}  // namespace

bool WriteDng(const std::string& path, const DngLayout& layout, std::string* error) {
  std::unique_ptr<TIFF, TiffClose> tif(TIFFOpen(path.c_str(), "w"));
  if (!tif) {
    *error = "cannot create " + path;
    return false;
  }
  const bool preview = layout.preview_width > 0 && layout.preview_height > 0;
  uint64_t sub_offset = 0;
  if (preview) {
    WriteCameraTags(tif.get(), layout);
    // Announces one child directory, so libtiff makes the next directory written a SubIFD and
    // fills in its real offset over this zero. It must be set before the preview directory is
    // written.
    TIFFSetField(tif.get(), TIFFTAG_SUBIFD, 1, &sub_offset);
    if (!WritePreview(tif.get(), layout) || !TIFFWriteDirectory(tif.get())) {
      *error = "the preview IFD could not be written";
      return false;
    }
  } else {
    WriteCameraTags(tif.get(), layout);
  }
  if (!WriteCfa(tif.get(), layout) || !TIFFWriteDirectory(tif.get())) {
    *error = "the CFA IFD could not be written";
    return false;
  }
  return true;
}

}  // namespace dngfixture
