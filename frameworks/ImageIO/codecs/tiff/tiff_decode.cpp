#include "codecs/tiff/tiff_decode.h"
#include "codecs/tiff/tiff_format.h"

#include "codecs/shared/decode_support.h"
#include "codecs/tiff/tiff_direct.h"
#include "codecs/tiff/tiff_tags_decode.h"
#include "common/row_reducer.h"
#include "keys/keys_internal.h"
#include "metadata/metadata.h"

#include <tiffio.h>

#include <algorithm>
#include <cstring>

namespace zekio {
namespace {

using codecs::SetBool;
using codecs::SetInt32;

// libtiff asks for no more than this in one allocation (a strip, a tile, a
// tag array), whatever the header claims.
constexpr tmsize_t kMaxSingleAllocation = tmsize_t{1} << 30;

struct MemoryFile {
  const uint8_t* data = nullptr;
  uint64_t size = 0;
  uint64_t pos = 0;
};

tmsize_t ReadProc(thandle_t handle, void* out, tmsize_t wanted) {
  auto* file = static_cast<MemoryFile*>(handle);
  if (wanted <= 0 || file->pos >= file->size) return 0;
  const uint64_t take = std::min<uint64_t>(file->size - file->pos, static_cast<uint64_t>(wanted));
  std::memcpy(out, file->data + file->pos, static_cast<size_t>(take));
  file->pos += take;
  return static_cast<tmsize_t>(take);
}

tmsize_t WriteProc(thandle_t, void*, tmsize_t) { return 0; }

toff_t SeekProc(thandle_t handle, toff_t offset, int whence) {
  auto* file = static_cast<MemoryFile*>(handle);
  uint64_t base = 0;
  if (whence == SEEK_CUR) base = file->pos;
  if (whence == SEEK_END) base = file->size;
  uint64_t target = 0;
  if (__builtin_add_overflow(base, offset, &target)) return static_cast<toff_t>(-1);
  file->pos = target;  // past the end is allowed; reads there return nothing
  return target;
}

int CloseProc(thandle_t) { return 0; }
toff_t SizeProc(thandle_t handle) { return static_cast<MemoryFile*>(handle)->size; }

int MapProc(thandle_t handle, void** base, toff_t* size) {
  auto* file = static_cast<MemoryFile*>(handle);
  *base = const_cast<uint8_t*>(file->data);
  *size = file->size;
  return 1;
}

void UnmapProc(thandle_t, void*, toff_t) {}

// libtiff's messages stay inside: a handler of this handle that says "handled".
int QuietHandler(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffCloser {
  void operator()(TIFF* tif) const noexcept { TIFFClose(tif); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

// Owns the memory file a TIFF handle reads, so both live together.
struct OpenTiff {
  MemoryFile file;
  TiffHandle tif;
};

bool Open(const ByteBuffer& data, OpenTiff* out) {
  out->file = MemoryFile{data.data(), data.size(), 0};
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (!options) return false;
  TIFFOpenOptionsSetMaxSingleMemAlloc(options, kMaxSingleAllocation);
  TIFFOpenOptionsSetErrorHandlerExtR(options, QuietHandler, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options, QuietHandler, nullptr);
  out->tif.reset(TIFFClientOpenExt("memory", "r", &out->file, ReadProc, WriteProc, SeekProc,
                                   CloseProc, SizeProc, MapProc, UnmapProc, options));
  TIFFOpenOptionsFree(options);
  return out->tif != nullptr;
}

struct Page {
  uint32_t width = 0, height = 0;
  uint16_t bits = 1, samples = 1, photometric = PHOTOMETRIC_MINISBLACK;
  uint16_t sample_format = SAMPLEFORMAT_UINT, planar = PLANARCONFIG_CONTIG;
  uint16_t orientation = ORIENTATION_TOPLEFT;
  bool alpha = false;       // the first extra sample is alpha
  bool associated = false;  // premultiplied alpha
  bool tiled = false;
  bool allowed = false;   // within the size limits
  bool complete = false;  // every strip or tile lies inside the data
  uint64_t stored_bytes = 0;  // strip or tile bytes inside the data
  double dpi_x = 0, dpi_y = 0;
  std::vector<uint8_t> icc;

  bool IsGrey() const noexcept {
    return photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE;
  }
};

Page ReadPage(TIFF* tif, uint64_t data_size, const Limits& limits) {
  Page page;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &page.width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &page.height);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &page.bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &page.samples);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &page.sample_format);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &page.planar);
  TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &page.orientation);
  if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &page.photometric)) {
    page.photometric = page.samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
  }
  uint16_t extra_count = 0;
  uint16_t* extra = nullptr;
  if (TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extra_count, &extra) && extra_count > 0 && extra) {
    page.alpha = extra[0] == EXTRASAMPLE_ASSOCALPHA || extra[0] == EXTRASAMPLE_UNASSALPHA;
    page.associated = extra[0] == EXTRASAMPLE_ASSOCALPHA;
  }
  page.tiled = TIFFIsTiled(tif) != 0;

  float x_res = 0, y_res = 0;
  uint16_t unit = RESUNIT_INCH;
  TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
  if (TIFFGetField(tif, TIFFTAG_XRESOLUTION, &x_res) && TIFFGetField(tif, TIFFTAG_YRESOLUTION, &y_res) &&
      unit != RESUNIT_NONE) {
    const double scale = unit == RESUNIT_CENTIMETER ? 2.54 : 1.0;
    page.dpi_x = x_res * scale;
    page.dpi_y = y_res * scale;
  }

  uint32_t icc_size = 0;
  void* icc = nullptr;
  if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &icc_size, &icc) && icc && icc_size > 0 &&
      icc_size <= limits.max_metadata_bytes) {
    const auto* bytes = static_cast<const uint8_t*>(icc);
    page.icc.assign(bytes, bytes + icc_size);
  }

  const bool double_samples = page.bits == 64 && page.sample_format == SAMPLEFORMAT_IEEEFP;
  page.allowed = codecs::HeaderSizeReadable(page.width, page.height, limits) && page.bits >= 1 &&
                 (page.bits <= 32 || double_samples) && page.samples >= 1 && page.samples <= 8;
  if (page.allowed) {
    page.complete = true;
    const uint32_t striles = TIFFNumberOfStrips(tif);
    for (uint32_t i = 0; i < striles; ++i) {
      const uint64_t offset = TIFFGetStrileOffset(tif, i);
      const uint64_t count = TIFFGetStrileByteCount(tif, i);
      uint64_t end = 0;
      if (__builtin_add_overflow(offset, count, &end) || end > data_size) {
        page.complete = false;
        if (offset < data_size) page.stored_bytes += data_size - offset;
        break;
      }
      page.stored_bytes += count;
    }
  }
  return page;
}

struct Scan {
  Status container = Status::InvalidData;
  std::vector<Page> pages;
};

// True when the bytes end before the first IFD that the header points to.
bool FirstIFDMissing(const ByteBuffer& data) {
  const bool big = data.size() >= 4 && (data[2] == 43 || data[3] == 43);
  const size_t header = big ? 16 : 8;
  if (data.size() < header) return true;
  const bool little = data[0] == 'I';
  uint64_t offset = 0;
  const size_t at = big ? 8 : 4, width = big ? 8 : 4;
  for (size_t i = 0; i < width; ++i) {
    const uint64_t byte = data[at + (little ? width - 1 - i : i)];
    offset = (offset << 8) | byte;
  }
  return offset + 2 > data.size();
}

Scan ScanTiff(const ByteBuffer& data, bool final, const Limits& limits) {
  Scan scan;
  OpenTiff open;
  if (!Open(data, &open)) {
    // Short of the first IFD the header is still arriving; otherwise bad.
    const Status short_data = final ? Status::UnexpectedEOF : Status::ReadingHeader;
    scan.container = FirstIFDMissing(data) ? short_data : Status::InvalidData;
    return scan;
  }
  bool all_complete = true;
  do {
    if (scan.pages.size() >= limits.max_ifd_count) break;
    scan.pages.push_back(ReadPage(open.tif.get(), data.size(), limits));
    // A refused page is invalid on its own; only a page whose data ends
    // early makes the file short.
    const Page& page = scan.pages.back();
    all_complete = all_complete && (!page.allowed || page.complete);
    if (TIFFLastDirectory(open.tif.get())) break;
    // A failing next directory (a loop, a bad offset) ends the chain there.
  } while (TIFFReadDirectory(open.tif.get()));
  scan.container = all_complete ? Status::Complete : final ? Status::UnexpectedEOF : Status::Incomplete;
  return scan;
}

// The page as the direct reader sees it; only grey and RGB pages whose
// samples it handles go that way.
tiff::SampleLayout LayoutOf(const Page& page) {
  tiff::SampleLayout layout;
  layout.width = page.width;
  layout.height = page.height;
  layout.bits = page.bits;
  layout.is_float = page.sample_format == SAMPLEFORMAT_IEEEFP;
  layout.samples = page.samples;
  layout.colour_samples = page.photometric == PHOTOMETRIC_RGB ? 3 : 1;
  layout.alpha = page.alpha;
  layout.associated = page.associated;
  layout.min_is_white = page.photometric == PHOTOMETRIC_MINISWHITE;
  layout.planar = page.planar == PLANARCONFIG_SEPARATE;
  layout.tiled = page.tiled;
  return layout;
}

bool DirectPhotometric(const Page& page) {
  const bool unsigned_or_float = page.sample_format == SAMPLEFORMAT_UINT || page.sample_format == SAMPLEFORMAT_IEEEFP;
  return unsigned_or_float && (page.IsGrey() || page.photometric == PHOTOMETRIC_RGB);
}

// The RGBA reader premultiplies; our images keep alpha straight.
void Unpremultiply(uint8_t* px, size_t pixels) {
  for (size_t i = 0; i < pixels; ++i, px += 4) {
    const unsigned a = px[3];
    if (a != 0 && a != 255) {
      for (int c = 0; c < 3; ++c) px[c] = static_cast<uint8_t>(std::min(255u, (px[c] * 255u + a / 2) / a));
    }
  }
}

// RGBA to the channels the page has: grey where it is grey, alpha where it has one.
bool FromRGBA(codecs::Raster&& rgba, bool grey, bool alpha, codecs::Raster* raster) {
  const uint8_t channels = grey ? (alpha ? 2 : 1) : (alpha ? 4 : 3);
  if (channels == 4) {
    *raster = std::move(rgba);
    return true;
  }
  if (!raster->Allocate(rgba.width, rgba.height, channels, 8)) return false;
  const size_t pixels = size_t{rgba.width} * rgba.height;
  const uint8_t* from = rgba.pixels.data();
  uint8_t* to = raster->pixels.data();
  for (size_t i = 0; i < pixels; ++i, from += 4) {
    if (grey) {
      *to++ = from[0];
      if (alpha) *to++ = from[3];
    } else {
      *to++ = from[0];
      *to++ = from[1];
      *to++ = from[2];
    }
  }
  return true;
}

// The rows of one strip or tile row: what the RGBA reader decodes at once.
uint32_t RGBABandHeight(TIFF* tif, const Page& page) {
  uint32_t rows = page.height;
  if (TIFFIsTiled(tif)) {
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &rows);
  } else {
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rows);
  }
  return std::clamp<uint32_t>(rows, 1, page.height);
}

// Everything else through libtiff's RGBA reader, as stored (rows in file
// order), then narrowed to grey where the page is grey. `factor` > 1
// reduces each band of rows as it is decoded (a thumbnail).
bool ReadRGBA(TIFF* tif, const Page& page, uint32_t factor, codecs::Raster* raster) {
  char message[1024] = {};
  if (!TIFFRGBAImageOK(tif, message)) return false;
  TIFFRGBAImage image{};
  if (!TIFFRGBAImageBegin(&image, tif, 0, message)) return false;
  image.req_orientation = page.orientation;  // no flip: rows as stored
  const bool alpha = image.alpha != 0;
  const uint32_t band_height = factor > 1 ? RGBABandHeight(tif, page) : page.height;
  codecs::Raster rgba;
  RowReducer reducer;
  if (!rgba.Allocate(page.width, band_height, 4, 8) ||
      (factor > 1 && !reducer.Start(page.width, page.height, PixelLayout::RGBA8, factor))) {
    TIFFRGBAImageEnd(&image);
    return false;
  }
  for (uint32_t y0 = 0; y0 < page.height; y0 += band_height) {
    const uint32_t rows = std::min(band_height, page.height - y0);
    image.row_offset = static_cast<int>(y0);
    image.col_offset = 0;
    if (y0 > 0) std::fill(rgba.pixels.begin(), rgba.pixels.end(), 0);
    // A partial read keeps what was decoded, like a truncated file.
    (void)TIFFRGBAImageGet(&image, reinterpret_cast<uint32_t*>(rgba.pixels.data()), page.width, rows);
    if (alpha) Unpremultiply(rgba.pixels.data(), size_t{page.width} * rows);
    if (factor > 1) {
      for (uint32_t y = 0; y < rows; ++y) reducer.Push(rgba.row(y));
    }
  }
  TIFFRGBAImageEnd(&image);
  if (factor > 1) {
    PixelBuffer reduced = reducer.Finish();
    rgba.width = reduced.width;
    rgba.height = reduced.height;
    rgba.pixels = std::move(reduced.data);
  }
  return FromRGBA(std::move(rgba), page.IsGrey(), alpha, raster);
}

class TiffDecoder final : public Decoder {
 public:
  TiffDecoder(Bytes data, bool final, Scan scan) : data_(std::move(data)), final_(final), scan_(std::move(scan)) {}

  Status ContainerStatus() const noexcept override { return scan_.container; }

  Status ImageStatus(size_t index) const noexcept override {
    if (index >= scan_.pages.size()) return Status::InvalidData;
    const Page& page = scan_.pages[index];
    if (!page.allowed) return Status::InvalidData;
    if (page.complete) return Status::Complete;
    return final_ ? Status::UnexpectedEOF : Status::Incomplete;
  }

  size_t ImageCount() const noexcept override { return scan_.pages.size(); }

  void AddContainerProperties(CFMutableDictionaryRef) const noexcept override {}

  void AddImageProperties(size_t index, CFMutableDictionaryRef props) const noexcept override {
    if (index >= scan_.pages.size()) return;
    const Page& page = scan_.pages[index];
    SetInt32(props, k::kCGImagePropertyPixelWidth, static_cast<int32_t>(page.width));
    SetInt32(props, k::kCGImagePropertyPixelHeight, static_cast<int32_t>(page.height));
    SetInt32(props, k::kCGImagePropertyDepth, page.bits);
    CFStringRef model = k::kCGImagePropertyColorModelRGB;
    if (page.IsGrey()) model = k::kCGImagePropertyColorModelGray;
    if (page.photometric == PHOTOMETRIC_SEPARATED) model = k::kCGImagePropertyColorModelCMYK;
    if (page.photometric == PHOTOMETRIC_CIELAB || page.photometric == PHOTOMETRIC_ICCLAB)
      model = k::kCGImagePropertyColorModelLab;
    CFDictionarySetValue(props, k::kCGImagePropertyColorModel, model);
    if (page.alpha) SetBool(props, k::kCGImagePropertyHasAlpha, true);
    if (page.photometric == PHOTOMETRIC_PALETTE) SetBool(props, k::kCGImagePropertyIsIndexed, true);
    if (page.sample_format == SAMPLEFORMAT_IEEEFP) SetBool(props, k::kCGImagePropertyIsFloat, true);
    if (page.dpi_x > 0 && page.dpi_y > 0) {
      codecs::SetResolution(props, k::kCGImagePropertyDPIWidth, page.dpi_x);
      codecs::SetResolution(props, k::kCGImagePropertyDPIHeight, page.dpi_y);
    }
    codecs::AddProfileName(page.icc, props);
    // The first page's tags come from the metadata layer's reading of the
    // file, which describes its first image only; the later pages' from
    // their own IFDs.
    if (index > 0) AddLaterPageTags(index, props);
  }

  CGImageRef CreateImage(size_t index, const DecodeRequest& request) const noexcept override {
    if (index >= scan_.pages.size() || !scan_.pages[index].allowed) return nullptr;
    const Page& page = scan_.pages[index];
    // No TIFF compression turns a byte into more than a few thousand (LZW
    // codes reach 4096 bytes): pages whose stored bytes cannot hold them
    // are too large for their data.
    static constexpr uint64_t kMaxExpansion = 4096;
    const uint64_t bits_per_pixel = uint64_t{page.bits} * page.samples;
    const uint64_t backed = page.stored_bytes * 8 * kMaxExpansion / std::max<uint64_t>(1, bits_per_pixel);
    if (codecs::TooLargeForItsData(uint64_t{page.width} * page.height, backed)) return nullptr;
    try {
      OpenTiff open;
      if (!Open(*data_, &open) || !TIFFSetDirectory(open.tif.get(), static_cast<tdir_t>(index))) return nullptr;
      // Grey and RGB samples come straight from the strips or tiles, so
      // alpha keeps every level; the rest through libtiff's RGBA reader.
      const tiff::SampleLayout layout = LayoutOf(page);
      codecs::Raster raster;
      bool ok = false;
      const uint32_t factor = ReductionFactor(page.width, page.height, request.target_max_side);
      if (DirectPhotometric(page) && tiff::CanReadDirect(layout)) {
        const bool wide = layout.is_float ? request.allow_float : request.allow_float || request.sixteen_bit;
        ok = tiff::ReadDirect(open.tif.get(), layout, wide, factor, &raster);
      } else {
        ok = ReadRGBA(open.tif.get(), page, factor, &raster);
      }
      if (!ok) return nullptr;
      return codecs::CreateImageFromRaster(std::move(raster), page.icc);
    } catch (...) {
      return nullptr;
    }
  }

  CFDataRef CopyICCProfile(size_t index) const noexcept override {
    if (index >= scan_.pages.size()) return nullptr;
    return codecs::CreateData(scan_.pages[index].icc);
  }

 private:
  void AddLaterPageTags(size_t index, CFMutableDictionaryRef props) const noexcept {
    try {
      OpenTiff open;
      if (!Open(*data_, &open) || !TIFFSetDirectory(open.tif.get(), static_cast<tdir_t>(index))) return;
      const std::span<const uint8_t> file(data_->data(), data_->size());
      const uint64_t ifd = TIFFCurrentDirOffset(open.tif.get());
      tiff::AddPageTags(open.tif.get(), file, props);
      // Its GPS, IPTC, XMP and the rest of its Exif, as the first page's.
      meta::AddTiffPageMetadata(file, ifd, props);
    } catch (...) {
    }
  }

  Bytes data_;
  bool final_;
  Scan scan_;
};

bool SniffTIFF(std::span<const uint8_t> head) noexcept {
  if (head.size() < 4) return false;
  static constexpr uint8_t kSignatures[][4] = {
      {'I', 'I', 42, 0}, {'M', 'M', 0, 42}, {'I', 'I', 43, 0}, {'M', 'M', 0, 43}};
  for (const auto& signature : kSignatures) {
    if (std::memcmp(head.data(), signature, 4) == 0) return true;
  }
  return false;
}

std::unique_ptr<Decoder> OpenTIFF(Bytes data, bool final) noexcept {
  if (!data) return nullptr;
  try {
    Scan scan = ScanTiff(*data, final, DefaultLimits());
    return std::make_unique<TiffDecoder>(std::move(data), final, std::move(scan));
  } catch (...) {
    return nullptr;
  }
}

}  // namespace

const DecoderDescriptor kTIFFDecoder = {&kTIFFFormat, SniffTIFF, 4, OpenTIFF};

}  // namespace zekio
