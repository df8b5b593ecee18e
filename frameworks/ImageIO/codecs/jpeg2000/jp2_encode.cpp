// The codestream through openjpeg, from a destination image.
#include "codecs/jpeg2000/jp2_encode.h"

#include "codecs/jpeg2000/jp2_format.h"
#include "codecs/jpeg2000/jp2_library.h"
#include "destination/encode_support.h"
#include "metadata/metadata.h"

#include <ZEK/CFRef.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace zekio {
namespace {

using zek::CFRef;

// A growing in-memory file that openjpeg writes, skips and seeks in.
struct MemoryOutput {
  // Runs to the end of the furthest write, wherever pos stands now.
  std::vector<uint8_t> bytes;
  // Where the next write lands: inside bytes after a seek back, or past their end after a skip
  // forward.
  size_t pos = 0;
  bool failed = false;
};

// Overwrites whatever lies under pos and grows the buffer only when the write runs past its end.
// With 100 bytes held and pos at 12, a write of 4 leaves the size at 100 and pos at 16. A gap left
// by an earlier skip or seek is filled with zeros by resize. The catch is needed because openjpeg
// is C code and no exception may pass through it.
OPJ_SIZE_T WriteProc(void* data, OPJ_SIZE_T n, void* user) {
  auto* m = static_cast<MemoryOutput*>(user);
  try {
    if (m->bytes.size() < m->pos + n) m->bytes.resize(m->pos + n);
  } catch (...) {
    m->failed = true;
    return static_cast<OPJ_SIZE_T>(-1);
  }
  std::memcpy(m->bytes.data() + m->pos, data, n);
  m->pos += n;
  return n;
}

// Moves relative to pos and refuses to go before the start: from pos 10, a skip of -4 gives 6,
// while -11 returns -1 and leaves pos alone. Nothing is allocated here; the next write grows the
// buffer.
OPJ_OFF_T SkipProc(OPJ_OFF_T n, void* user) {
  auto* m = static_cast<MemoryOutput*>(user);
  if (n < 0 && static_cast<size_t>(-n) > m->pos) return -1;
  m->pos = static_cast<size_t>(static_cast<OPJ_OFF_T>(m->pos) + n);
  return n;
}

// Moves to an absolute offset. Like SkipProc it may go past the end without growing the buffer.
OPJ_BOOL SeekProc(OPJ_OFF_T offset, void* user) {
  if (offset < 0) return OPJ_FALSE;
  static_cast<MemoryOutput*>(user)->pos = static_cast<size_t>(offset);
  return OPJ_TRUE;
}

void Quiet(const char*, void*) {}

// Owns the openjpeg objects of one encode, so that every early return in EncodeCodestream frees
// what exists by then. The members start as null and the destructor skips those never created. The
// library table is only borrowed and has to outlive the session.
struct Session {
  const jp2::Library* lib;
  opj_image_t* image = nullptr;
  opj_codec_t* codec = nullptr;
  opj_stream_t* stream = nullptr;
  ~Session() {
    if (stream) lib->opj_stream_destroy(stream);
    if (codec) lib->opj_destroy_codec(codec);
    if (image) lib->opj_image_destroy(image);
  }
};

// The encoder's image from our pixels, one plane per component.
opj_image_t* MakeImage(const jp2::Library* lib, const Bitmap& bitmap) {
  // At most four channels fit the parameter array below.
  const uint32_t n = static_cast<uint32_t>(bitmap.channels());
  opj_image_cmptparm_t parms[4] = {};
  for (uint32_t c = 0; c < n; ++c) {
    // A step of 1 in both directions gives each component the full image size, with no chroma
    // subsampling.
    parms[c].dx = parms[c].dy = 1;
    parms[c].w = bitmap.width;
    parms[c].h = bitmap.height;
    parms[c].prec = bitmap.bits;
    parms[c].sgnd = 0;
  }
  opj_image_t* image =
      lib->opj_image_create(n, parms, IsGrey(bitmap.kind) ? OPJ_CLRSPC_GRAY : OPJ_CLRSPC_SRGB);
  if (image == nullptr) return nullptr;
  image->x0 = image->y0 = 0;
  image->x1 = bitmap.width;
  image->y1 = bitmap.height;
  // Alpha is the last channel of a pixel, so it is component 1 for grey and component 3 for RGB.
  if (HasAlpha(bitmap.kind)) image->comps[n - 1].alpha = 1;
  for (uint32_t y = 0; y < bitmap.height; ++y) {
    const uint8_t* row = bitmap.row(y);
    for (uint32_t x = 0; x < bitmap.width; ++x) {
      for (uint32_t c = 0; c < n; ++c) {
        const size_t i = size_t{x} * n + c;
        OPJ_INT32 v;
        // A row is addressed as bytes, so 16-bit samples are copied out in native byte order
        // rather than read through a cast pointer, which could be misaligned.
        if (bitmap.bits == 16) {
          uint16_t s;
          std::memcpy(&s, row + 2 * i, 2);
          v = s;
        } else {
          v = row[i];
        }
        // Interleaved samples become separate planes here, each width entries per row without
        // padding.
        image->comps[c].data[size_t{y} * bitmap.width + x] = v;
      }
    }
  }
  return image;
}

// Resolution levels the image is large enough for (each halves the size).
int Resolutions(uint32_t width, uint32_t height) {
  // The count includes the full size, so it starts at 1 and stops at 6. A shorter side of 5 halves
  // to 2 and then 1, giving 3 levels; a side of 100 reaches the cap of 6 with 3 left; a side of 1
  // stays at 1 level.
  int levels = 1;
  uint32_t side = std::min(width, height);
  while (levels < 6 && side >= 2) {
    side /= 2;
    ++levels;
  }
  return levels;
}

// Produces a bare codestream without JP2 boxes. `out` is assigned only on success; on failure
// `error` is set and the session frees the openjpeg objects.
bool EncodeCodestream(const jp2::Library* lib, const Bitmap& bitmap, double quality, std::vector<uint8_t>* out,
                      std::string* error) {
  Session s{lib};
  s.image = MakeImage(lib, bitmap);
  if (s.image == nullptr) {
    *error = "out of memory";
    return false;
  }
  opj_cparameters_t parameters;
  lib->opj_set_default_encoder_parameters(&parameters);
  // One quality layer, with its size steered by the rate in tcp_rates[0].
  parameters.tcp_numlayers = 1;
  parameters.cp_disto_alloc = 1;
  if (quality >= 1.0) {
    parameters.irreversible = 0;
    parameters.tcp_rates[0] = 0;  // lossless
  } else {
    parameters.irreversible = 1;
    // The rate is a compression ratio, so larger means smaller output. Quality 0.5 gives 1.5 x 2^4
    // = 24, and values below 0 are clamped to 0, which gives 384.
    parameters.tcp_rates[0] = static_cast<float>(1.5 * std::pow(2.0, 8.0 * (1.0 - std::clamp(quality, 0.0, 1.0))));
  }
  parameters.numresolution = Resolutions(bitmap.width, bitmap.height);
  // The multiple component transform mixes the first three components, so it is on for RGB and
  // RGBA and off for grey and grey with alpha.
  parameters.tcp_mct = bitmap.channels() >= 3 ? 1 : 0;
  s.codec = lib->opj_create_compress(OPJ_CODEC_J2K);
  if (s.codec == nullptr) {
    *error = "out of memory";
    return false;
  }
  // Messages are dropped; failures are noticed through the return values alone.
  lib->opj_set_info_handler(s.codec, Quiet, nullptr);
  lib->opj_set_warning_handler(s.codec, Quiet, nullptr);
  lib->opj_set_error_handler(s.codec, Quiet, nullptr);
  MemoryOutput memory;
  s.stream = lib->opj_stream_default_create(OPJ_FALSE);
  if (!s.stream || !lib->opj_setup_encoder(s.codec, &parameters, s.image)) {
    *error = "JPEG 2000 encoder setup";
    return false;
  }
  // The null free function leaves `memory` to this function, so destroying the stream later does
  // not touch it.
  lib->opj_stream_set_user_data(s.stream, &memory, nullptr);
  lib->opj_stream_set_write_function(s.stream, WriteProc);
  lib->opj_stream_set_skip_function(s.stream, SkipProc);
  lib->opj_stream_set_seek_function(s.stream, SeekProc);
  // The three calls have to run in this order, and the short circuit stops at the first that
  // fails. The flag is tested as well, so a write that ran out of memory fails the job whatever
  // the calls returned.
  if (!lib->opj_start_compress(s.codec, s.image, s.stream) || !lib->opj_encode(s.codec, s.stream) ||
      !lib->opj_end_compress(s.codec, s.stream) || memory.failed) {
    *error = "JPEG 2000 encoding failed";
    return false;
  }
  *out = std::move(memory.bytes);
  return true;
}

// The image's own profile; none for plain sRGB (the enumerated colour
// space says it).
std::vector<uint8_t> ProfileOf(CGImageRef image) {
  CGColorSpaceRef space = CGImageGetColorSpace(image);
  // The name and the ICC data come from Copy functions and are released by CFRef; the colour space
  // itself is borrowed from the image.
  auto name = CFRef<CFStringRef>::Adopt(CGColorSpaceCopyName(space));
  if (name && (CFStringCompare(name.get(), kCGColorSpaceSRGB, 0) == kCFCompareEqualTo ||
               CFStringCompare(name.get(), kCGColorSpaceGenericGray, 0) == kCFCompareEqualTo)) {
    return {};
  }
  auto icc = CFRef<CFDataRef>::Adopt(CGColorSpaceCopyICCData(space));
  // An empty result means that no profile gets embedded, the same as for the named spaces above.
  if (!icc) return {};
  const uint8_t* p = CFDataGetBytePtr(icc.get());
  return std::vector<uint8_t>(p, p + CFDataGetLength(icc.get()));
}

// Turns one image into a complete JP2 file: pixels to a Bitmap, Bitmap to codestream, then the
// boxes around it. An empty job is refused with the same message as one with several images.
bool EncodeJP2Job(const EncodeJob& job, std::vector<uint8_t>* out, std::string* error) noexcept {
  const jp2::Library* lib = jp2::Load();
  if (lib == nullptr) {
    *error = "openjpeg not installed";
    return false;
  }
  if (job.images.size() != 1) {
    *error = "JPEG 2000 holds one image";
    return false;
  }
  try {
    const EncodeImage& in = job.images.front();
    const ImageSettings settings = ReadImageSettings(in.properties);
    Bitmap bitmap;
    // The flags tell which pixel forms may be kept. From here on the bitmap, not the source image,
    // gives size, depth and channels, so the boxes describe exactly what was coded.
    if (!PrepareBitmap(in.image, settings, {.alpha = true, .grey = true, .sixteen = true}, &bitmap, error)) {
      return false;
    }
    std::vector<uint8_t> codestream;
    if (!EncodeCodestream(lib, bitmap, settings.quality.value_or(0.75), &codestream, error)) return false;
    jp2::BoxContents boxes;
    boxes.width = bitmap.width;
    boxes.height = bitmap.height;
    boxes.components = static_cast<uint16_t>(bitmap.channels());
    boxes.bits = bitmap.bits;
    boxes.grey = IsGrey(bitmap.kind);
    boxes.alpha = HasAlpha(bitmap.kind);
    boxes.icc = ProfileOf(in.image);
    boxes.dpi_x = settings.dpi_x;
    boxes.dpi_y = settings.dpi_y;
    // Without properties the Exif and XMP contents stay empty. A failure to build either one fails
    // the whole job.
    if (in.properties) {
      if (!meta::BuildExifBlock(in.properties, &boxes.exif, error) ||
          !meta::BuildXmpPacket(in.properties, &boxes.xmp, error)) {
        return false;
      }
    }
    *out = jp2::WrapCodestream(boxes, codestream);
    return true;
  } catch (const std::bad_alloc&) {
    *error = "out of memory";
    return false;
  }
}

bool LibraryPresent() noexcept { return jp2::Load() != nullptr; }

}  // namespace

const EncoderDescriptor kJPEG2000Encoder = {.format = &kJPEG2000Format, .encode = EncodeJP2Job,
                                            .available = LibraryPresent};

}  // namespace zekio
