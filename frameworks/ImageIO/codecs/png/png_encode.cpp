// PNG writing. libpng cannot hand its compression to libdeflate, which is
// several times faster than zlib at a better ratio, so the few chunks we
// need are written here directly: the container is simple, the cost is in
// filtering and deflate.
#include "codecs/png/png_encode.h"
#include "codecs/png/png_format.h"

#include "destination/encode_support.h"
#include "destination/properties.h"
#include "keys/keys_internal.h"
#include "metadata/metadata.h"

#include <ZEK/CFRef.h>

#include <libdeflate.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>

namespace zekio {
namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr size_t kMaxIDATChunk = size_t{1} << 20;
constexpr unsigned kMaxFilterThreads = 4;

void PutU32(std::vector<uint8_t>* out, uint32_t v) {
  const uint8_t b[4] = {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
                        static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
  out->insert(out->end(), b, b + 4);
}

void PutChunk(std::vector<uint8_t>* out, const char type[4], const uint8_t* data, size_t size) {
  PutU32(out, static_cast<uint32_t>(size));
  const size_t start = out->size();
  out->insert(out->end(), type, type + 4);
  if (size) out->insert(out->end(), data, data + size);
  PutU32(out, libdeflate_crc32(0, out->data() + start, size + 4));
}

void PutChunk(std::vector<uint8_t>* out, const char type[4], const std::vector<uint8_t>& data) {
  PutChunk(out, type, data.data(), data.size());
}

// UTF-8 to Latin-1 when every character fits (tEXt); false otherwise (iTXt).
bool ToLatin1(const std::string& utf8, std::string* latin1) {
  latin1->clear();
  for (size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c == 0) return false;
    if (c < 0x80) {
      latin1->push_back(static_cast<char>(c));
    } else if ((c == 0xC2 || c == 0xC3) && i + 1 < utf8.size()) {
      const auto d = static_cast<unsigned char>(utf8[++i]);
      latin1->push_back(static_cast<char>(((c & 0x03) << 6) | (d & 0x3F)));
    } else {
      return false;
    }
  }
  return true;
}

// Uncompressed, as readers that look for the packet by scanning expect.
void PutXmp(std::vector<uint8_t>* out, std::span<const uint8_t> xmp) {
  static constexpr char kKeyword[] = "XML:com.adobe.xmp";
  std::vector<uint8_t> data(kKeyword, kKeyword + sizeof kKeyword);  // with its NUL
  const uint8_t header[4] = {0, 0, 0, 0};  // not compressed, method, no language, no translation
  data.insert(data.end(), header, header + 4);
  data.insert(data.end(), xmp.begin(), xmp.end());
  PutChunk(out, "iTXt", data);
}

void PutText(std::vector<uint8_t>* out, const std::string& keyword, const std::string& text) {
  if (keyword.empty() || keyword.size() > 79) return;
  std::vector<uint8_t> data(keyword.begin(), keyword.end());
  data.push_back(0);
  std::string latin1;
  if (ToLatin1(text, &latin1)) {
    data.insert(data.end(), latin1.begin(), latin1.end());
    PutChunk(out, "tEXt", data);
    return;
  }
  // Uncompressed, no language tag, no translated keyword.
  const uint8_t header[4] = {0, 0, 0, 0};
  data.insert(data.end(), header, header + 4);
  data.insert(data.end(), text.begin(), text.end());
  PutChunk(out, "iTXt", data);
}

// Branch-free, so that the row loops below vectorise.
inline int Paeth(int a, int b, int c) {
  const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
  const int ab = pa <= pb ? a : b;
  const int pab = pa <= pb ? pa : pb;
  return pab <= pc ? ab : c;
}

inline uint32_t AbsSigned(uint8_t v) {
  const int s = static_cast<int8_t>(v);
  return static_cast<uint32_t>(s < 0 ? -s : s);
}

// Filters rows [first, last) with the filter of least cost; `out` gets
// filter byte plus filtered row per scanline.
void FilterRows(const Bitmap& bitmap, const uint8_t* zero_row, uint32_t first, uint32_t last, uint8_t* out) {
  const size_t n = bitmap.row_bytes();
  const size_t bpp = bitmap.bytes_per_pixel();
  std::vector<uint8_t> candidates[5];
  for (auto& c : candidates) c.resize(n);
  for (uint32_t y = first; y < last; ++y) {
    const uint8_t* cur = bitmap.row(y);
    const uint8_t* up = y ? bitmap.row(y - 1) : zero_row;
    uint8_t* sub = candidates[1].data();
    uint8_t* upf = candidates[2].data();
    uint8_t* avg = candidates[3].data();
    uint8_t* paeth = candidates[4].data();
    for (size_t i = 0; i < bpp && i < n; ++i) {
      sub[i] = cur[i];
      upf[i] = static_cast<uint8_t>(cur[i] - up[i]);
      avg[i] = static_cast<uint8_t>(cur[i] - (up[i] >> 1));
      paeth[i] = static_cast<uint8_t>(cur[i] - up[i]);
    }
    for (size_t i = bpp; i < n; ++i) {
      const int left = cur[i - bpp], above = up[i], corner = up[i - bpp];
      sub[i] = static_cast<uint8_t>(cur[i] - left);
      upf[i] = static_cast<uint8_t>(cur[i] - above);
      avg[i] = static_cast<uint8_t>(cur[i] - ((left + above) >> 1));
      paeth[i] = static_cast<uint8_t>(cur[i] - Paeth(left, above, corner));
    }
    // The sum of the filtered bytes taken as signed values: the usual
    // estimate of which filter compresses best.
    uint32_t cost[5] = {0, 0, 0, 0, 0};
    for (size_t i = 0; i < n; ++i) {
      cost[0] += AbsSigned(cur[i]);
      cost[1] += AbsSigned(sub[i]);
      cost[2] += AbsSigned(upf[i]);
      cost[3] += AbsSigned(avg[i]);
      cost[4] += AbsSigned(paeth[i]);
    }
    int best = 0;
    for (int f = 1; f < 5; ++f) {
      if (cost[f] < cost[best]) best = f;
    }
    const uint8_t* chosen = best == 0 ? cur : candidates[best].data();
    uint8_t* dst = out + size_t{y} * (n + 1);
    dst[0] = static_cast<uint8_t>(best);
    std::memcpy(dst + 1, chosen, n);
  }
}

// Rows filter independently of each other, so large images are split over
// a few threads; each thread writes only its own rows.
void FilterImage(const Bitmap& bitmap, uint8_t* out) {
  const std::vector<uint8_t> zero_row(bitmap.row_bytes(), 0);
  const uint64_t bytes = uint64_t{bitmap.row_bytes()} * bitmap.height;
  const unsigned threads = bytes < (uint64_t{4} << 20)
                               ? 1u
                               : std::clamp(std::thread::hardware_concurrency(), 1u, kMaxFilterThreads);
  if (threads == 1) {
    FilterRows(bitmap, zero_row.data(), 0, bitmap.height, out);
    return;
  }
  std::vector<std::thread> workers;
  const uint32_t step = (bitmap.height + threads - 1) / threads;
  try {
    for (uint32_t first = step; first < bitmap.height; first += step) {
      workers.emplace_back(FilterRows, std::cref(bitmap), zero_row.data(), first,
                           std::min(bitmap.height, first + step), out);
    }
  } catch (const std::system_error&) {
    // No more threads: the rows not handed out are done here.
    const uint32_t done_from = step * static_cast<uint32_t>(workers.size() + 1);
    if (done_from < bitmap.height) FilterRows(bitmap, zero_row.data(), done_from, bitmap.height, out);
  }
  FilterRows(bitmap, zero_row.data(), 0, std::min(step, bitmap.height), out);
  for (auto& w : workers) w.join();
}

struct CompressorDeleter {
  void operator()(libdeflate_compressor* c) const noexcept { libdeflate_free_compressor(c); }
};

}  // namespace

bool WritePNG(const Bitmap& bitmap, const PNGWriteOptions& options, std::vector<uint8_t>* out,
              std::string* error) noexcept {
  out->clear();
  VectorSink sink(out);
  if (!WritePNG(bitmap, options, sink, error, {})) return false;
  if (sink.failed()) *error = sink.FailureReason();
  return !sink.failed();
}

bool WritePNG(const Bitmap& bitmap, const PNGWriteOptions& options, ByteSink& sink, std::string* error,
              const std::function<void()>& done_with_pixels) noexcept {
  try {
    if (bitmap.width == 0 || bitmap.height == 0 || bitmap.width > 0x7FFFFFFF || bitmap.height > 0x7FFFFFFF) {
      *error = "image size not writable as PNG";
      return false;
    }
    // PNG stores 16-bit samples big-endian; our bitmaps hold them in machine order.
    Bitmap big_endian;
    const Bitmap* src = &bitmap;
    if (bitmap.bits == 16) {
      if (!big_endian.Allocate(bitmap.width, bitmap.height, bitmap.kind, 16)) {
        *error = "out of memory";
        return false;
      }
      const size_t n = bitmap.row_bytes();
      for (uint32_t y = 0; y < bitmap.height; ++y) {
        const uint8_t* s = bitmap.row(y);
        uint8_t* d = big_endian.mutable_row(y);
        for (size_t i = 0; i < n; i += 2) {
          uint16_t v;
          std::memcpy(&v, s + i, 2);
          d[i] = static_cast<uint8_t>(v >> 8);
          d[i + 1] = static_cast<uint8_t>(v);
        }
      }
      src = &big_endian;
    }

    const size_t row = src->row_bytes();
    const size_t filtered_size = (row + 1) * src->height;
    // Not zeroed: every byte is written, and zeroing would touch the pages
    // of the compressed buffer's unused worst case too.
    auto filtered = std::make_unique_for_overwrite<uint8_t[]>(filtered_size);
    FilterImage(*src, filtered.get());
    const uint32_t width = src->width, height = src->height;
    const uint8_t bits = src->bits;
    const PixelKind kind = src->kind;
    big_endian = Bitmap();
    if (done_with_pixels) done_with_pixels();

    std::unique_ptr<libdeflate_compressor, CompressorDeleter> compressor(
        libdeflate_alloc_compressor(options.deflate_level));
    if (!compressor) {
      *error = "out of memory";
      return false;
    }
    const size_t bound = libdeflate_zlib_compress_bound(compressor.get(), filtered_size);
    auto compressed = std::make_unique_for_overwrite<uint8_t[]>(bound);
    const size_t compressed_size =
        libdeflate_zlib_compress(compressor.get(), filtered.get(), filtered_size, compressed.get(), bound);
    if (compressed_size == 0) {
      *error = "deflate failed";
      return false;
    }
    filtered.reset();

    static constexpr uint8_t kColorType[] = {0, 4, 2, 6};  // grey, grey+alpha, RGB, RGBA
    std::vector<uint8_t> ihdr;
    PutU32(&ihdr, width);
    PutU32(&ihdr, height);
    ihdr.push_back(bits);
    ihdr.push_back(kColorType[static_cast<int>(kind)]);
    ihdr.push_back(0);  // deflate
    ihdr.push_back(0);  // adaptive filtering
    ihdr.push_back(0);  // not interlaced

    // The chunks before the image data, then the image data a chunk at a time.
    std::vector<uint8_t> head;
    std::vector<uint8_t>* out = &head;
    out->insert(out->end(), kSignature, kSignature + 8);
    PutChunk(out, "IHDR", ihdr);
    if (!options.icc.empty()) {
      std::unique_ptr<libdeflate_compressor, CompressorDeleter> icc_compressor(libdeflate_alloc_compressor(9));
      if (icc_compressor) {
        std::vector<uint8_t> icc_z(libdeflate_zlib_compress_bound(icc_compressor.get(), options.icc.size()));
        const size_t z = libdeflate_zlib_compress(icc_compressor.get(), options.icc.data(), options.icc.size(),
                                                  icc_z.data(), icc_z.size());
        if (z) {
          std::vector<uint8_t> iccp = {'I', 'C', 'C', ' ', 'P', 'r', 'o', 'f', 'i', 'l', 'e', 0, 0};
          iccp.insert(iccp.end(), icc_z.begin(), icc_z.begin() + static_cast<std::ptrdiff_t>(z));
          PutChunk(out, "iCCP", iccp);
        }
      }
    }
    if (options.gamma > 0 && options.gamma < 21474.0) {
      std::vector<uint8_t> gama;
      PutU32(&gama, static_cast<uint32_t>(std::lround(options.gamma * 100000)));
      PutChunk(out, "gAMA", gama);
    }
    if (options.dpi_x > 0 && options.dpi_y > 0) {
      std::vector<uint8_t> phys;
      PutU32(&phys, static_cast<uint32_t>(std::lround(options.dpi_x / 0.0254)));
      PutU32(&phys, static_cast<uint32_t>(std::lround(options.dpi_y / 0.0254)));
      phys.push_back(1);  // metre
      PutChunk(out, "pHYs", phys);
    }
    if (!options.exif.empty()) PutChunk(out, "eXIf", options.exif);
    if (!options.xmp.empty()) PutXmp(out, options.xmp);
    for (const auto& [keyword, text] : options.texts) PutText(out, keyword, text);
    if (!sink.Write(head)) return true;  // the caller reports the sink's failure
    for (size_t at = 0; at < compressed_size; at += kMaxIDATChunk) {
      const size_t n = std::min(kMaxIDATChunk, compressed_size - at);
      uint8_t frame[8];
      const auto size32 = static_cast<uint32_t>(n);
      for (int b = 0; b < 4; ++b) frame[b] = static_cast<uint8_t>(size32 >> (24 - 8 * b));
      std::memcpy(frame + 4, "IDAT", 4);
      uint32_t crc = libdeflate_crc32(0, frame + 4, 4);
      crc = libdeflate_crc32(crc, compressed.get() + at, n);
      uint8_t tail[4];
      for (int b = 0; b < 4; ++b) tail[b] = static_cast<uint8_t>(crc >> (24 - 8 * b));
      if (!sink.Write(frame, 8) || !sink.Write(compressed.get() + at, n) || !sink.Write(tail, 4)) return true;
    }
    std::vector<uint8_t> end;
    PutChunk(&end, "IEND", nullptr, 0);
    sink.Write(end);
    return true;
  } catch (const std::bad_alloc&) {
    *error = "out of memory";
    return false;
  }
}

namespace {

// {PNG} text keys; their texts are the PNG keywords ("Creation Time" too).
const CFStringRef* const kTextKeys[] = {
    &k::kCGImagePropertyPNGTitle,      &k::kCGImagePropertyPNGAuthor,     &k::kCGImagePropertyPNGDescription,
    &k::kCGImagePropertyPNGCopyright,  &k::kCGImagePropertyPNGCreationTime, &k::kCGImagePropertyPNGSoftware,
    &k::kCGImagePropertyPNGComment,    &k::kCGImagePropertyPNGDisclaimer, &k::kCGImagePropertyPNGSource,
    &k::kCGImagePropertyPNGWarning,
};

// The image as RGBA of `bits` (8 or 16), upright: every frame of an
// animation shares the first one's header.
bool RGBAFrame(const EncodeImage& image, uint8_t bits, Bitmap* out, std::string* error) {
  Bitmap bitmap;
  if (!PrepareBitmap(image.image, ReadImageSettings(image.properties),
                     {.alpha = true, .grey = false, .sixteen = bits == 16, .apply_orientation = true}, &bitmap,
                     error)) {
    return false;
  }
  if (!ConvertBitmap(bitmap, PixelKind::RGBA, bits, {}, out)) {
    *error = "out of memory";
    return false;
  }
  return true;
}

uint32_t ReadBE32(const uint8_t* p) { return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]; }

// An animation: every image a full-canvas frame (the first one is the
// default image) replacing the one before, with its {PNG} delay; the
// container's {PNG} LoopCount (default 0: forever). Frames have the first
// image's size and 16-bit samples when any image has more than 8 bits (the
// others widened exactly), else 8; no metadata travels with them.
bool EncodeAPNG(const EncodeJob& job, std::vector<uint8_t>* out, std::string* error) noexcept {
  try {
    std::vector<uint8_t> result(std::begin(kSignature), std::end(kSignature));
    CFDictionaryRef container = GetDictionary(job.container_properties, k::kCGImagePropertyPNGDictionary);
    const double loop = GetNumber(container, k::kCGImagePropertyAPNGLoopCount).value_or(0);
    uint32_t sequence = 0, width = 0, height = 0;
    uint8_t bits = 8;
    for (const EncodeImage& image : job.images) {
      if (image.image && CGImageGetBitsPerComponent(image.image) > 8) bits = 16;
    }
    for (size_t i = 0; i < job.images.size(); ++i) {
      Bitmap frame;
      if (!RGBAFrame(job.images[i], bits, &frame, error)) return false;
      if (i == 0) {
        width = frame.width, height = frame.height;
      } else if (frame.width != width || frame.height != height) {
        *error = "every frame of an animated PNG has the first image's size";
        return false;
      }
      std::vector<uint8_t> encoded;
      if (!WritePNG(frame, {}, &encoded, error)) return false;
      // The encoded chunks: IHDR first, then the image data.
      std::vector<uint8_t> data;
      for (size_t pos = 8; pos + 12 <= encoded.size();) {
        const uint32_t n = ReadBE32(&encoded[pos]);
        const uint8_t* type = &encoded[pos + 4];
        if (i == 0 && std::memcmp(type, "IHDR", 4) == 0) {
          result.insert(result.end(), encoded.begin() + pos, encoded.begin() + pos + 12 + n);
          uint8_t actl[8];
          const uint32_t frames = static_cast<uint32_t>(job.images.size());
          const uint32_t plays = static_cast<uint32_t>(std::clamp(loop, 0.0, 2147483647.0));
          for (int b = 0; b < 4; ++b) actl[b] = uint8_t(frames >> (24 - 8 * b)), actl[4 + b] = uint8_t(plays >> (24 - 8 * b));
          PutChunk(&result, "acTL", actl, 8);
        }
        if (std::memcmp(type, "IDAT", 4) == 0) data.insert(data.end(), &encoded[pos + 8], &encoded[pos + 8] + n);
        pos += size_t{n} + 12;
      }
      CFDictionaryRef png = GetDictionary(job.images[i].properties, k::kCGImagePropertyPNGDictionary);
      auto seconds = GetNumber(png, k::kCGImagePropertyAPNGUnclampedDelayTime);
      if (!seconds) seconds = GetNumber(png, k::kCGImagePropertyAPNGDelayTime);
      // Delays in milliseconds, as far as 16 bits reach.
      const uint16_t ms = static_cast<uint16_t>(std::clamp(seconds.value_or(0.0) * 1000.0 + 0.5, 0.0, 65535.0));
      uint8_t fctl[26] = {};
      const uint32_t fields[5] = {sequence++, width, height, 0, 0};
      for (int f = 0; f < 5; ++f)
        for (int b = 0; b < 4; ++b) fctl[4 * f + b] = uint8_t(fields[f] >> (24 - 8 * b));
      fctl[20] = uint8_t(ms >> 8), fctl[21] = uint8_t(ms), fctl[22] = 0x03, fctl[23] = 0xE8;  // over 1000
      fctl[24] = 0, fctl[25] = 0;  // dispose none, blend source
      PutChunk(&result, "fcTL", fctl, sizeof fctl);
      if (i == 0) {
        PutChunk(&result, "IDAT", data.data(), data.size());
      } else {
        std::vector<uint8_t> fdat = {uint8_t(sequence >> 24), uint8_t(sequence >> 16), uint8_t(sequence >> 8),
                                     uint8_t(sequence)};
        ++sequence;
        fdat.insert(fdat.end(), data.begin(), data.end());
        PutChunk(&result, "fdAT", fdat.data(), fdat.size());
      }
    }
    PutChunk(&result, "IEND", nullptr, 0);
    *out = std::move(result);
    return true;
  } catch (const std::bad_alloc&) {
    *error = "out of memory";
    return false;
  }
}

bool StreamPNGJob(const EncodeJob& job, ByteSink& sink, std::string* error) noexcept {
  if (job.images.size() > 1) {
    try {
      std::vector<uint8_t> out;
      if (!EncodeAPNG(job, &out, error)) return false;
      sink.Write(out);
      return true;
    } catch (const std::bad_alloc&) {
      *error = "out of memory";
      return false;
    }
  }
  if (job.images.empty()) {
    *error = "PNG holds one image";
    return false;
  }
  CFDictionaryRef props = job.images[0].properties;
  const ImageSettings settings = ReadImageSettings(props);
  Bitmap bitmap;
  // PNG has no orientation tag: the pixels are turned upright instead, and
  // the Exif block then carries no orientation.
  if (!PrepareBitmap(job.images[0].image, settings, {.apply_orientation = true}, &bitmap, error)) return false;
  PNGWriteOptions options;
  options.icc = ProfileFor(job.images[0].image, bitmap);
  options.xmp = job.xmp;
  options.dpi_x = settings.dpi_x;
  options.dpi_y = settings.dpi_y;
  CFDictionaryRef png = GetDictionary(props, k::kCGImagePropertyPNGDictionary);
  if (auto gamma = GetNumber(png, k::kCGImagePropertyPNGGamma); gamma && *gamma > 0) options.gamma = *gamma;
  try {
    for (const CFStringRef* key : kTextKeys) {
      if (auto text = GetString(png, *key)) {
        char keyword[80];
        if (CFStringGetCString(*key, keyword, sizeof keyword, kCFStringEncodingUTF8)) {
          options.texts.emplace_back(keyword, *text);
        }
      }
    }
    if (props) {
      auto upright = zek::CFRef<CFDictionaryRef>::Adopt(CreateWithoutOrientation(props));
      if (!meta::BuildExifBlock(upright.get(), &options.exif, error)) return false;
    }
  } catch (const std::bad_alloc&) {
    *error = "out of memory";
    return false;
  }
  // The image is read only until its rows are filtered.
  const std::function<void()> done = [&bitmap, &job] {
    bitmap = Bitmap();
    if (job.done_with_pixels) job.done_with_pixels(0);
  };
  return WritePNG(bitmap, options, sink, error, done);
}

}  // namespace

const EncoderDescriptor kPNGEncoder = {
    .format = &kPNGFormat, .encode = EncodeToVector<StreamPNGJob>, .stream = StreamPNGJob};

}  // namespace zekio
