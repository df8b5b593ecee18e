// JPEG writing. Small in-memory images (the Exif thumbnail): TurboJPEG into
// a buffer of the worst-case size, then the JFIF density patched in
// (TurboJPEG always writes aspect ratio 1:1). Images of a destination:
// libjpeg with TurboJPEG's settings, row by row into the output, so both
// give the same bytes.
#include "codecs/jpeg/jpeg_encode.h"
#include "codecs/jpeg/jpeg_format.h"

#include "destination/encode_support.h"
#include "keys/keys_internal.h"

#include <turbojpeg.h>

#include <stdio.h>  // jpeglib.h needs FILE
#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <memory>

namespace zekio {
namespace {

// Lets a unique_ptr own the compressor handle, so each return path in WriteJPEG releases it.
struct TJDeleter {
  void operator()(void* handle) const noexcept { tjDestroy(handle); }
};
// TurboJPEG buffers come from tjAlloc and have to go back through tjFree, not delete or free.
struct TJBufferDeleter {
  void operator()(unsigned char* buffer) const noexcept { tjFree(buffer); }
};

// Chroma at full resolution from quality 0.9 on, where 4:2:0 would be the
// visible loss; below it the usual 4:2:0.
int Subsampling(const JPEGPixels& pixels, double quality) {
  // Grey has no chroma planes, so the quality does not matter here.
  if (pixels.pixel_format == TJPF_GRAY) return TJSAMP_GRAY;
  return quality >= 0.9 ? TJSAMP_444 : TJSAMP_420;
}

// Overwrites the density fields in place, so the length stays the same and no later segment moves.
// At 300 dpi, x is 0x012C, which puts 0x01 in b[14] and 0x2C in b[15], high byte first. A stream
// that does not open with a JFIF APP0 segment is left as it is.
void PatchJFIFDensity(std::vector<uint8_t>* jpeg, double dpi_x, double dpi_y) {
  // SOI, APP0 marker, length, "JFIF\0", version, units, Xdensity, Ydensity.
  auto& b = *jpeg;
  // Eighteen bytes is what the writes below need: the last one goes to b[17].
  if (b.size() < 18 || b[2] != 0xFF || b[3] != 0xE0 || b[6] != 'J' || b[7] != 'F' || b[8] != 'I' ||
      b[9] != 'F' || b[10] != 0) {
    return;
  }
  // A density of 0 is not valid in JFIF and the field is 16 bits wide, so 0.3 dpi becomes 1 and
  // 70000 becomes 65535.
  const auto x = static_cast<uint16_t>(std::clamp<long>(std::lround(dpi_x), 1, 65535));
  const auto y = static_cast<uint16_t>(std::clamp<long>(std::lround(dpi_y), 1, 65535));
  b[13] = 1;  // dots per inch
  b[14] = static_cast<uint8_t>(x >> 8);
  b[15] = static_cast<uint8_t>(x);
  b[16] = static_cast<uint8_t>(y >> 8);
  b[17] = static_cast<uint8_t>(y);
}

}  // namespace

// Borrows the pixels without copying them, so the bitmap has to outlive the result. Any kind other
// than Grey is labelled RGB, which is why the caller must pass one of those two.
JPEGPixels JPEGPixelsOf(const Bitmap& bitmap) noexcept {
  JPEGPixels p;
  p.data = bitmap.pixels;
  p.width = bitmap.width;
  p.height = bitmap.height;
  p.stride = bitmap.stride;
  p.pixel_format = bitmap.kind == PixelKind::Grey ? TJPF_GRAY : TJPF_RGB;
  return p;
}

// Maps 0.75 to 75, and 0 to 1 because libjpeg's scale starts there. NaN and infinity have no
// sensible rounding and give 75.
int JPEGQualityPercent(double quality) noexcept {
  if (!std::isfinite(quality)) return 75;
  return static_cast<int>(std::clamp<long>(std::lround(quality * 100), 1, 100));
}

// The profile split over APP2 "ICC_PROFILE" segments (at most 255 of them),
// placed after SOI and the JFIF APP0 segment.
bool InsertICCSegments(const std::vector<uint8_t>& icc, std::vector<uint8_t>* jpeg) {
  // This leaves 65519 profile bytes per segment. A profile of 70000 bytes makes two chunks, of
  // 65519 and 4481 bytes.
  constexpr size_t kChunk = 65535 - 2 - 14;  // segment length field, signature, sequence numbers
  const size_t count = (icc.size() + kChunk - 1) / kChunk;
  // The chunk count is stored in one byte, hence the limit of 255. The test comes before any
  // change, so on failure the JPEG is untouched.
  if (count > 255 || jpeg->size() < 4) return false;
  size_t at = 2;
  // The APP0 length counts its own two bytes but not the marker, so the segment ends at 4 plus
  // that length. The usual length of 16 gives offset 20.
  if ((*jpeg)[2] == 0xFF && (*jpeg)[3] == 0xE0 && jpeg->size() >= 6) at = 4 + ((*jpeg)[4] << 8 | (*jpeg)[5]);
  if (at > jpeg->size()) return false;
  std::vector<uint8_t> segments;
  // Each segment adds 18 bytes around its data: marker 2, length 2, signature 12, sequence number
  // and count 2.
  segments.reserve(icc.size() + count * 18);
  static constexpr uint8_t kSignature[] = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0};
  for (size_t i = 0; i < count; ++i) {
    const size_t begin = i * kChunk, length = std::min(kChunk, icc.size() - begin);
    // The length field includes itself but not the marker. A full chunk gives 2 + 12 + 2 + 65519 =
    // 65535, the largest value the field holds.
    const size_t field = 2 + sizeof kSignature + 2 + length;
    segments.insert(segments.end(), {0xFF, 0xE2, static_cast<uint8_t>(field >> 8), static_cast<uint8_t>(field)});
    segments.insert(segments.end(), std::begin(kSignature), std::end(kSignature));
    // Sequence numbers start at 1, not 0, and readers use them to put the chunks in order.
    segments.push_back(static_cast<uint8_t>(i + 1));
    segments.push_back(static_cast<uint8_t>(count));
    segments.insert(segments.end(), icc.begin() + static_cast<std::ptrdiff_t>(begin),
                    icc.begin() + static_cast<std::ptrdiff_t>(begin + length));
  }
  // One insert for all segments moves the rest of the file just once.
  jpeg->insert(jpeg->begin() + static_cast<std::ptrdiff_t>(at), segments.begin(), segments.end());
  return true;
}

// Compresses the whole image in one call, then edits the finished bytes for density and profile.
// Callers must go by the return value: `out` may already hold a JPEG when the profile step fails.
bool WriteJPEG(const JPEGPixels& pixels, const JPEGWriteOptions& options, std::vector<uint8_t>* out,
               std::string* error) noexcept {
  try {
    // 65500 is libjpeg's own limit for a side, and the stride must fit the int that tjCompress2
    // takes.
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
    // A NaN passes through the clamp unchanged. It then fails the 0.9 comparison, giving 4:2:0,
    // and JPEGQualityPercent turns it into 75.
    const double quality = std::clamp(options.quality, 0.0, 1.0);
    const int subsampling = Subsampling(pixels, quality);
    // The bound depends on the subsampling, so it has to be computed with the same value that is
    // passed to tjCompress2.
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
    // TJFLAG_NOREALLOC keeps TurboJPEG from replacing the buffer, so the pointer owned here is
    // still the one to free after the call.
    std::unique_ptr<unsigned char, TJBufferDeleter> owned(buffer);
    unsigned long size = bound;
    if (tjCompress2(tj.get(), pixels.data, static_cast<int>(pixels.width), static_cast<int>(pixels.stride),
                    static_cast<int>(pixels.height), pixels.pixel_format, &buffer, &size, subsampling,
                    JPEGQualityPercent(quality), TJFLAG_NOREALLOC) != 0) {
      *error = tjGetErrorStr2(tj.get());
      return false;
    }
    // `size` went in as the capacity and has come back as the compressed length.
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

constexpr size_t kOutputChunk = size_t{1} << 16;
constexpr size_t kICCChunk = 65535 - 2 - 14;  // a segment's length field, signature and sequence numbers

// `pub` has to stay the first member: libjpeg holds a pointer to it, and OnCompressError casts
// that pointer back to the whole trap.
struct CompressTrap {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

// libjpeg requires that error_exit does not return, so this jumps back to the setjmp in Compress.
[[noreturn]] void OnCompressError(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<CompressTrap*>(cinfo->err)->jump, 1);
}

// The compressed bytes go to the sink a chunk at a time.
struct SinkDestination {
  // First for the same reason as in CompressTrap: the callbacks cast cinfo->dest to
  // SinkDestination.
  jpeg_destination_mgr pub;
  ByteSink* sink;
  uint8_t* chunk;
};

// Makes the whole chunk free again; used both as init_destination and after each full chunk.
void StartChunk(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<SinkDestination*>(cinfo->dest);
  d->pub.next_output_byte = d->chunk;
  d->pub.free_in_buffer = kOutputChunk;
}

// libjpeg calls this when the buffer is full and expects all of it to be written, whatever
// free_in_buffer says. TRUE means carry on without suspending; a sink failure is picked up in
// Compress's row loop.
boolean PassChunk(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<SinkDestination*>(cinfo->dest);
  d->sink->Write(d->chunk, kOutputChunk);
  StartChunk(cinfo);
  return TRUE;
}

// Runs from jpeg_finish_compress. With 60000 bytes still free, 65536 - 60000 = 5536 bytes are
// written.
void PassLastChunk(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<SinkDestination*>(cinfo->dest);
  d->sink->Write(d->chunk, kOutputChunk - d->pub.free_in_buffer);
}

// Plain values and a borrowed profile pointer, so Compress can be left by longjmp with nothing to
// destroy.
struct CompressSettings {
  int quality_percent;
  int subsampling;  // TJSAMP_*
  uint16_t density_x, density_y;  // 0: aspect ratio only
  const uint8_t* icc;
  size_t icc_size;
};

// The one setjmp frame: nothing here has a destructor. TurboJPEG's
// settings: its DCT choice by quality, its sampling factors.
bool Compress(ImageRows& rows, const CompressSettings& s, SinkDestination* dest, char* message) noexcept {
  jpeg_compress_struct cinfo;
  CompressTrap trap;
  cinfo.err = jpeg_std_error(&trap.pub);
  // Must follow jpeg_std_error, which fills in every handler, including the default error_exit
  // that ends the process.
  trap.pub.error_exit = &OnCompressError;
  // Set before jpeg_create_compress, because that call can already raise an error.
  if (setjmp(trap.jump) != 0) {
    trap.pub.format_message(reinterpret_cast<j_common_ptr>(&cinfo), message);
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  jpeg_create_compress(&cinfo);
  dest->pub.init_destination = &StartChunk;
  dest->pub.empty_output_buffer = &PassChunk;
  dest->pub.term_destination = &PassLastChunk;
  cinfo.dest = &dest->pub;
  const bool grey = s.subsampling == TJSAMP_GRAY;
  cinfo.image_width = rows.width();
  cinfo.image_height = rows.height();
  cinfo.input_components = grey ? 1 : 3;
  cinfo.in_color_space = grey ? JCS_GRAYSCALE : JCS_EXT_RGB;
  // Derives its defaults from in_color_space, so that must be set first, and the settings below
  // must come after or they would be overwritten.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, s.quality_percent, TRUE);
  cinfo.dct_method = s.quality_percent >= 96 ? JDCT_ISLOW : JDCT_FASTEST;
  // Resets the sampling factors of the components, so it has to come before the factors are set
  // below.
  jpeg_set_colorspace(&cinfo, grey ? JCS_GRAYSCALE : JCS_YCbCr);
  if (!grey) {
    // Luma 2x2 against chroma 1x1 stores one chroma sample for four pixels (4:2:0); equal factors
    // give 4:4:4.
    const int factor = s.subsampling == TJSAMP_420 ? 2 : 1;
    cinfo.comp_info[0].h_samp_factor = cinfo.comp_info[0].v_samp_factor = factor;
    for (int c = 1; c < 3; ++c) cinfo.comp_info[c].h_samp_factor = cinfo.comp_info[c].v_samp_factor = 1;
  }
  if (s.density_x > 0 && s.density_y > 0) {
    cinfo.density_unit = 1;  // dots per inch
    cinfo.X_density = s.density_x;
    cinfo.Y_density = s.density_y;
  }
  jpeg_start_compress(&cinfo, TRUE);
  // libjpeg accepts extra markers only between jpeg_start_compress and the first scanline.
  if (s.icc_size > 0) jpeg_write_icc_profile(&cinfo, s.icc, static_cast<unsigned>(s.icc_size));
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(rows.Row(cinfo.next_scanline));
    jpeg_write_scanlines(&cinfo, &row, 1);
    if (dest->sink->failed()) break;  // the caller reports it
  }
  // jpeg_finish_compress raises an error if rows are missing, so it is skipped after an early
  // break. The result is still true then: false means a libjpeg error, while a write failure shows
  // in the sink's failed().
  if (cinfo.next_scanline == cinfo.image_height) jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

}  // namespace

// Checks everything it can before the first byte reaches the sink, since bytes already written
// cannot be taken back here.
bool WriteJPEG(ImageRows& rows, const JPEGWriteOptions& options, ByteSink& sink, std::string* error) noexcept {
  if (rows.bits() != 8 || (rows.kind() != PixelKind::Grey && rows.kind() != PixelKind::RGB) || rows.width() == 0 ||
      rows.height() == 0 || rows.width() > 65500 || rows.height() > 65500) {
    *error = "image size not writable as JPEG";
    return false;
  }
  if ((options.icc.size() + kICCChunk - 1) / kICCChunk > 255) {
    *error = "ICC profile too large for JPEG";
    return false;
  }
  const double quality = std::clamp(options.quality, 0.0, 1.0);
  CompressSettings settings{};
  settings.quality_percent = JPEGQualityPercent(quality);
  settings.subsampling = rows.kind() == PixelKind::Grey ? TJSAMP_GRAY : quality >= 0.9 ? TJSAMP_444 : TJSAMP_420;
  if (options.dpi_x > 0 && options.dpi_y > 0) {
    settings.density_x = static_cast<uint16_t>(std::clamp<long>(std::lround(options.dpi_x), 1, 65535));
    settings.density_y = static_cast<uint16_t>(std::clamp<long>(std::lround(options.dpi_y), 1, 65535));
  }
  settings.icc = options.icc.data();
  settings.icc_size = options.icc.size();
  // The chunk is owned in this frame because a longjmp inside Compress would skip its destructor.
  // The nothrow form is needed as this function is noexcept.
  std::unique_ptr<uint8_t[]> chunk(new (std::nothrow) uint8_t[kOutputChunk]);
  if (!chunk) {
    *error = "out of memory";
    return false;
  }
  SinkDestination dest{};
  dest.sink = &sink;
  dest.chunk = chunk.get();
  // format_message needs a buffer of JMSG_LENGTH_MAX bytes.
  char message[JMSG_LENGTH_MAX] = {};
  if (!Compress(rows, settings, &dest, message)) {
    // Assigning the string can itself run out of memory; the false result still reports the
    // failure.
    try {
      *error = message;
    } catch (...) {
    }
    return false;
  }
  return true;
}

namespace {

// Turns an encode job into rows plus options for the row-based WriteJPEG. Without a quality in the
// settings, the default of JPEGWriteOptions, 0.75, stays.
bool StreamJPEGJob(const EncodeJob& job, ByteSink& sink, std::string* error) noexcept {
  if (job.images.size() != 1) {
    *error = "JPEG holds one image";
    return false;
  }
  const ImageSettings settings = ReadImageSettings(job.images[0].properties);
  ImageRows rows;
  if (!rows.Open(job.images[0].image, settings, {.alpha = false, .grey = true, .sixteen = false}, error)) {
    return false;
  }
  JPEGWriteOptions options;
  options.quality = settings.quality.value_or(options.quality);
  options.dpi_x = settings.dpi_x;
  options.dpi_y = settings.dpi_y;
  try {
    // Asked for after Open, because the profile has to suit the kind the rows really have, grey or
    // RGB.
    options.icc = ProfileFor(job.images[0].image, rows.kind());
  } catch (const std::bad_alloc&) {
    *error = "out of memory";
    return false;
  }
  return WriteJPEG(rows, options, sink, error);
}

}  // namespace

// Both entries run StreamJPEGJob, so encoding to memory and to a stream share one code path.
const EncoderDescriptor kJPEGEncoder = {
    .format = &kJPEGFormat, .encode = EncodeToVector<StreamJPEGJob>, .stream = StreamJPEGJob};

}  // namespace zekio
