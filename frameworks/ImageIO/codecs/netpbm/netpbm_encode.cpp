// Netpbm writing: raw PGM (P5) for grey, raw PPM (P6) for colour, PAM (P7)
// when there is alpha; maxval 65535 with big-endian samples for 16-bit
// images, 255 otherwise. The format has no orientation: pixels are turned
// upright.
#include "codecs/netpbm/netpbm_format.h"

#include "destination/encode_support.h"

#include <cstring>
#include <string>

namespace zekio {
namespace {

// Writes into out only once the bitmap is ready, so a refused job leaves it untouched. Grey or
// colour with alpha becomes PAM, since PGM and PPM have no place for alpha.
bool EncodeNetpbm(const EncodeJob& job, std::vector<uint8_t>* out, std::string* error) noexcept {
  if (job.images.size() != 1) {
    *error = "Netpbm holds one image";
    return false;
  }
  try {
    const ImageSettings settings = ReadImageSettings(job.images[0].properties);
    Bitmap bitmap;
    if (!PrepareBitmap(job.images[0].image, settings,
                       {.alpha = true, .grey = true, .sixteen = true, .apply_orientation = true}, &bitmap, error)) {
      return false;
    }
    const bool wide = bitmap.bits == 16;
    const std::string size = std::to_string(bitmap.width) + " " + std::to_string(bitmap.height);
    const char* maxval = wide ? "65535" : "255";
    std::string header;
    if (HasAlpha(bitmap.kind)) {
      header = "P7\nWIDTH " + std::to_string(bitmap.width) + "\nHEIGHT " + std::to_string(bitmap.height) +
               "\nDEPTH " + std::to_string(bitmap.channels()) + "\nMAXVAL " + maxval + "\nTUPLTYPE " +
               (IsGrey(bitmap.kind) ? "GRAYSCALE_ALPHA" : "RGB_ALPHA") + "\nENDHDR\n";
    } else {
      header = std::string(IsGrey(bitmap.kind) ? "P5\n" : "P6\n") + size + "\n" + maxval + "\n";
    }
    out->clear();
    // One reservation for header and pixels avoids regrowth in the byte-by-byte loop.
    out->reserve(header.size() + bitmap.row_bytes() * bitmap.height);
    out->insert(out->end(), header.begin(), header.end());
    // Components per row, not bytes: 3 RGB pixels are 9 samples, 9 bytes at 8 bits and 18 when
    // wide. Only these are copied, so whatever might follow them in a bitmap row stays out of the
    // file.
    const size_t samples = size_t{bitmap.width} * bitmap.channels();
    for (uint32_t y = 0; y < bitmap.height; ++y) {
      const uint8_t* row = bitmap.row(y);
      if (!wide) {
        out->insert(out->end(), row, row + samples);
        continue;
      }
      for (size_t i = 0; i < samples; ++i) {
        // Samples are read in host order and written high byte first by shifting, so the result is
        // the same on any host: 0x1234 goes out as 0x12, 0x34.
        uint16_t s;
        std::memcpy(&s, row + i * 2, 2);
        out->push_back(static_cast<uint8_t>(s >> 8));
        out->push_back(static_cast<uint8_t>(s));
      }
    }
    return true;
  } catch (const std::bad_alloc&) {
    *error = "out of memory";
    return false;
  }
}

}  // namespace

const EncoderDescriptor kNetpbmEncoder = {&kNetpbmFormat, EncodeNetpbm};

}  // namespace zekio
