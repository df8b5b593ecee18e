// BMP writing. Rows bottom-up, each padded to 4 bytes.
#include "codecs/bmp/bmp_encode.h"
#include "codecs/bmp/bmp_format.h"

#include "destination/encode_support.h"
#include "keys/keys_internal.h"

#include <cmath>
#include <cstring>

namespace zekio {
namespace {

// Appends the low bytes of v, least significant first: 40 in 4 bytes becomes 28 00 00 00 in hex.
void PutLE(std::vector<uint8_t>* out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

constexpr uint32_t kFileHeaderSize = 14;
constexpr uint32_t kInfoHeaderSize = 40;
constexpr uint32_t kV4HeaderSize = 108;
using bmp::kEmbeddedProfile;
using bmp::kV5HeaderSize;
constexpr uint32_t kCalibratedRGB = 0x73524742;    // 'sRGB'
constexpr uint32_t kIntentImages = 4;              // LCS_GM_IMAGES, perceptual

}  // namespace

// Builds the headers in memory, then sends one converted row at a time. False means the image was
// refused or memory ran out, with error set; a failing sink ends the work early but still returns
// true, so callers must check the sink themselves.
bool WriteBMP(ImageRows& bitmap, double dpi_x, double dpi_y, std::span<const uint8_t> icc, ByteSink& sink,
              std::string* error) noexcept {
  try {
    // The header stores both sides as signed 32-bit numbers, and a negative height would mean
    // top-down. The limit also keeps the size products below within 64 bits.
    if (bitmap.bits() != 8 || bitmap.width() == 0 || bitmap.height() == 0 || bitmap.width() > 0x7FFFFFFF ||
        bitmap.height() > 0x7FFFFFFF) {
      *error = "image not writable as BMP";
      return false;
    }
    const bool grey = bitmap.kind() == PixelKind::Grey;
    const bool alpha = HasAlpha(bitmap.kind());
    // BMP has no grey with alpha, so GreyAlpha takes the 32-bit form and its grey is repeated in
    // three channels.
    const uint32_t bits = grey ? 8 : alpha ? 32 : 24;
    // Rounds up to a multiple of 4: 5 pixels of 24 bits are 15 bytes and take 16.
    const uint64_t row_size = (uint64_t{bitmap.width()} * bits / 8 + 3) & ~uint64_t{3};
    const uint64_t image_size = row_size * bitmap.height();
    // A profile needs the V5 header, masks need V4 at least.
    const uint32_t header_size = !icc.empty() ? kV5HeaderSize : alpha ? kV4HeaderSize : kInfoHeaderSize;
    const uint32_t palette_size = grey ? 256 * 4 : 0;
    const uint64_t offset = kFileHeaderSize + header_size + palette_size;
    // The profile follows the pixels; the header gives its offset from itself.
    const uint64_t file_size = offset + image_size + icc.size();
    // The file size and offsets are 32-bit fields, so this must come before the narrowing casts
    // below.
    if (file_size > 0xFFFFFFFFu) {
      *error = "image too large for BMP";
      return false;
    }
    // The headers, then the rows as they come, then the profile.
    std::vector<uint8_t> head;
    head.reserve(static_cast<size_t>(offset));
    std::vector<uint8_t>* out = &head;
    out->push_back('B');
    out->push_back('M');
    PutLE(out, static_cast<uint32_t>(file_size), 4);
    PutLE(out, 0, 4);
    PutLE(out, static_cast<uint32_t>(offset), 4);

    PutLE(out, header_size, 4);
    PutLE(out, bitmap.width(), 4);
    PutLE(out, bitmap.height(), 4);  // positive: bottom-up
    PutLE(out, 1, 2);
    PutLE(out, bits, 2);
    PutLE(out, alpha ? 3 : 0, 4);  // BI_BITFIELDS or BI_RGB
    PutLE(out, static_cast<uint32_t>(image_size), 4);
    // Dots per inch to pixels per metre: 72 / 0.0254 is 2834.6, written as 2835. The reader turns
    // that back into 72.
    PutLE(out, dpi_x > 0 ? static_cast<uint32_t>(std::lround(dpi_x / 0.0254)) : 0, 4);
    PutLE(out, dpi_y > 0 ? static_cast<uint32_t>(std::lround(dpi_y / 0.0254)) : 0, 4);
    PutLE(out, grey ? 256 : 0, 4);
    PutLE(out, 0, 4);
    if (header_size >= kV4HeaderSize) {
      // Masks count only with BI_BITFIELDS.
      PutLE(out, alpha ? 0x00FF0000 : 0, 4);  // red
      PutLE(out, alpha ? 0x0000FF00 : 0, 4);  // green
      PutLE(out, alpha ? 0x000000FF : 0, 4);  // blue
      PutLE(out, alpha ? 0xFF000000 : 0, 4);  // alpha
      PutLE(out, icc.empty() ? kCalibratedRGB : kEmbeddedProfile, 4);
      for (int i = 0; i < 9 + 3; ++i) PutLE(out, 0, 4);  // endpoints and gamma, unused
    }
    if (header_size >= kV5HeaderSize) {
      PutLE(out, kIntentImages, 4);
      // Counted from the start of the DIB header, so the 14 bytes of the file header are left out;
      // ParseHeader adds them back when reading.
      PutLE(out, static_cast<uint32_t>(header_size + palette_size + image_size), 4);
      PutLE(out, static_cast<uint32_t>(icc.size()), 4);
      PutLE(out, 0, 4);  // reserved
    }
    // Entry i is the grey i, so grey samples can be written unchanged as palette indices.
    for (uint32_t i = 0; i < palette_size / 4; ++i) {
      const auto v = static_cast<uint8_t>(i);
      out->insert(out->end(), {v, v, v, 0});
    }

    if (!sink.Write(head)) return true;  // the caller reports the sink's failure

    const size_t bpp = bitmap.bytes_per_pixel();
    // Starts zeroed and each row overwrites only its pixel bytes, so the padding at the end stays
    // zero throughout.
    std::vector<uint8_t> line(static_cast<size_t>(row_size), 0);
    // The decrement sits in the test because y is unsigned: the body sees height - 1 down to 0 and
    // the loop ends without wrapping.
    for (uint32_t y = bitmap.height(); y-- > 0;) {
      const uint8_t* s = bitmap.Row(y);
      uint8_t* d = line.data();
      for (uint32_t x = 0; x < bitmap.width(); ++x, s += bpp) {
        switch (bitmap.kind()) {
          case PixelKind::Grey:
            *d++ = s[0];
            break;
          case PixelKind::GreyAlpha:
            *d++ = s[0], *d++ = s[0], *d++ = s[0], *d++ = s[1];
            break;
          case PixelKind::RGB:
            *d++ = s[2], *d++ = s[1], *d++ = s[0];
            break;
          case PixelKind::RGBA:
            *d++ = s[2], *d++ = s[1], *d++ = s[0], *d++ = s[3];
            break;
        }
      }
      if (!sink.Write(line)) return true;
    }
    // Must come right after the last row, where the V5 header says the profile begins.
    sink.Write(icc);
    return true;
  } catch (const std::bad_alloc&) {
    *error = "out of memory";
    return false;
  }
}

namespace {

bool StreamBMPJob(const EncodeJob& job, ByteSink& sink, std::string* error) noexcept {
  // An empty job is refused as well as one with several images, so images[0] below exists.
  if (job.images.size() != 1) {
    *error = "BMP holds one image";
    return false;
  }
  const ImageSettings settings = ReadImageSettings(job.images[0].properties);
  ImageRows rows;
  // BMP has no orientation tag: the pixels are turned upright instead.
  if (!rows.Open(job.images[0].image, settings,
                 {.alpha = true, .grey = true, .sixteen = false, .apply_orientation = true}, error)) {
    return false;
  }
  // Our reader and others give BMP pixels as RGB, so only an RGB profile fits.
  const std::vector<uint8_t> icc =
      rows.kind() == PixelKind::Grey ? std::vector<uint8_t>{} : ProfileFor(job.images[0].image, rows.kind());
  return WriteBMP(rows, settings.dpi_x, settings.dpi_y, icc, sink, error);
}

}  // namespace

// Both entry points run StreamBMPJob, so output to memory and to a stream has the same bytes.
const EncoderDescriptor kBMPEncoder = {
    .format = &kBMPFormat, .encode = EncodeToVector<StreamBMPJob>, .stream = StreamBMPJob};

}  // namespace zekio
