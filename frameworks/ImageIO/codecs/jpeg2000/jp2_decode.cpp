/*
 * Decodes JPEG 2000, as a JP2 file or a bare codestream, by calling openjpeg through a
 * jp2::Library table. OpenJP2 reads just the main header in a short-lived Session and returns a
 * JP2Decoder that keeps the bytes, a status and the header's facts. Properties and the profile are
 * answered from those facts; CreateImage opens a new Session over the same bytes, decodes, and has
 * ToRaster interleave the component planes. A Session must stay where it is while in use, since
 * openjpeg's stream points at its memory member.
 */
#include "codecs/jpeg2000/jp2_decode.h"
#include "codecs/jpeg2000/jp2_format.h"

#include "codecs/jpeg2000/jp2_library.h"
#include "codecs/shared/decode_support.h"
#include "keys/keys_internal.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace zekio {
namespace {

using codecs::SetBool;
using codecs::SetInt32;

constexpr uint8_t kJP2Signature[] = {0, 0, 0, 0x0C, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
constexpr uint8_t kCodestreamStart[] = {0xFF, 0x4F, 0xFF, 0x51};  // SOC, then SIZ

// The size test comes first, so memcmp does not read past short data.
bool StartsWith(std::span<const uint8_t> data, std::span<const uint8_t> prefix) {
  return data.size() >= prefix.size() && std::memcmp(data.data(), prefix.data(), prefix.size()) == 0;
}

bool IsJP2(std::span<const uint8_t> data) { return StartsWith(data, kJP2Signature); }
bool IsCodestream(std::span<const uint8_t> data) { return StartsWith(data, kCodestreamStart); }

uint32_t BigEndian32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

// True when the bytes end before the image data does: a JP2 box running past
// the end, or a codestream without its closing EOC marker.
bool EndsWithEOC(const ByteBuffer& data) {
  return data.size() >= 2 && data[data.size() - 2] == 0xFF && data[data.size() - 1] == 0xD9;
}

// A bare codestream is judged by its last two bytes; a JP2 file by walking its top-level boxes,
// whose lengths show whether the last one is whole.
bool Truncated(const ByteBuffer& data) {
  if (IsCodestream(data)) return !EndsWithEOC(data);
  uint64_t at = 0;
  while (at + 8 <= data.size()) {
    uint64_t size = BigEndian32(data.data() + at);
    // A length of 1 means the real one is a 64-bit number after the type, so 16 header bytes are
    // needed.
    if (size == 1) {
      if (at + 16 > data.size()) return true;
      size = uint64_t{BigEndian32(data.data() + at + 8)} << 32 | BigEndian32(data.data() + at + 12);
    } else if (size == 0) {
      // The last box runs to the end; a codestream there ends with EOC.
      return std::memcmp(data.data() + at + 4, "jp2c", 4) == 0 && !EndsWithEOC(data);
    }
    if (size < 8) return false;  // malformed; openjpeg judges it
    // Compared with what remains rather than as at + size, which could overflow for a 64-bit
    // length.
    if (size > data.size() - at) return true;
    at += size;
  }
  // One to seven bytes left over are the start of another box header, so the data was cut there.
  return at != data.size();
}

// Calls `visit(type, body)` for each whole box of `data` in turn, until it
// returns true; a box running past the end stops the walk.
template <class Visit>
bool ForEachBox(std::span<const uint8_t> data, Visit visit) {
  uint64_t at = 0;
  while (at + 8 <= data.size()) {
    uint64_t size = BigEndian32(data.data() + at);
    uint64_t header = 8;
    if (size == 1) {
      if (at + 16 > data.size()) return false;
      size = uint64_t{BigEndian32(data.data() + at + 8)} << 32 | BigEndian32(data.data() + at + 12);
      header = 16;
    } else if (size == 0) {
      // A length of 0 means the box runs to the end of the data.
      size = data.size() - at;
    }
    // A size below the header would make size - header wrap around, and a size of 0 from the
    // 64-bit form would keep the loop in place.
    if (size < header || size > data.size() - at) return false;
    if (visit(data.subspan(static_cast<size_t>(at + 4), 4), data.subspan(static_cast<size_t>(at + header),
                                                                        static_cast<size_t>(size - header)))) {
      return true;
    }
    at += size;
  }
  return false;
}

// The ICC profile of the header's colour box (method 2, restricted, or 3,
// any), as stored: openjpeg gives it to an image only once decoded.
std::vector<uint8_t> StoredProfile(std::span<const uint8_t> data, size_t max_bytes) {
  std::vector<uint8_t> icc;
  auto is = [](std::span<const uint8_t> type, const char* name) { return std::memcmp(type.data(), name, 4) == 0; };
  ForEachBox(data, [&](std::span<const uint8_t> type, std::span<const uint8_t> body) {
    if (!is(type, "jp2h")) return false;
    ForEachBox(body, [&](std::span<const uint8_t> inner, std::span<const uint8_t> colr) {
      // Three bytes (method, precedence, approximation) come before the profile. A colour box of
      // another method is passed over and the walk goes on.
      if (!is(inner, "colr") || colr.size() <= 3 || (colr[0] != 2 && colr[0] != 3)) return false;
      // A profile over the limit is dropped, yet the search still ends, so the result is empty.
      if (colr.size() - 3 <= max_bytes) icc.assign(colr.begin() + 3, colr.end());
      return true;  // the first colour box counts
    });
    return true;
  });
  return icc;
}

// ---- openjpeg objects in owners, reading from memory ----

struct MemoryStream {
  // Borrowed bytes: whoever sets up the stream keeps them alive.
  const uint8_t* data;
  uint64_t size;
  uint64_t pos = 0;
};

OPJ_SIZE_T ReadProc(void* out, OPJ_SIZE_T wanted, void* user) {
  auto* s = static_cast<MemoryStream*>(user);
  // openjpeg takes -1, not 0, as the end of the stream.
  if (s->pos >= s->size) return static_cast<OPJ_SIZE_T>(-1);  // end of stream
  const uint64_t take = std::min<uint64_t>(wanted, s->size - s->pos);
  std::memcpy(out, s->data + s->pos, static_cast<size_t>(take));
  s->pos += take;
  return static_cast<OPJ_SIZE_T>(take);
}

// Moves as far as the data allows and returns the distance really moved. From position 10, a skip
// of -25 goes to 0 and returns -10.
OPJ_OFF_T SkipProc(OPJ_OFF_T count, void* user) {
  auto* s = static_cast<MemoryStream*>(user);
  if (count < 0) {
    const uint64_t back = std::min<uint64_t>(static_cast<uint64_t>(-count), s->pos);
    s->pos -= back;
    return -static_cast<OPJ_OFF_T>(back);
  }
  const uint64_t ahead = std::min<uint64_t>(static_cast<uint64_t>(count), s->size - std::min(s->pos, s->size));
  s->pos += ahead;
  return static_cast<OPJ_OFF_T>(ahead);
}

OPJ_BOOL SeekProc(OPJ_OFF_T offset, void* user) {
  auto* s = static_cast<MemoryStream*>(user);
  // An offset equal to the size is allowed; the next read then reports the end.
  if (offset < 0 || static_cast<uint64_t>(offset) > s->size) return OPJ_FALSE;
  s->pos = static_cast<uint64_t>(offset);
  return OPJ_TRUE;
}

// openjpeg's messages stay inside.
void Quiet(const char*, void*) {}

// Owns the openjpeg objects of one decode. Copying is disabled because two owners would destroy
// them twice and the stream would still point at the first one's memory.
struct Session {
  const jp2::Library* lib = nullptr;
  MemoryStream memory{nullptr, 0};
  opj_stream_t* stream = nullptr;
  opj_codec_t* codec = nullptr;
  opj_image_t* image = nullptr;

  Session() = default;
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  ~Session() {
    if (image) lib->opj_image_destroy(image);
    if (codec) lib->opj_destroy_codec(codec);
    if (stream) lib->opj_stream_destroy(stream);
  }
};

// Opens a codec over the bytes and reads the main header; `reduce` halves
// the decoded size that many times (where the codestream has the levels).
bool Begin(const jp2::Library* lib, const ByteBuffer& data, uint32_t reduce, Session* s) {
  // Set before any object is created, as the destructor calls through it. Each object goes into
  // the Session as soon as it exists, so a false return at any step leaks nothing.
  s->lib = lib;
  s->memory = MemoryStream{data.data(), data.size()};
  s->stream = lib->opj_stream_default_create(OPJ_TRUE);
  if (!s->stream) return false;
  // No free function is given: the Session, not openjpeg, owns the memory.
  lib->opj_stream_set_user_data(s->stream, &s->memory, nullptr);
  // openjpeg uses this length to work out how many bytes are left.
  lib->opj_stream_set_user_data_length(s->stream, data.size());
  lib->opj_stream_set_read_function(s->stream, ReadProc);
  lib->opj_stream_set_skip_function(s->stream, SkipProc);
  lib->opj_stream_set_seek_function(s->stream, SeekProc);
  s->codec = lib->opj_create_decompress(IsJP2(data) ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K);
  if (!s->codec) return false;
  lib->opj_set_info_handler(s->codec, Quiet, nullptr);
  lib->opj_set_warning_handler(s->codec, Quiet, nullptr);
  lib->opj_set_error_handler(s->codec, Quiet, nullptr);
  opj_dparameters_t parameters;
  lib->opj_set_default_decoder_parameters(&parameters);
  if (!lib->opj_setup_decoder(s->codec, &parameters)) return false;
  if (!lib->opj_read_header(s->stream, s->codec, &s->image) || !s->image) return false;
  // The codestream may have fewer levels than asked for: take what it has.
  while (reduce > 0 && !lib->opj_set_decoded_resolution_factor(s->codec, reduce)) --reduce;
  return true;
}

// ---- What the header says ----

struct Header {
  bool present = false;  // the main header was read
  uint32_t width = 0, height = 0;
  uint32_t components = 0;
  uint32_t precision = 8;
  bool alpha = false;
  bool grey = false;
  bool ycc = false;
  bool cmyk = false;
  // Whether CreateImage will try the pixels. An image can be present, with its properties
  // readable, and still not be allowed.
  bool allowed = false;
  std::vector<uint8_t> icc;
};

Header ReadHeader(const opj_image_t& image) {
  Header h;
  h.present = true;
  // The coordinates are unsigned, so a reversed area would wrap to a huge size; it stays 0 x 0
  // instead.
  if (image.x1 > image.x0 && image.y1 > image.y0) {
    h.width = image.x1 - image.x0;
    h.height = image.y1 - image.y0;
  }
  h.components = image.numcomps;
  if (h.components > 0 && image.comps) h.precision = image.comps[0].prec;
  h.cmyk = image.color_space == OPJ_CLRSPC_CMYK;
  // Unless the file says sRGB, one or two components count as grey, so two components become grey
  // plus alpha.
  h.grey = image.color_space == OPJ_CLRSPC_GRAY || (image.color_space != OPJ_CLRSPC_SRGB && h.components <= 2);
  h.ycc = image.color_space == OPJ_CLRSPC_SYCC && h.components >= 3;
  const uint32_t colour = h.grey ? 1 : h.cmyk ? 4 : 3;
  // Alpha is assumed when there are more components than colours, as with four in sRGB, or when
  // the last one is flagged as alpha.
  h.alpha = h.components > colour || (h.components > 0 && image.comps && image.comps[h.components - 1].alpha);
  // Ensures that each colour plane ToRaster reads exists and that sample depths stay within 1 to
  // 16 bits.
  bool components_ok = h.components >= colour && h.components <= 16 && image.comps;
  for (uint32_t c = 0; components_ok && c < h.components; ++c) {
    const opj_image_comp_t& comp = image.comps[c];
    components_ok = comp.prec >= 1 && comp.prec <= 16 && comp.dx >= 1 && comp.dy >= 1;
  }
  h.allowed = components_ok && !h.cmyk && codecs::SizeAllowed(h.width, h.height, DefaultLimits());
  if (image.icc_profile_buf && image.icc_profile_len > 0 && image.icc_profile_len <= DefaultLimits().max_metadata_bytes) {
    h.icc.assign(image.icc_profile_buf, image.icc_profile_buf + image.icc_profile_len);
  }
  return h;
}

// ---- Pixels ----

// Component `c` at output pixel (x, y) on a 0..1 scale, chroma planes
// subsampled or not.
double SampleAt(const opj_image_comp_t& comp, uint32_t x, uint32_t y, uint32_t out_w, uint32_t out_h) {
  // Takes the nearest sample at or before the position, with a 64-bit product to avoid overflow.
  // For a chroma plane 50 wide under an output of 100, x = 99 reads column 49.
  const uint32_t cx = std::min<uint64_t>(comp.w - 1, uint64_t{x} * comp.w / out_w);
  const uint32_t cy = std::min<uint64_t>(comp.h - 1, uint64_t{y} * comp.h / out_h);
  int64_t v = comp.data[size_t{cy} * comp.w + cx];
  // Signed samples are shifted to start at 0: for 8 bits, -128..127 becomes 0..255.
  if (comp.sgnd) v += int64_t{1} << (comp.prec - 1);
  const double max = static_cast<double>((uint64_t{1} << comp.prec) - 1);
  return std::clamp(static_cast<double>(v) / max, 0.0, 1.0);
}

bool ToRaster(const opj_image_t& image, const Header& h, bool wide, codecs::Raster* raster) {
  const opj_image_comp_t& first = image.comps[0];
  // The first component sets the output size; the others are stretched to it by SampleAt.
  const uint32_t out_w = first.w, out_h = first.h;  // after any reduction
  // SampleAt subtracts 1 from each plane's size and reads its data, so an empty plane has to be
  // refused here.
  for (uint32_t c = 0; c < image.numcomps; ++c) {
    if (!image.comps[c].data || image.comps[c].w == 0 || image.comps[c].h == 0) return false;
  }
  // CMYK does not get this far, since ReadHeader leaves it not allowed. With alpha there are at
  // most four channels, which is what v[4] holds.
  const uint32_t colour = h.grey ? 1 : 3;
  const uint8_t channels = static_cast<uint8_t>(colour + (h.alpha ? 1 : 0));
  const uint8_t bits = wide && h.precision > 8 ? 16 : 8;
  if (!raster->Allocate(out_w, out_h, channels, bits)) return false;
  const double scale = bits == 16 ? 65535.0 : 255.0;
  // Alpha is the last component, not the one after the colours: with five sRGB components, index 4
  // is used and index 3 is ignored.
  const uint32_t alpha_index = image.numcomps - 1;
  for (uint32_t y = 0; y < out_h; ++y) {
    uint8_t* row = raster->row(y);
    for (uint32_t x = 0; x < out_w; ++x) {
      double v[4] = {};
      for (uint32_t c = 0; c < colour; ++c) v[c] = SampleAt(image.comps[c], x, y, out_w, out_h);
      if (h.ycc) {  // full-range YCbCr, as the codestream's sYCC
        // Chroma is centred on 0.5 in the 0..1 scale, so neutral grey has cb = cr = 0.
        const double yy = v[0], cb = v[1] - 0.5, cr = v[2] - 0.5;
        v[0] = yy + 1.402 * cr;
        v[1] = yy - 0.344136 * cb - 0.714136 * cr;
        v[2] = yy + 1.772 * cb;
      }
      if (h.alpha) v[colour] = SampleAt(image.comps[alpha_index], x, y, out_w, out_h);
      for (uint8_t c = 0; c < channels; ++c) {
        // The YCbCr conversion can leave 0..1, so the value is clamped before it is scaled.
        const auto q = static_cast<uint16_t>(std::lround(std::clamp(v[c], 0.0, 1.0) * scale));
        if (bits == 16) {
          // 16-bit samples are stored in the machine's own byte order.
          std::memcpy(row + (size_t{x} * channels + c) * 2, &q, 2);
        } else {
          row[size_t{x} * channels + c] = static_cast<uint8_t>(q);
        }
      }
    }
  }
  return true;
}

// How many halvings keep the long side at or above `target`.
uint32_t ReductionFor(uint32_t width, uint32_t height, uint32_t target) {
  // A target of 0 asks for the full size.
  if (target == 0) return 0;
  uint32_t reduce = 0;
  uint32_t side = std::max(width, height);
  // Sizes round up when halved, as reduced resolutions do in JPEG 2000. For 4000 x 3000 and a
  // target of 500, the side goes 2000, 1000, 500 and stops, giving 3. The side > 1 test ends the
  // loop for a target of 1, where 1 would halve to 1 again.
  while (reduce < 31 && (side + 1) / 2 >= target && side > 1) {
    side = (side + 1) / 2;
    ++reduce;
  }
  return reduce;
}

// Its members do not change after construction, and each CreateImage call uses its own Session, so
// calls share no decoding state. The library table is borrowed, not owned.
class JP2Decoder final : public Decoder {
 public:
  JP2Decoder(const jp2::Library* lib, Bytes data, Status status, Header header)
      : lib_(lib), data_(std::move(data)), status_(status), header_(std::move(header)) {}

  Status ContainerStatus() const noexcept override { return status_; }
  Status ImageStatus(size_t index) const noexcept override {
    // An image that is counted but not allowed reports invalid data, matching the null that
    // CreateImage returns for it.
    if (index != 0 || !header_.present || !header_.allowed) return Status::InvalidData;
    return status_;
  }
  size_t ImageCount() const noexcept override { return header_.present ? 1 : 0; }
  void AddContainerProperties(CFMutableDictionaryRef) const noexcept override {}

  void AddImageProperties(size_t index, CFMutableDictionaryRef props) const noexcept override {
    if (index != 0 || !header_.present || props == nullptr) return;
    const Header& h = header_;
    SetInt32(props, k::kCGImagePropertyPixelWidth, static_cast<int32_t>(h.width));
    SetInt32(props, k::kCGImagePropertyPixelHeight, static_cast<int32_t>(h.height));
    SetInt32(props, k::kCGImagePropertyDepth, static_cast<int32_t>(h.precision));
    CFStringRef model = h.grey ? k::kCGImagePropertyColorModelGray
                        : h.cmyk ? k::kCGImagePropertyColorModelCMYK
                                 : k::kCGImagePropertyColorModelRGB;
    CFDictionarySetValue(props, k::kCGImagePropertyColorModel, model);
    if (h.alpha) SetBool(props, k::kCGImagePropertyHasAlpha, true);
    codecs::AddProfileName(h.icc, props);
  }

  CGImageRef CreateImage(size_t index, const DecodeRequest& request) const noexcept override {
    if (index != 0 || !header_.present || !header_.allowed) return nullptr;
    try {
      Session s;
      const uint32_t reduce = ReductionFor(header_.width, header_.height, request.target_max_side);
      // Begin lowers the reduction if the codestream has fewer levels, so the image can come out
      // larger than asked for.
      if (!Begin(lib_, *data_, reduce, &s)) return nullptr;
      if (!lib_->opj_decode(s.codec, s.stream, s.image)) return nullptr;
      lib_->opj_end_decompress(s.codec, s.stream);  // trailing damage after the pixels does not matter
      // ToRaster picks planes by the stored header, so a decode that yields another number of
      // components cannot be mapped.
      if (s.image->numcomps != header_.components) return nullptr;
      codecs::Raster raster;
      // 16-bit output needs both the request's allow_float and more than 8 bits of precision;
      // otherwise samples are scaled to 8 bits.
      if (!ToRaster(*s.image, header_, request.allow_float, &raster)) return nullptr;
      return codecs::CreateImageFromRaster(std::move(raster), header_.icc);
    } catch (...) {
      return nullptr;
    }
  }

  CFDataRef CopyICCProfile(size_t index) const noexcept override {
    if (index != 0 || !header_.present) return nullptr;
    return codecs::CreateData(header_.icc);
  }

 private:
  const jp2::Library* lib_;
  Bytes data_;
  Status status_;
  Header header_;
};

bool SniffJP2(std::span<const uint8_t> head) noexcept {
  // Without the library the format is not claimed at all, even when the bytes match.
  return (IsJP2(head) || IsCodestream(head)) && jp2::Load() != nullptr;
}

// `final` says that no more data will come, which turns the waiting statuses into UnexpectedEOF.
// Null means that there is no data or library, that the bytes are not JPEG 2000, or that an
// exception was caught.
std::unique_ptr<Decoder> OpenJP2(Bytes data, bool final) noexcept {
  if (!data) return nullptr;
  const jp2::Library* lib = jp2::Load();
  if (!lib) return nullptr;
  try {
    // A codestream can be told from four bytes, a JP2 file needs all twelve. The decoder made here
    // has an empty header, so it reports no images.
    if (data->size() < sizeof kJP2Signature && !IsCodestream(*data)) {
      // Too short to tell yet; the sniff that chose us saw more or will.
      const Status waiting = final ? Status::UnexpectedEOF : Status::ReadingHeader;
      return std::make_unique<JP2Decoder>(lib, std::move(data), waiting, Header{});
    }
    if (!(IsJP2(*data) || IsCodestream(*data))) return nullptr;
    const bool truncated = Truncated(*data);
    Session s;
    Header header;
    // Stays this way when the data is whole but openjpeg cannot read its header.
    Status status = Status::InvalidData;
    if (Begin(lib, *data, 0, &s)) {
      header = ReadHeader(*s.image);
      // Falls back to the file's own colour box when the header gave no profile; a bare codestream
      // has no boxes to search.
      if (header.icc.empty() && IsJP2(*data)) header.icc = StoredProfile(*data, DefaultLimits().max_metadata_bytes);
      status = truncated ? (final ? Status::UnexpectedEOF : Status::Incomplete) : Status::Complete;
    } else if (truncated) {
      status = final ? Status::UnexpectedEOF : Status::ReadingHeader;
    }
    // Moved last, because everything above still reads through `data`.
    return std::make_unique<JP2Decoder>(lib, std::move(data), status, std::move(header));
  } catch (...) {
    return nullptr;
  }
}

}  // namespace

namespace {
bool LibraryPresent() noexcept { return jp2::Load() != nullptr; }
}  // namespace

const DecoderDescriptor kJPEG2000Decoder = {&kJPEG2000Format, SniffJP2, sizeof kJP2Signature, OpenJP2,
                                            LibraryPresent};

}  // namespace zekio
