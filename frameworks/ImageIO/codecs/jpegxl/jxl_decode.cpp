/*
 * Reads JPEG XL through libjxl in two stages. Open runs ScanFile, which walks the file once or
 * twice without asking for pixels and records the basic header, frame durations, colour profile
 * and metadata boxes in a Scan. JxlDecoderAdapter keeps that Scan beside the file's bytes and
 * answers status, count and property queries from it. CreateImage starts a fresh libjxl decoder
 * for each request, so calls share no decoding position. The libjxl calls go through the table
 * from jxl::Load, without which no decoder is opened.
 */
#include "codecs/jpegxl/jxl_decode.h"

#include "codecs/jpegxl/jxl_library.h"
#include "codecs/shared/decode_support.h"
#include "common/pixels.h"
#include "keys/keys_internal.h"
#include "metadata/metadata.h"

#include <ZEK/CFRef.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace zekio {
namespace {

using codecs::SetBool;
using codecs::SetInt32;

constexpr uint8_t kCodestream[] = {0xFF, 0x0A};
constexpr uint8_t kContainer[] = {0, 0, 0, 0x0C, 'J', 'X', 'L', ' ', 0x0D, 0x0A, 0x87, 0x0A};

// The size is compared first, so memcmp stays within the data and a head shorter than the prefix
// is simply no match.
bool StartsWith(std::span<const uint8_t> data, std::span<const uint8_t> prefix) {
  return data.size() >= prefix.size() && std::memcmp(data.data(), prefix.data(), prefix.size()) == 0;
}

// Carries the library table because the destroy function is reached only through it. unique_ptr
// does not call it for a null decoder.
struct DecoderFree {
  const jxl::Library* lib;
  void operator()(JxlDecoder* d) const noexcept { lib->JxlDecoderDestroy(d); }
};
using JxlHandle = std::unique_ptr<JxlDecoder, DecoderFree>;

// A decoder over the bytes (which must outlive it), pixels as coded.
JxlHandle Start(const jxl::Library* lib, const ByteBuffer& data, bool final, int events) {
  // Returns an empty handle when any setup step fails, so callers need only one test. Keeping the
  // orientation leaves pixels unrotated, which is why it is reported as a property instead.
  // Coalescing makes libjxl deliver each frame blended to the full canvas, and DecodeFrame relies
  // on this when it sizes its buffer from the basic header.
  JxlHandle dec(lib->JxlDecoderCreate(nullptr), DecoderFree{lib});
  if (!dec) return dec;
  if (lib->JxlDecoderSubscribeEvents(dec.get(), events) != JXL_DEC_SUCCESS ||
      lib->JxlDecoderSetKeepOrientation(dec.get(), JXL_TRUE) != JXL_DEC_SUCCESS ||
      lib->JxlDecoderSetCoalescing(dec.get(), JXL_TRUE) != JXL_DEC_SUCCESS ||
      lib->JxlDecoderSetInput(dec.get(), data.data(), data.size()) != JXL_DEC_SUCCESS) {
    dec.reset();
    return dec;
  }
  // Closing the input says that no more bytes will come, so a file cut short then ends in an error
  // instead of a request for more.
  if (final) lib->JxlDecoderCloseInput(dec.get());
  return dec;
}

// ---- What the file holds, read once when the decoder opens ----

struct Scan {
  // Starts as invalid, so a scan that is returned early reports an unreadable file.
  Status container = Status::InvalidData;
  bool have_info = false;
  JxlBasicInfo info{};
  // Whether the canvas size is within the limits. While false, the properties can still be read
  // but CreateImage returns nothing.
  bool allowed = false;
  // Also serves as the frame count, so a still image's frame has an entry too, with duration 0.
  std::vector<double> durations;  // seconds, one per displayed frame
  std::vector<uint8_t> icc;
  std::vector<uint8_t> exif;  // from the TIFF header on
  std::vector<uint8_t> xmp;
};

// Collects one metadata box into `out`, growing the buffer as the library
// asks (so its size follows the box's contents, not a declared size).
class BoxReader {
 public:
  // Begin hands libjxl a buffer, More enlarges it, and Finish or Abandon takes it back. While out_
  // is set, libjxl holds a pointer into that vector, so nothing else may resize it.
  BoxReader(const jxl::Library* lib, JxlDecoder* dec) : lib_(lib), dec_(dec) {}

  // Finishing first releases a buffer that is still set, since libjxl takes one box buffer at a
  // time.
  void Begin(std::vector<uint8_t>* out) {
    Finish();
    out_ = out;
    out_->assign(kFirstChunk, 0);
    lib_->JxlDecoderSetBoxBuffer(dec_, out_->data(), out_->size());
  }
  // The buffer is full; false when the box grows past the metadata limit.
  bool More() {
    if (out_ == nullptr) return false;
    // Release returns the count of unwritten bytes, and it has to come before the resize, which
    // may move the storage. A full first buffer gives used = 4096; the vector grows to 8192 and
    // libjxl continues at offset 4096 with 4096 bytes free.
    const size_t used = out_->size() - lib_->JxlDecoderReleaseBoxBuffer(dec_);
    // Past the limit the box is dropped whole rather than kept cut. The buffer is already
    // released, so the scan goes on without it.
    if (out_->size() * 2 > DefaultLimits().max_metadata_bytes) {
      out_->clear();
      out_ = nullptr;
      return false;
    }
    out_->resize(out_->size() * 2);
    lib_->JxlDecoderSetBoxBuffer(dec_, out_->data() + used, out_->size() - used);
    return true;
  }
  // Releases the buffer and throws away what was read, unlike Finish, which keeps it.
  void Abandon() {
    if (out_ == nullptr) return;
    lib_->JxlDecoderReleaseBoxBuffer(dec_);
    out_->clear();
    out_ = nullptr;
  }
  void Finish() {
    if (out_ == nullptr) return;
    const size_t left = lib_->JxlDecoderReleaseBoxBuffer(dec_);
    // Trims the unwritten tail: 4096 bytes with 3000 left over become 1096.
    out_->resize(out_->size() - std::min(left, out_->size()));
    out_ = nullptr;
  }

 private:
  static constexpr size_t kFirstChunk = 4096;
  const jxl::Library* lib_;
  JxlDecoder* dec_;
  std::vector<uint8_t>* out_ = nullptr;
};

// The Exif box starts with the offset of the TIFF header after that field.
std::vector<uint8_t> TiffFromExifBox(std::vector<uint8_t> box) {
  // The offset is four bytes, big endian, and counts from the end of its own field: 0 puts the
  // TIFF header at byte 4, and 6 puts it at byte 10. The sum is made in 64 bits so that a huge
  // offset cannot wrap, and an offset at or past the end gives an empty result.
  if (box.size() < 4) return {};
  const uint64_t start = 4 + (uint64_t{box[0]} << 24 | uint64_t{box[1]} << 16 | uint64_t{box[2]} << 8 | box[3]);
  if (start >= box.size()) return {};
  box.erase(box.begin(), box.begin() + static_cast<std::ptrdiff_t>(start));
  return box;
}

// Fetches the profile that describes the decoded pixels. The size is checked against the metadata
// limit before anything is allocated, and a failure leaves the profile empty without failing the
// scan.
void ReadProfile(const jxl::Library* lib, JxlDecoder* dec, Scan* scan) {
  size_t size = 0;
  if (lib->JxlDecoderGetICCProfileSize(dec, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &size) != JXL_DEC_SUCCESS ||
      size == 0 || size > DefaultLimits().max_metadata_bytes) {
    return;
  }
  scan->icc.resize(size);
  if (lib->JxlDecoderGetColorAsICCProfile(dec, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, scan->icc.data(), size) !=
      JXL_DEC_SUCCESS) {
    scan->icc.clear();
  }
}

// Tells a file that merely stops early from one that libjxl rejects; ScanFile decides by this
// whether a second pass is worthwhile.
enum class End { Success, NeedMoreInput, Error };

constexpr int kAllEvents = JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING | JXL_DEC_FRAME | JXL_DEC_BOX;

// One pass over the file for `events`. With the input left open, a cut
// file asks for more instead of failing.
End ScanPass(const jxl::Library* lib, const ByteBuffer& data, bool close_input, int events, Scan& scan) {
  JxlHandle dec = Start(lib, data, close_input, events);
  // Decompression makes Brotli-packed metadata boxes arrive as plain contents.
  if (!dec || lib->JxlDecoderSetDecompressBoxes(dec.get(), JXL_TRUE) != JXL_DEC_SUCCESS) return End::Error;
  BoxReader boxes(lib, dec.get());
  std::vector<uint8_t> exif_box;
  // Seconds per animation tick; stays 0 for still images.
  double tick = 0;
  End end = End::Error;
  for (;;) {
    const JxlDecoderStatus status = lib->JxlDecoderProcessInput(dec.get());
    // The box buffer has to be settled before the status is acted on, because a following box
    // event starts a new one. Only a request for more output leaves it in place, for More below.
    if (status == JXL_DEC_NEED_MORE_INPUT) {
      boxes.Abandon();  // a box cut short is not kept
    } else if (status != JXL_DEC_BOX_NEED_MORE_OUTPUT) {
      boxes.Finish();
    }
    if (status == JXL_DEC_SUCCESS) {
      end = End::Success;
      break;
    }
    if (status == JXL_DEC_ERROR) break;
    if (status == JXL_DEC_NEED_MORE_INPUT) {
      end = End::NeedMoreInput;
      break;
    }
    if (status == JXL_DEC_BASIC_INFO) {
      if (lib->JxlDecoderGetBasicInfo(dec.get(), &scan.info) != JXL_DEC_SUCCESS) break;
      scan.have_info = true;
      scan.allowed = codecs::SizeAllowed(scan.info.xsize, scan.info.ysize, DefaultLimits());
      if (scan.info.have_animation && scan.info.animation.tps_numerator > 0) {
        // The header gives ticks per second as a fraction, and this is its inverse. At 1000/1 a
        // tick is 0.001 s, so a frame of 100 ticks lasts 0.1 s.
        tick = double(scan.info.animation.tps_denominator) / scan.info.animation.tps_numerator;
      }
    } else if (status == JXL_DEC_COLOR_ENCODING) {
      ReadProfile(lib, dec.get(), &scan);
    } else if (status == JXL_DEC_FRAME) {
      JxlFrameHeader header{};
      if (lib->JxlDecoderGetFrameHeader(dec.get(), &header) != JXL_DEC_SUCCESS) break;
      // Frames count against the pixel limit like any animation's: those
      // past it are left out.
      const uint64_t pixels = uint64_t{scan.info.xsize} * scan.info.ysize * (scan.durations.size() + 1);
      // The product already includes the frame at hand: the third frame of a 1000 x 1000 animation
      // is tested as 3,000,000 pixels. The first frame is always recorded. Stopping here counts as
      // success, but boxes that come later in the file are then not read.
      if (!scan.durations.empty() &&
          (pixels > DefaultLimits().max_pixels_per_image || scan.durations.size() >= DefaultLimits().max_ifd_count)) {
        end = End::Success;
        break;
      }
      scan.durations.push_back(header.duration * tick);
      // Only the header's duration is wanted, so the frame's contents are passed over.
      lib->JxlDecoderSkipCurrentFrame(dec.get());
    } else if (status == JXL_DEC_BOX) {
      JxlBoxType type{};
      // Asks for the type inside a compressed box, so packed and plain metadata match the same
      // names below. A box whose type cannot be read is passed over.
      if (lib->JxlDecoderGetBoxType(dec.get(), type, JXL_TRUE) != JXL_DEC_SUCCESS) continue;
      // The first box with contents wins; later ones of the same type are ignored.
      if (std::memcmp(type, "Exif", 4) == 0 && exif_box.empty()) {
        boxes.Begin(&exif_box);
      } else if (std::memcmp(type, "xml ", 4) == 0 && scan.xmp.empty()) {
        boxes.Begin(&scan.xmp);
      }
    } else if (status == JXL_DEC_BOX_NEED_MORE_OUTPUT) {
      boxes.More();
    }
  }
  // Done after the loop, when the box is complete; an abandoned box is empty and gives no Exif.
  scan.exif = TiffFromExifBox(std::move(exif_box));
  return end;
}

// Runs an open pass first and, only when all bytes are there and libjxl still asks for more, a
// closed one. A file still arriving is Incomplete once its basic header is known and ReadingHeader
// before that.
Scan ScanFile(const jxl::Library* lib, const ByteBuffer& data, bool final) {
  Scan scan;
  // With boxes asked for, libjxl walks to the end of the file, so a cut
  // anywhere shows: open input asks for more, closed input fails (and
  // libjxl's own build then notes it on stderr; nothing to switch off).
  const End open = ScanPass(lib, data, false, kAllEvents, scan);
  if (open == End::Error) return scan;  // InvalidData
  if (open == End::NeedMoreInput && final) {
    // Whole only if it also ends well with nothing more to come.
    Scan closed;
    // The second pass fills a Scan of its own; reusing the first would append every frame duration
    // twice.
    if (ScanPass(lib, data, true, kAllEvents, closed) == End::Success && closed.have_info) {
      closed.container = Status::Complete;
      return closed;
    }
    // The open pass's findings are kept, so a cut file still reports its size and the frames whose
    // headers were read.
    scan.container = Status::UnexpectedEOF;
  } else if (open == End::NeedMoreInput) {
    scan.container = scan.have_info ? Status::Incomplete : Status::ReadingHeader;
  } else {
    scan.container = scan.have_info ? Status::Complete : Status::InvalidData;
  }
  return scan;
}

// ---- Pixels ----

CGImageRef DecodeFrame(const jxl::Library* lib, const ByteBuffer& data, const Scan& scan, size_t index,
                       bool allow_deep) {
  // Input left open: a cut file then ends the decode quietly.
  JxlHandle dec = Start(lib, data, false, JXL_DEC_FULL_IMAGE);
  if (!dec) return nullptr;
  // The new decoder starts at the beginning of the file, so earlier frames are skipped by count.
  // Thanks to coalescing, these are the same displayed frames that ScanPass counted.
  if (index > 0) lib->JxlDecoderSkipFrames(dec.get(), index);
  const bool grey = scan.info.num_color_channels == 1;
  const bool alpha = scan.info.alpha_bits > 0;
  // Sixteen bits are used only if the caller allows them and the file has more than 8 per sample;
  // otherwise libjxl converts to 8.
  const bool deep = allow_deep && scan.info.bits_per_sample > 8;
  const uint32_t channels = (grey ? 1u : 3u) + (alpha ? 1u : 0u);
  // The last field asks for rows without extra alignment, to match the tightly packed buffer. The
  // channel count less one indexes the layout tables: grey with alpha has 2 channels and takes
  // entry 1, RGBA has 4 and takes entry 3.
  const JxlPixelFormat format = {channels, deep ? JXL_TYPE_UINT16 : JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
  static constexpr PixelLayout kEight[] = {PixelLayout::Grey8, PixelLayout::GreyAlpha8, PixelLayout::RGB8,
                                           PixelLayout::RGBA8};
  static constexpr PixelLayout kSixteen[] = {PixelLayout::Grey16, PixelLayout::GreyAlpha16, PixelLayout::RGB16,
                                             PixelLayout::RGBA16};
  PixelBuffer buffer;
  for (;;) {
    const JxlDecoderStatus status = lib->JxlDecoderProcessInput(dec.get());
    if (status == JXL_DEC_NEED_IMAGE_OUT_BUFFER) {
      size_t size = 0;
      // libjxl's byte count has to equal the buffer's exactly. A difference would mean that the
      // two disagree on the layout, so the decode stops before any pixel is written.
      if (!buffer.Allocate(scan.info.xsize, scan.info.ysize, (deep ? kSixteen : kEight)[channels - 1]) ||
          lib->JxlDecoderImageOutBufferSize(dec.get(), &format, &size) != JXL_DEC_SUCCESS ||
          size != buffer.data.size() ||
          lib->JxlDecoderSetImageOutBuffer(dec.get(), &format, buffer.data.data(), buffer.data.size()) !=
              JXL_DEC_SUCCESS) {
        return nullptr;
      }
    } else if (status == JXL_DEC_FULL_IMAGE) {
      break;
    } else {
      return nullptr;  // an error, or the file ends first
    }
  }
  // The decoder still points into the buffer, so it goes before the buffer is moved into the
  // image.
  dec.reset();
  auto icc = zek::CFRef<CFDataRef>::Adopt(codecs::CreateData(scan.icc));
  CGColorSpaceRef space = CreateColorSpaceForLayout(buffer.layout, icc.get());
  CGImageRef image = CreateImageFromPixels(std::move(buffer), space);
  if (space) CGColorSpaceRelease(space);
  return image;
}

class JxlDecoderAdapter final : public Decoder {
 public:
  JxlDecoderAdapter(const jxl::Library* lib, Bytes data, Scan scan) : lib_(lib), data_(std::move(data)), scan_(std::move(scan)) {}

  Status ContainerStatus() const noexcept override { return scan_.container; }
  Status ImageStatus(size_t index) const noexcept override {
    // An image over the size limit is invalid even when its container is complete. Otherwise all
    // frames share the container's status.
    if (index >= ImageCount() || !scan_.allowed) return Status::InvalidData;
    return scan_.container;
  }
  // One image per frame header read; a file cut before its first frame
  // header still has the image its basic header describes.
  size_t ImageCount() const noexcept override {
    return scan_.have_info ? std::max<size_t>(scan_.durations.size(), 1) : 0;
  }

  void AddContainerProperties(CFMutableDictionaryRef props) const noexcept override {
    // The loop count is passed on as the file has it; in JPEG XL, 0 means to repeat forever.
    if (props && scan_.have_info && scan_.info.have_animation) {
      SetInt32(props, k::kCGImageAnimationLoopCount, static_cast<int32_t>(scan_.info.animation.num_loops));
    }
  }

  void AddImageProperties(size_t index, CFMutableDictionaryRef props) const noexcept override {
    if (index >= ImageCount() || props == nullptr) return;
    const JxlBasicInfo& info = scan_.info;
    SetInt32(props, k::kCGImagePropertyPixelWidth, static_cast<int32_t>(info.xsize));
    SetInt32(props, k::kCGImagePropertyPixelHeight, static_cast<int32_t>(info.ysize));
    SetInt32(props, k::kCGImagePropertyDepth, static_cast<int32_t>(info.bits_per_sample));
    CFDictionarySetValue(props, k::kCGImagePropertyColorModel,
                         info.num_color_channels == 1 ? k::kCGImagePropertyColorModelGray
                                                      : k::kCGImagePropertyColorModelRGB);
    if (info.alpha_bits > 0) SetBool(props, k::kCGImagePropertyHasAlpha, true);
    if (info.exponent_bits_per_sample > 0) SetBool(props, k::kCGImagePropertyIsFloat, true);
    // The index test matters for a file cut before its first frame header: ImageCount gives 1
    // there while durations is empty.
    if (info.have_animation && index < scan_.durations.size()) {
      codecs::SetFloat32(props, k::kCGImageAnimationDelayTime, static_cast<float>(scan_.durations[index]));
    }
    codecs::AddProfileName(scan_.icc, props);
    // The codestream's orientation is the one that counts; an Exif
    // orientation that disagrees is not the image's.
    if (info.orientation != JXL_ORIENT_IDENTITY || !scan_.exif.empty()) {
      // JPEG XL numbers orientations 1 to 8 as Exif does, so the value needs no mapping. An
      // upright image without Exif gets no orientation key.
      SetInt32(props, k::kCGImagePropertyOrientation, static_cast<int32_t>(info.orientation));
    }
    // Exif and XMP belong to the file as a whole and are attached to the first frame only.
    if (index == 0 && !scan_.exif.empty()) meta::AddExifBlockMetadata(scan_.exif, props);
    if (index == 0 && !scan_.xmp.empty()) meta::AddXmpPacketMetadata(scan_.xmp, props);
  }

  // Every call decodes from the file's bytes again and returns an image the caller owns. The catch
  // keeps an allocation failure from leaving a noexcept function. The request's allow_float is
  // what permits 16-bit output.
  CGImageRef CreateImage(size_t index, const DecodeRequest& request) const noexcept override {
    if (index >= ImageCount() || !scan_.allowed) return nullptr;
    try {
      return DecodeFrame(lib_, *data_, scan_, index, request.allow_float);
    } catch (...) {
      return nullptr;
    }
  }

  // The file has one profile, so every valid index gives the same data.
  CFDataRef CopyICCProfile(size_t index) const noexcept override {
    return index < ImageCount() ? codecs::CreateData(scan_.icc) : nullptr;
  }

 private:
  const jxl::Library* lib_;
  // Kept for the adapter's whole life, because each CreateImage hands these bytes to a new
  // decoder.
  Bytes data_;
  Scan scan_;
};

// Accepts the bare codestream as well as the container. Without libjxl nothing is claimed, even
// when the signature matches.
bool Sniff(std::span<const uint8_t> head) noexcept {
  return (StartsWith(head, kCodestream) || StartsWith(head, kContainer)) && jxl::Load() != nullptr;
}

// A damaged or cut file still yields a decoder, whose ContainerStatus tells its state. Null means
// no data, no library or an exception during the scan. The scan has to run before the bytes are
// moved into the adapter.
std::unique_ptr<Decoder> Open(Bytes data, bool final) noexcept {
  if (!data) return nullptr;
  const jxl::Library* lib = jxl::Load();
  if (!lib) return nullptr;
  try {
    Scan scan = ScanFile(lib, *data, final);
    return std::make_unique<JxlDecoderAdapter>(lib, std::move(data), std::move(scan));
  } catch (...) {
    return nullptr;
  }
}

bool LibraryPresent() noexcept { return jxl::Load() != nullptr; }

}  // namespace

// The sniff length is that of the container signature, 12 bytes, the longer of the two.
const DecoderDescriptor kJPEGXLDecoder = {&kJPEGXLFormat, Sniff, sizeof kContainer, Open, LibraryPresent};

}  // namespace zekio
