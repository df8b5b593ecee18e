// The contract between the ImageIO semantics (source/, destination/,
// metadata/) and the per-format glue (codecs/<format>/). Each format has one
// FormatDescriptor with its facts, a DecoderDescriptor when it is readable
// and an EncoderDescriptor when it is writable; the registries list them.
// The source sniffs readers by priority and opens a Decoder on the bytes it
// has; the destination asks a writer for bytes; code outside codecs/ reads a
// format's facts from its descriptor, never compares formats.
//
// Ownership: CoreFoundation references crossing this interface follow the
// create/copy rule; a Decoder never keeps a pointer into the bytes it was
// given beyond the shared buffer it holds.
#ifndef ZEK_IMAGEIO_COMMON_CODEC_H
#define ZEK_IMAGEIO_COMMON_CODEC_H

#include <CoreFoundation/CoreFoundation.h>
#include <CoreGraphics/CoreGraphics.h>

#include "common/byte_buffer.h"
#include "common/byte_sink.h"

#include <array>
#include <functional>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace zekio {

// Where a written file of a format keeps its Exif, IPTC and XMP.
enum class MetadataHome {
  None,       // nowhere (GIF, BMP): the metadata library neither reads nor writes it
  Rewritten,  // the metadata library edits the encoded file (JPEG, TIFF)
  Embedded,   // the encoder puts them in itself (PNG eXIf, WebP EXIF chunk)
};

// What a file of a format can hold.
struct Storable {
  bool icc = false;
  bool xmp = false;
  bool sixteen_bit = false;     // 16-bit components
  bool alpha = false;
  bool loop_count = false;      // an animation's repeat count
  bool exif_thumbnail = false;  // a thumbnail inside its Exif
};

// Every fact about one format, in one constant per format, defined in
// codecs/<format>/<format>_format.cpp. Its address is the format's identity.
struct FormatDescriptor {
  const char* uti;         // "public.jpeg"
  const char* short_name;  // "jpeg"
  // File name extensions without the dot, the usual one first.
  std::array<const char*, 4> extensions;
  // Readers are tried in increasing order (ties: registry order), so a
  // format whose files also pass another's sniff (a TIFF-based raw) sorts first.
  int sniff_priority;
  MetadataHome metadata;
  // Metadata lives in segments of at most 64 KiB before the image data
  // (JPEG's APPn): read by a walk of the segments, and what does not fit in
  // one is refused when writing.
  bool segmented_metadata;
  // False: an encoder turns the pixels upright, and no Orientation is written.
  bool stores_orientation;
  bool many_images;
  Storable stores;
  // Whether a file can hold an image of this size; nullptr: any size. (An
  // icon family's entry types name their squares.)
  bool (*holds_size)(uint32_t width, uint32_t height) noexcept = nullptr;
};

// ImageIO's status numbers.
enum class Status : int {
  Complete = 0,
  Incomplete = -1,       // more data may come and would help
  ReadingHeader = -2,    // type known, header not yet complete
  UnknownType = -3,      // not enough data to tell the type, or no codec
  InvalidData = -4,      // the data is bad and stays bad
  UnexpectedEOF = -5,    // final data ended before the image did
};

// Immutable bytes shared between a source snapshot and its decoders: Bytes,
// in common/byte_buffer.h.

// Safety limits against hostile files, one place for all codecs.
struct Limits {
  uint64_t max_pixels_per_image = uint64_t{1} << 28;   // over all frames of an animation
  uint32_t max_dimension = 1u << 16;
  uint32_t max_progressive_scans = 1000;
  // Scans x pixels: each progressive scan walks the whole coefficient image.
  // Images too large for this still get `min_progressive_scans`.
  uint64_t max_progressive_work = uint64_t{1} << 30;
  uint32_t min_progressive_scans = 16;
  uint32_t max_ifd_count = 1024;                          // TIFF pages / IFD chain
  size_t max_metadata_bytes = size_t{64} << 20;
  // Cost follows the data: decoding more pixels than this needs data that
  // backs at least one pixel in `max_pixels_per_backed_pixel` of them.
  uint64_t free_pixels = uint64_t{1} << 24;
  uint64_t max_pixels_per_backed_pixel = 16;
};
const Limits& DefaultLimits() noexcept;

struct DecodeRequest {
  // 0: full size. Otherwise a thumbnail is wanted whose long side is at most
  // this; the decoder may decode at any size >= that (for example a JPEG DCT
  // scale), the caller does the final resample.
  uint32_t target_max_side = 0;
  bool allow_float = false;  // deliver float samples (as 16-bit or float components) where the file has them
  // Keep 16-bit integer samples 16-bit (full images): a 16-bit PNG or TIFF
  // gives a 16-bit image without any option, as on the platform.
  bool sixteen_bit = false;
};

// A decoder over one snapshot of a source's bytes. `final` tells whether more
// bytes may come. Methods never throw.
class Decoder {
 public:
  virtual ~Decoder() = default;

  // The status of the whole container and of image `index`, as far as the
  // bytes allow.
  virtual Status ContainerStatus() const noexcept = 0;
  virtual Status ImageStatus(size_t index) const noexcept = 0;

  // Number of images whose headers are known.
  virtual size_t ImageCount() const noexcept = 0;

  // Adds the codec's own container properties (e.g. {GIF} LoopCount) and
  // per-image properties (PixelWidth, PixelHeight, Depth, ColorModel,
  // HasAlpha, IsIndexed, IsFloat, DPIWidth/DPIHeight, ProfileName, {JFIF},
  // {PNG}, {GIF}, ...) to `props`. Exif/IPTC/XMP dictionaries come from
  // metadata/, not from here. Never decodes pixels.
  virtual void AddContainerProperties(CFMutableDictionaryRef props) const noexcept = 0;
  virtual void AddImageProperties(size_t index, CFMutableDictionaryRef props) const noexcept = 0;

  // Decoded image `index` as stored (no orientation applied): 8-bit RGB(A)
  // or grey(+alpha), 16-bit where requested and present. nullptr on failure.
  // +1 reference for the caller.
  virtual CGImageRef CreateImage(size_t index, const DecodeRequest& request) const noexcept = 0;

  // How many pixels CreateImage(index, request) makes, for codecs that
  // decode reduced (a JPEG's DCT scaling); 0: the stored size. The source
  // refuses a decode over the pixel limit before it starts; the header's
  // properties and status stay as they are.
  virtual uint64_t PixelsDecoded(size_t /*index*/, const DecodeRequest& /*request*/) const noexcept { return 0; }

  // The raw ICC profile of image `index`, if any (+1, or nullptr).
  virtual CFDataRef CopyICCProfile(size_t /*index*/) const noexcept { return nullptr; }

  // A thumbnail the file stores for image `index` outside its Exif (a camera
  // raw's preview), decoded at no less than `max_side` where it is larger
  // (0: as stored); nullptr when there is none. +1 reference.
  virtual CGImageRef CreateStoredThumbnail(size_t /*index*/, uint32_t /*max_side*/) const noexcept { return nullptr; }
};

struct EncodeImage {
  CGImageRef image = nullptr;             // borrowed
  CFDictionaryRef properties = nullptr;   // borrowed, merged per-image properties, may be null
};

// Images decoded only when an encoder asks for them (added from a source),
// so that an encoder taking them one at a time holds one at a time.
class ImageSupplier {
 public:
  virtual ~ImageSupplier() = default;
  // Image `index` decoded (borrowed until Done), or nullptr with a reason.
  virtual CGImageRef Image(size_t index, std::string* error) noexcept = 0;
  // Its pixels are no longer needed.
  virtual void Done(size_t index) noexcept = 0;
  // Its stored size and whether it has alpha, as the source's header says,
  // without decoding; false when unknown.
  virtual bool Header(size_t index, uint32_t* width, uint32_t* height, bool* alpha) const noexcept = 0;
};

struct EncodeJob {
  // `image` is null where `supplier` gives it (encoders with
  // `one_image_at_a_time`); Image() and Done() cover both.
  std::vector<EncodeImage> images;
  CFDictionaryRef container_properties = nullptr;  // borrowed, may be null
  // The first image's source XMP packet as it was read (an image added from
  // a source), for encoders that embed XMP: written byte for byte. May be empty.
  std::span<const uint8_t> xmp;
  // Called by an encoder that has read all it needs of image `i`'s pixels,
  // so that the image can be freed before the encoder's last stage; the
  // image must not be touched after. Empty: the caller keeps its images.
  std::function<void(size_t i)> done_with_pixels;
  ImageSupplier* supplier = nullptr;

  CGImageRef Image(size_t index, std::string* error) const noexcept {
    if (images[index].image != nullptr || supplier == nullptr) return images[index].image;
    return supplier->Image(index, error);
  }
  void Done(size_t index) const noexcept {
    if (images[index].image == nullptr && supplier != nullptr) supplier->Done(index);
  }
  // The size and alpha of image `index` before it is decoded (given images:
  // their own); false when unknown.
  bool Header(size_t index, uint32_t* width, uint32_t* height, bool* alpha) const noexcept;
};

// Reading side: one per readable format, defined in codecs/<format>/.
struct DecoderDescriptor {
  const FormatDescriptor* format;
  // True when the first bytes look like this format; `head` may be short.
  bool (*sniff)(std::span<const uint8_t> head) noexcept;
  // Minimum number of leading bytes `sniff` needs to decide.
  size_t sniff_bytes;
  // Opens a decoder over a snapshot, or nullptr when this codec cannot read
  // the data at all.
  std::unique_ptr<Decoder> (*open)(Bytes data, bool final) noexcept;
  // For a codec whose library loads at run time: whether it is there (the
  // type is listed only then). nullptr: always.
  bool (*available)() noexcept = nullptr;
};

// Writing side: one per writable format, defined in codecs/<format>/.
struct EncoderDescriptor {
  const FormatDescriptor* format;
  // Encodes all images of a job into `out`; false (with a reason) on failure.
  bool (*encode)(const EncodeJob& job, std::vector<uint8_t>* out, std::string* error) noexcept;
  // Whether the library (and its encoder) is there; no destination
  // otherwise. nullptr: always.
  bool (*available)() noexcept = nullptr;
  // For a rewritten format whose metadata library keeps only a file's first
  // image (TIFF): encodes the images after the first and appends them to a
  // finished file. nullptr: `encode` writes every image.
  bool (*append)(const EncodeJob& job, std::vector<uint8_t>* out, std::string* error) noexcept = nullptr;
  // Encodes a job writing the bytes into `sink` as they are made; nullptr:
  // the format's bytes are made whole by `encode` first. An encoder with
  // it has `encode = EncodeToVector<its stream>`, so both write the same.
  bool (*stream)(const EncodeJob& job, ByteSink& sink, std::string* error) noexcept = nullptr;
  // True when `encode` asks for a job's images one at a time (EncodeJob::Image)
  // and lets each go before the next: images from sources are then decoded
  // only as it asks.
  bool one_image_at_a_time = false;
};

using StreamEncoder = bool (*)(const EncodeJob& job, ByteSink& sink, std::string* error) noexcept;

template <StreamEncoder kStream>
bool EncodeToVector(const EncodeJob& job, std::vector<uint8_t>* out, std::string* error) noexcept {
  out->clear();
  VectorSink sink(out);
  if (!kStream(job, sink, error)) return false;
  if (sink.failed()) *error = sink.FailureReason();
  return !sink.failed();
}

// The registries, tables of descriptors in ImageIO's order (the order of
// CopyTypeIdentifiers). Readers: source/registry.cpp, writers:
// destination/registry.cpp. Every built codec is listed; a run-time
// library is loaded only once bytes match or its type is asked for, and
// CopyTypeIdentifiers lists the Available ones.
std::span<const DecoderDescriptor* const> AllDecoders() noexcept;
// The readers in sniffing order (sniff_priority).
std::span<const DecoderDescriptor* const> DecodersInSniffingOrder() noexcept;
std::span<const EncoderDescriptor* const> AllEncoders() noexcept;
bool Available(const DecoderDescriptor& descriptor) noexcept;
bool Available(const EncoderDescriptor& descriptor) noexcept;
const DecoderDescriptor* DecoderForUTI(CFStringRef uti) noexcept;
const EncoderDescriptor* EncoderForUTI(CFStringRef uti) noexcept;  // available ones only

}  // namespace zekio

#endif  // ZEK_IMAGEIO_COMMON_CODEC_H
