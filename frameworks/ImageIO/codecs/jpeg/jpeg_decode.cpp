// JPEG reading. The header and the loading status come from our own marker
// walk, bounded by the data and allocation-free, so properties never touch
// libjpeg; pixels come from libjpeg, whose errors return through one setjmp
// frame (RunDecompress) whose locals are all plain C structs.
#include "codecs/jpeg/jpeg_decode.h"

#include "codecs/shared/decode_support.h"

#include "common/codec.h"
#include "codecs/jpeg/jpeg_format.h"
#include "common/icc.h"
#include "common/pixels.h"
#include "common/props.h"
#include "keys/keys_internal.h"

#include <ZEK/CFRef.h>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>

#include <jpeglib.h>

namespace zekio::jpeg {
namespace {

constexpr size_t kEnd = static_cast<size_t>(-1);

uint16_t Read16(std::span<const uint8_t> d, size_t at) noexcept { return static_cast<uint16_t>(d[at] << 8 | d[at + 1]); }

bool StartsWith(std::span<const uint8_t> seg, const char* tag, size_t tag_bytes) noexcept {
  return seg.size() >= tag_bytes && std::memcmp(seg.data(), tag, tag_bytes) == 0;
}

// The index of the 0xFF that starts the next marker after entropy-coded
// data beginning at `pos` (stuffed zeros and restart markers belong to the
// data), or kEnd when the data ends first.
size_t SkipEntropyData(std::span<const uint8_t> d, size_t pos) noexcept {
  while (pos < d.size()) {
    const void* hit = std::memchr(d.data() + pos, 0xFF, d.size() - pos);
    if (hit == nullptr) return kEnd;
    const size_t ff = static_cast<size_t>(static_cast<const uint8_t*>(hit) - d.data());
    size_t next = ff + 1;
    while (next < d.size() && d[next] == 0xFF) ++next;
    if (next >= d.size()) return kEnd;
    const uint8_t m = d[next];
    if (m == 0x00 || (m >= 0xD0 && m <= 0xD7)) {
      pos = next + 1;
      continue;
    }
    return next - 1;
  }
  return kEnd;
}

enum class Walk { Truncated, FirstScan, EndOfImage, Invalid };

struct IccChunks {
  std::array<std::span<const uint8_t>, 256> parts{};
  int declared = 0;
  bool bad = false;
};

bool ReadFrame(uint8_t marker, std::span<const uint8_t> seg, Header* h) noexcept {
  if (seg.size() < 6) return false;
  const int components = seg[5];
  if (seg.size() < 6 + 3 * static_cast<size_t>(components)) return false;
  // Baseline, extended, progressive, Huffman or arithmetic; libjpeg has no
  // lossless or hierarchical decoding.
  const bool supported = marker == 0xC0 || marker == 0xC1 || marker == 0xC2 || marker == 0xC9 || marker == 0xCA;
  h->saw_frame = true;
  h->precision = seg[0];
  h->height = Read16(seg, 1);
  h->width = Read16(seg, 3);
  h->components = components;
  h->progressive = marker == 0xC2 || marker == 0xCA;
  // A height of 0 defers to a DNL marker, which libjpeg does not read.
  if (!supported || h->precision != 8 || h->width == 0 || h->height == 0) return false;
  if (components != 1 && components != 3 && components != 4) return false;
  return true;
}

void ReadSegment(uint8_t marker, std::span<const uint8_t> seg, Header* h, IccChunks* icc) noexcept {
  if (marker == 0xE0 && !h->jfif && StartsWith(seg, "JFIF\0", 5) && seg.size() >= 12) {
    h->jfif = true;
    h->jfif_major = seg[5];
    h->jfif_minor = seg[6];
    h->density_unit = seg[7];
    h->x_density = Read16(seg, 8);
    h->y_density = Read16(seg, 10);
  } else if (marker == 0xEE && StartsWith(seg, "Adobe", 5) && seg.size() >= 12) {
    h->adobe = true;
    h->adobe_transform = seg[11];
  } else if (marker == 0xE2 && StartsWith(seg, "ICC_PROFILE\0", 12) && seg.size() >= 14) {
    const int seq = seg[12];
    const int count = seg[13];
    if (seq == 0 || count == 0 || seq > count || (icc->declared != 0 && icc->declared != count) ||
        !icc->parts[seq].empty()) {
      icc->bad = true;
      return;
    }
    icc->declared = count;
    icc->parts[seq] = seg.subspan(14);
  }
}

// Walks the markers from SOI: to the first scan, or with `to_end` through
// every scan to EOI. Segment lengths are checked against the data.
Walk WalkMarkers(std::span<const uint8_t> d, bool to_end, Header* h, IccChunks* icc) noexcept {
  if (d.size() < 2) return Walk::Truncated;
  if (d[0] != 0xFF || d[1] != 0xD8) return Walk::Invalid;
  size_t pos = 2;
  uint32_t scans = 0;
  for (;;) {
    // libjpeg skips stray bytes between markers; so do we.
    while (pos < d.size() && d[pos] != 0xFF) ++pos;
    while (pos < d.size() && d[pos] == 0xFF) ++pos;
    if (pos >= d.size()) return Walk::Truncated;
    const uint8_t m = d[pos++];
    if (m == 0xD9) return scans > 0 ? Walk::EndOfImage : Walk::Invalid;
    if (m == 0xD8) return Walk::Invalid;
    if (m == 0x00 || m == 0x01 || (m >= 0xD0 && m <= 0xD7)) continue;
    if (pos + 2 > d.size()) return Walk::Truncated;
    const size_t length = Read16(d, pos);
    if (length < 2) return Walk::Invalid;
    if (pos + length > d.size()) return Walk::Truncated;
    const std::span<const uint8_t> seg = d.subspan(pos + 2, length - 2);
    pos += length;
    const bool frame = (m >= 0xC0 && m <= 0xCF) && m != 0xC4 && m != 0xC8 && m != 0xCC;
    if (frame) {
      if (!h->saw_frame && !ReadFrame(m, seg, h)) return Walk::Invalid;
    } else if (m == 0xDA) {
      if (!h->saw_frame) return Walk::Invalid;
      ++scans;
      if (!to_end) return Walk::FirstScan;
      pos = SkipEntropyData(d, pos);
      if (pos == kEnd) return Walk::Truncated;
    } else {
      ReadSegment(m, seg, h, icc);
    }
  }
}

}  // namespace

Header ReadHeader(std::span<const uint8_t> data) noexcept {
  Header h;
  IccChunks icc;
  switch (WalkMarkers(data, false, &h, &icc)) {
    case Walk::Truncated: h.state = Header::State::Truncated; break;
    case Walk::Invalid: h.state = Header::State::Invalid; break;
    case Walk::FirstScan:
    case Walk::EndOfImage: h.state = Header::State::Ready; break;
  }
  if (icc.declared > 0 && !icc.bad) {
    size_t total = 0;
    bool whole = true;
    for (int i = 1; i <= icc.declared; ++i) {
      if (icc.parts[i].empty()) whole = false;
      total += icc.parts[i].size();
    }
    if (whole && total <= DefaultLimits().max_metadata_bytes) {
      try {
        h.icc.reserve(total);
        for (int i = 1; i <= icc.declared; ++i) h.icc.insert(h.icc.end(), icc.parts[i].begin(), icc.parts[i].end());
      } catch (const std::bad_alloc&) {
        h.icc.clear();
      }
    }
  }
  return h;
}

bool ReachesEndOfImage(std::span<const uint8_t> data) noexcept {
  Header h;
  IccChunks icc;
  return WalkMarkers(data, true, &h, &icc) == Walk::EndOfImage;
}

namespace {

// ---- libjpeg glue ---------------------------------------------------------

struct ErrorTrap {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

[[noreturn]] void OnError(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<ErrorTrap*>(cinfo->err)->jump, 1);
}
void OnMessage(j_common_ptr, int) {}  // warnings stay silent; corrupt data decodes as far as it goes
void OnOutput(j_common_ptr) {}

struct MemorySource {
  jpeg_source_mgr pub;
  bool hit_end;
};

const JOCTET kFakeEndOfImage[2] = {0xFF, JPEG_EOI};

void InitSource(j_decompress_ptr) {}
boolean FillInput(j_decompress_ptr cinfo) {
  // The data ran out: hand libjpeg an EOI so it finishes with what it has.
  auto* src = reinterpret_cast<MemorySource*>(cinfo->src);
  src->hit_end = true;
  src->pub.next_input_byte = kFakeEndOfImage;
  src->pub.bytes_in_buffer = sizeof kFakeEndOfImage;
  return TRUE;
}
void SkipInput(j_decompress_ptr cinfo, long count) {
  auto* src = reinterpret_cast<MemorySource*>(cinfo->src);
  if (count <= 0) return;
  while (static_cast<size_t>(count) > src->pub.bytes_in_buffer) {
    count -= static_cast<long>(src->pub.bytes_in_buffer);
    FillInput(cinfo);
  }
  src->pub.next_input_byte += count;
  src->pub.bytes_in_buffer -= static_cast<size_t>(count);
}
void TermSource(j_decompress_ptr) {}

struct ScanLimit {
  jpeg_progress_mgr pub;
  int max_scans;
};
void OnProgress(j_common_ptr cinfo) {
  auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
  const auto* limit = reinterpret_cast<const ScanLimit*>(cinfo->progress);
  if (d->input_scan_number > limit->max_scans) OnError(cinfo);
}

// Whether every component's DC coefficients are known to their last bit.
bool DcComplete(const jpeg_decompress_struct& cinfo) {
  if (cinfo.coef_bits == nullptr) return false;
  for (int c = 0; c < cinfo.num_components; ++c) {
    if (cinfo.coef_bits[c][0] != 0) return false;
  }
  return true;
}

struct DecodeJob {
  std::span<const uint8_t> data;
  unsigned scale_denom = 1;  // 1, 2, 4 or 8
  bool fast = false;         // thumbnails: fast IDCT, plain upsampling
  PixelBuffer pixels;
  std::vector<uint8_t> cmyk_row;
  bool hit_end = false;
};

bool Resize(std::vector<uint8_t>* v, size_t n) noexcept {
  try {
    v->resize(n);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// Adobe's CMYK, as Photoshop writes it, is stored inverted (255 = no ink);
// libjpeg hands it over like that, after undoing YCCK. RGB = (255-ink)
// products with the black.
void CmykRowToRGB(const uint8_t* cmyk, uint8_t* rgb, uint32_t width) noexcept {
  for (uint32_t x = 0; x < width; ++x, cmyk += 4, rgb += 3) {
    const unsigned k = cmyk[3];
    rgb[0] = static_cast<uint8_t>((cmyk[0] * k + 127) / 255);
    rgb[1] = static_cast<uint8_t>((cmyk[1] * k + 127) / 255);
    rgb[2] = static_cast<uint8_t>((cmyk[2] * k + 127) / 255);
  }
}

// The one setjmp frame. Everything that outlives a longjmp lives in `job`.
bool RunDecompress(DecodeJob* job) noexcept {
  jpeg_decompress_struct cinfo;
  ErrorTrap trap;
  MemorySource source;
  ScanLimit limit;
  std::memset(&cinfo, 0, sizeof cinfo);
  cinfo.err = jpeg_std_error(&trap.pub);
  trap.pub.error_exit = &OnError;
  trap.pub.emit_message = &OnMessage;
  trap.pub.output_message = &OnOutput;
  if (setjmp(trap.jump) != 0) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  source.pub.next_input_byte = job->data.data();
  source.pub.bytes_in_buffer = job->data.size();
  source.pub.init_source = &InitSource;
  source.pub.fill_input_buffer = &FillInput;
  source.pub.skip_input_data = &SkipInput;
  source.pub.resync_to_restart = &jpeg_resync_to_restart;
  source.pub.term_source = &TermSource;
  source.hit_end = false;
  cinfo.src = &source.pub;
  limit.pub.progress_monitor = &OnProgress;
  limit.max_scans = static_cast<int>(DefaultLimits().max_progressive_scans);
  cinfo.progress = &limit.pub;

  if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) OnError(reinterpret_cast<j_common_ptr>(&cinfo));
  const Limits& limits = DefaultLimits();
  const uint64_t area = uint64_t{cinfo.image_width} * cinfo.image_height;
  if (cinfo.progressive_mode && area > 0) {
    const uint64_t by_work = std::max<uint64_t>(limits.min_progressive_scans, limits.max_progressive_work / area);
    limit.max_scans = static_cast<int>(std::min<uint64_t>(limit.max_scans, by_work));
  }
  // Every 8x8 block of the first component takes at least a bit of scan data.
  const unsigned scale = job->scale_denom;
  if (codecs::TooLargeForItsData(area / (scale * scale), uint64_t{job->data.size()} * 8 * 64 / (scale * scale), limits)) {
    OnError(reinterpret_cast<j_common_ptr>(&cinfo));
  }
  PixelLayout layout = PixelLayout::RGB8;
  switch (cinfo.num_components) {
    case 1:
      cinfo.out_color_space = JCS_GRAYSCALE;
      layout = PixelLayout::Grey8;
      break;
    case 3: cinfo.out_color_space = JCS_RGB; break;
    case 4: cinfo.out_color_space = JCS_CMYK; break;
    default: OnError(reinterpret_cast<j_common_ptr>(&cinfo));
  }
  cinfo.scale_num = 1;
  cinfo.scale_denom = job->scale_denom;
  if (job->fast) {
    cinfo.dct_method = JDCT_IFAST;
    cinfo.do_fancy_upsampling = FALSE;
  }
  // At 1/8 scale only the DC coefficients reach the pixels: a progressive
  // file is read up to the scan that completes them (refinement included).
  const bool dc_only = cinfo.progressive_mode && job->scale_denom == 8;
  if (dc_only) {
    cinfo.buffered_image = TRUE;
    cinfo.do_block_smoothing = FALSE;
  }
  if (!jpeg_start_decompress(&cinfo)) OnError(reinterpret_cast<j_common_ptr>(&cinfo));
  if (!job->pixels.Allocate(cinfo.output_width, cinfo.output_height, layout)) {
    OnError(reinterpret_cast<j_common_ptr>(&cinfo));
  }
  if (dc_only) {
    for (;;) {
      const int read = jpeg_consume_input(&cinfo);
      if (read == JPEG_REACHED_EOI || read == JPEG_SUSPENDED) break;
      if (read == JPEG_SCAN_COMPLETED && DcComplete(cinfo)) break;
    }
    if (!jpeg_start_output(&cinfo, cinfo.input_scan_number)) OnError(reinterpret_cast<j_common_ptr>(&cinfo));
  }
  const bool cmyk = cinfo.out_color_space == JCS_CMYK;
  if (cmyk && !Resize(&job->cmyk_row, size_t{cinfo.output_width} * 4)) OnError(reinterpret_cast<j_common_ptr>(&cinfo));
  // Several rows per call straight into the image: with 2x vertical
  // subsampling libjpeg-turbo makes rows in pairs and would otherwise copy
  // every other one through its spare row.
  constexpr JDIMENSION kRowsPerCall = 16;
  while (cinfo.output_scanline < cinfo.output_height) {
    const uint32_t y = cinfo.output_scanline;
    if (cmyk) {
      JSAMPROW row = job->cmyk_row.data();
      if (jpeg_read_scanlines(&cinfo, &row, 1) != 1) OnError(reinterpret_cast<j_common_ptr>(&cinfo));
      CmykRowToRGB(job->cmyk_row.data(), job->pixels.row(y), cinfo.output_width);
      continue;
    }
    JSAMPROW rows[kRowsPerCall];
    const JDIMENSION want = std::min<JDIMENSION>(kRowsPerCall, cinfo.output_height - y);
    for (JDIMENSION i = 0; i < want; ++i) rows[i] = job->pixels.row(y + i);
    if (jpeg_read_scanlines(&cinfo, rows, want) == 0) OnError(reinterpret_cast<j_common_ptr>(&cinfo));
  }
  // No jpeg_finish_output for the DC-only read: it would go on to the next
  // scan's header; destroying the decompressor below ends the read here.
  job->hit_end = source.hit_end;
  // Trailing data (a second MPF image, a gain map) is not ours to read.
  jpeg_destroy_decompress(&cinfo);
  return true;
}

unsigned ScaleFor(const Header& h, uint32_t target_max_side) noexcept {
  if (target_max_side == 0) return 1;
  const uint32_t longer = h.width > h.height ? h.width : h.height;
  for (unsigned d : {8u, 4u, 2u}) {
    if ((longer + d - 1) / d >= target_max_side) return d;
  }
  return 1;
}

// ---- the decoder ----------------------------------------------------------

class JpegDecoder final : public Decoder {
 public:
  JpegDecoder(Bytes data, bool final) : data_(std::move(data)), final_(final), header_(ReadHeader(*data_)) {}

  Status ContainerStatus() const noexcept override {
    switch (header_.state) {
      case Header::State::Invalid: return Status::InvalidData;
      case Header::State::Truncated: return final_ ? Status::UnexpectedEOF : Status::ReadingHeader;
      case Header::State::Ready: break;
    }
    if (!end_known_) {
      reaches_end_ = ReachesEndOfImage(*data_);
      end_known_ = true;
    }
    if (reaches_end_) return Status::Complete;
    return final_ ? Status::UnexpectedEOF : Status::Incomplete;
  }

  Status ImageStatus(size_t index) const noexcept override {
    return index == 0 ? ContainerStatus() : Status::InvalidData;
  }

  size_t ImageCount() const noexcept override { return header_.state == Header::State::Ready ? 1 : 0; }

  void AddContainerProperties(CFMutableDictionaryRef) const noexcept override {}

  void AddImageProperties(size_t index, CFMutableDictionaryRef props) const noexcept override {
    if (index != 0 || ImageCount() == 0) return;
    const Header& h = header_;
    props::SetInt(props, k::kCGImagePropertyPixelWidth, h.width);
    props::SetInt(props, k::kCGImagePropertyPixelHeight, h.height);
    props::SetInt(props, k::kCGImagePropertyDepth, 8);
    CFStringRef model = h.components == 1   ? k::kCGImagePropertyColorModelGray
                        : h.components == 4 ? k::kCGImagePropertyColorModelCMYK
                                            : k::kCGImagePropertyColorModelRGB;
    props::SetValue(props, k::kCGImagePropertyColorModel, model);
    // DPI only where the file gives a density in dots per inch or per cm.
    if (h.jfif && (h.density_unit == 1 || h.density_unit == 2) && h.x_density != 0 && h.y_density != 0) {
      const double scale = h.density_unit == 2 ? 2.54 : 1.0;
      props::SetInt(props, k::kCGImagePropertyDPIWidth, static_cast<int64_t>(h.x_density * scale + 0.5));
      props::SetInt(props, k::kCGImagePropertyDPIHeight, static_cast<int64_t>(h.y_density * scale + 0.5));
    }
    if (!h.icc.empty()) {
      auto name = zek::CFRef<CFStringRef>::Adopt(CopyICCProfileDescription(h.icc));
      props::SetValue(props, k::kCGImagePropertyProfileName, name.get());
    }
    if (h.jfif || h.progressive) {
      CFMutableDictionaryRef jfif = props::SubDictionary(props, k::kCGImagePropertyJFIFDictionary);
      if (h.jfif) {
        props::SetIntArray(jfif, k::kCGImagePropertyJFIFVersion,
                           {h.jfif_major, h.jfif_minor / 10, h.jfif_minor % 10});
        props::SetInt(jfif, k::kCGImagePropertyJFIFXDensity, h.x_density);
        props::SetInt(jfif, k::kCGImagePropertyJFIFYDensity, h.y_density);
        props::SetInt(jfif, k::kCGImagePropertyJFIFDensityUnit, h.density_unit);
      }
      props::SetBool(jfif, k::kCGImagePropertyJFIFIsProgressive, h.progressive);
    }
  }

  // A baseline file decodes DCT-scaled; a progressive one keeps every
  // coefficient of the full size while decoding, whatever the scale.
  uint64_t PixelsDecoded(size_t, const DecodeRequest& request) const noexcept override {
    const uint32_t d = header_.progressive ? 1 : ScaleFor(header_, request.target_max_side);
    return uint64_t{(header_.width + d - 1) / d} * ((header_.height + d - 1) / d);
  }

  CGImageRef CreateImage(size_t index, const DecodeRequest& request) const noexcept override {
    if (index != 0 || ImageCount() == 0) return nullptr;
    DecodeJob job;
    job.data = *data_;
    job.scale_denom = ScaleFor(header_, request.target_max_side);
    job.fast = request.target_max_side != 0;
    if (!RunDecompress(&job)) return nullptr;
    // A CMYK file's profile describes inks, not the RGB we made of them.
    CFDataRef icc = nullptr;
    if (header_.components != 4 && !header_.icc.empty()) {
      icc = CFDataCreate(nullptr, header_.icc.data(), static_cast<CFIndex>(header_.icc.size()));
    }
    CGColorSpaceRef space = CreateColorSpaceForLayout(job.pixels.layout, icc);
    if (icc != nullptr) CFRelease(icc);
    CGImageRef image = CreateImageFromPixels(std::move(job.pixels), space);
    CGColorSpaceRelease(space);
    return image;
  }

  CFDataRef CopyICCProfile(size_t index) const noexcept override {
    if (index != 0 || header_.icc.empty()) return nullptr;
    return CFDataCreate(nullptr, header_.icc.data(), static_cast<CFIndex>(header_.icc.size()));
  }

 private:
  Bytes data_;
  bool final_;
  Header header_;
  mutable bool end_known_ = false;  // the source serialises calls on one decoder
  mutable bool reaches_end_ = false;
};

bool SniffJpeg(std::span<const uint8_t> head) noexcept {
  return head.size() >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF;
}

std::unique_ptr<Decoder> OpenJpeg(Bytes data, bool final) noexcept {
  if (!data) return nullptr;
  return std::unique_ptr<Decoder>(new (std::nothrow) JpegDecoder(std::move(data), final));
}

}  // namespace
}  // namespace zekio::jpeg

namespace zekio {
const DecoderDescriptor kJPEGDecoder = {&kJPEGFormat, &jpeg::SniffJpeg, 3, &jpeg::OpenJpeg};
}  // namespace zekio
