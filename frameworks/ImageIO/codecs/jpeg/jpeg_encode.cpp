// JPEG writing: TurboJPEG into a buffer of the worst-case size, then the
// JFIF density patched in (TurboJPEG always writes aspect ratio 1:1).
#include "codecs/jpeg/jpeg_encode.h"
#include "codecs/jpeg/jpeg_format.h"

#include "destination/encode_support.h"
#include "keys/keys_internal.h"

#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace zekio {
namespace {

struct TJDeleter {
  void operator()(void* handle) const noexcept { tjDestroy(handle); }
};
struct TJBufferDeleter {
  void operator()(unsigned char* buffer) const noexcept { tjFree(buffer); }
};

// Chroma at full resolution from quality 0.9 on, where 4:2:0 would be the
// visible loss; below it the usual 4:2:0.
int Subsampling(const JPEGPixels& pixels, double quality) {
  if (pixels.pixel_format == TJPF_GRAY) return TJSAMP_GRAY;
  return quality >= 0.9 ? TJSAMP_444 : TJSAMP_420;
}

void PatchJFIFDensity(std::vector<uint8_t>* jpeg, double dpi_x, double dpi_y) {
  // SOI, APP0 marker, length, "JFIF\0", version, units, Xdensity, Ydensity.
  auto& b = *jpeg;
  if (b.size() < 18 || b[2] != 0xFF || b[3] != 0xE0 || b[6] != 'J' || b[7] != 'F' || b[8] != 'I' ||
      b[9] != 'F' || b[10] != 0) {
    return;
  }
  const auto x = static_cast<uint16_t>(std::clamp<long>(std::lround(dpi_x), 1, 65535));
  const auto y = static_cast<uint16_t>(std::clamp<long>(std::lround(dpi_y), 1, 65535));
  b[13] = 1;  // dots per inch
  b[14] = static_cast<uint8_t>(x >> 8);
  b[15] = static_cast<uint8_t>(x);
  b[16] = static_cast<uint8_t>(y >> 8);
  b[17] = static_cast<uint8_t>(y);
}

}  // namespace

JPEGPixels JPEGPixelsOf(const Bitmap& bitmap) noexcept {
  JPEGPixels p;
  p.data = bitmap.pixels;
  p.width = bitmap.width;
  p.height = bitmap.height;
  p.stride = bitmap.stride;
  p.pixel_format = bitmap.kind == PixelKind::Grey ? TJPF_GRAY : TJPF_RGB;
  return p;
}

int JPEGQualityPercent(double quality) noexcept {
  if (!std::isfinite(quality)) return 75;
  return static_cast<int>(std::clamp<long>(std::lround(quality * 100), 1, 100));
}

// The profile split over APP2 "ICC_PROFILE" segments (at most 255 of them),
// placed after SOI and the JFIF APP0 segment.
bool InsertICCSegments(const std::vector<uint8_t>& icc, std::vector<uint8_t>* jpeg) {
  constexpr size_t kChunk = 65535 - 2 - 14;  // segment length field, signature, sequence numbers
  const size_t count = (icc.size() + kChunk - 1) / kChunk;
  if (count > 255 || jpeg->size() < 4) return false;
  size_t at = 2;
  if ((*jpeg)[2] == 0xFF && (*jpeg)[3] == 0xE0 && jpeg->size() >= 6) at = 4 + ((*jpeg)[4] << 8 | (*jpeg)[5]);
  if (at > jpeg->size()) return false;
  std::vector<uint8_t> segments;
  segments.reserve(icc.size() + count * 18);
  static constexpr uint8_t kSignature[] = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0};
  for (size_t i = 0; i < count; ++i) {
    const size_t begin = i * kChunk, length = std::min(kChunk, icc.size() - begin);
    const size_t field = 2 + sizeof kSignature + 2 + length;
    segments.insert(segments.end(), {0xFF, 0xE2, static_cast<uint8_t>(field >> 8), static_cast<uint8_t>(field)});
    segments.insert(segments.end(), std::begin(kSignature), std::end(kSignature));
    segments.push_back(static_cast<uint8_t>(i + 1));
    segments.push_back(static_cast<uint8_t>(count));
    segments.insert(segments.end(), icc.begin() + static_cast<std::ptrdiff_t>(begin),
                    icc.begin() + static_cast<std::ptrdiff_t>(begin + length));
  }
  jpeg->insert(jpeg->begin() + static_cast<std::ptrdiff_t>(at), segments.begin(), segments.end());
  return true;
}

bool WriteJPEG(const JPEGPixels& pixels, const JPEGWriteOptions& options, std::vector<uint8_t>* out,
               std::string* error) noexcept {
  try {
    if (pixels.width == 0 || pixels.height == 0 || pixels.width > 65500 || pixels.height > 65500 ||
        pixels.stride > 0x7FFFFFFF) {
      *error = "image size not writable as JPEG";
      return false;
    }
    std::unique_ptr<void, TJDeleter> tj(tjInitCompress());
    if (!tj) {
      *error = "TurboJPEG could not start";
      return false;
    }
    const double quality = std::clamp(options.quality, 0.0, 1.0);
    const int subsampling = Subsampling(pixels, quality);
    const unsigned long bound = tjBufSize(static_cast<int>(pixels.width), static_cast<int>(pixels.height), subsampling);
    if (bound == static_cast<unsigned long>(-1)) {
      *error = "image size not writable as JPEG";
      return false;
    }
    // TurboJPEG's own worst-case buffer: unlike a vector it is not zeroed
    // first, which for a large image costs as much as a fifth of the encode.
    unsigned char* buffer = tjAlloc(static_cast<int>(std::min<unsigned long>(bound, 0x7FFFFFFF)));
    if (!buffer) {
      *error = "out of memory";
      return false;
    }
    std::unique_ptr<unsigned char, TJBufferDeleter> owned(buffer);
    unsigned long size = bound;
    if (tjCompress2(tj.get(), pixels.data, static_cast<int>(pixels.width), static_cast<int>(pixels.stride),
                    static_cast<int>(pixels.height), pixels.pixel_format, &buffer, &size, subsampling,
                    JPEGQualityPercent(quality), TJFLAG_NOREALLOC) != 0) {
      *error = tjGetErrorStr2(tj.get());
      return false;
    }
    out->assign(buffer, buffer + size);
    if (options.dpi_x > 0 && options.dpi_y > 0) PatchJFIFDensity(out, options.dpi_x, options.dpi_y);
    if (!options.icc.empty() && !InsertICCSegments(options.icc, out)) {
      *error = "ICC profile too large for JPEG";
      return false;
    }
    return true;
  } catch (const std::bad_alloc&) {
    *error = "out of memory";
    return false;
  }
}

namespace {

bool EncodeJPEGJob(const EncodeJob& job, std::vector<uint8_t>* out, std::string* error) noexcept {
  if (job.images.size() != 1) {
    *error = "JPEG holds one image";
    return false;
  }
  const ImageSettings settings = ReadImageSettings(job.images[0].properties);
  Bitmap bitmap;
  if (!PrepareBitmap(job.images[0].image, settings, {.alpha = false, .grey = true, .sixteen = false}, &bitmap,
                     error)) {
    return false;
  }
  JPEGWriteOptions options;
  options.quality = settings.quality.value_or(options.quality);
  options.dpi_x = settings.dpi_x;
  options.dpi_y = settings.dpi_y;
  options.icc = ProfileFor(job.images[0].image, bitmap);
  return WriteJPEG(JPEGPixelsOf(bitmap), options, out, error);
}

}  // namespace

const EncoderDescriptor kJPEGEncoder = {&kJPEGFormat, EncodeJPEGJob};

}  // namespace zekio
