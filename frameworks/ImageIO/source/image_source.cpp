// CGImageSource: a CF-runtime object holding a snapshot of bytes (a file, a
// data, or everything an incremental feed has passed so far), the format
// sniffed from them and the codec's decoder over that snapshot. Every
// update replaces the snapshot and whatever was derived from it.
//
// Choices where the platform's behaviour is not documented:
// - An incremental source without enough bytes to tell the type reports
//   kCGImageStatusUnknownType; once typed, ReadingHeader, Incomplete, then
//   Complete. Updates after a final one, and updates of sources made with
//   complete data, are ignored.
// - Thumbnails: with neither kCGImageSourceCreateThumbnailFromImageIfAbsent
//   nor ...Always, only an embedded thumbnail is returned; a file without
//   one gives no thumbnail.
// - Decoded images are not cached (kCGImageSourceShouldCache is accepted
//   and has no effect); property dictionaries are cached per snapshot.
#include <ImageIO/CGImageSource.h>

#include "common/codec.h"
#include "codecs/jpeg/jpeg_format.h"
#include "codecs/shared/refusal.h"
#include "common/props.h"
#include "common/resample.h"
#include "keys/keys_internal.h"
#include "metadata/metadata.h"
#include "source/source_internal.h"

#include <CoreFoundation/ZEKCFRuntime.h>
#include <CoreGraphics/ZEKCGPrivate.h>
#include <ZEK/CFRef.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace zekio {
namespace {

// Answers the CGImageSource calls by sniffing bytes, opening a decoder on first need and building
// images or property dictionaries from it. Queries that need the format or decoder run Analyse
// under the mutex, which leaves its result in the object until an update clears it. Slow work
// copies the bytes and decoder handles into a Snapshot, drops the lock and works on that, so an
// update arriving meanwhile cannot pull the data away. Because a mapped file can shrink during
// such work, image and per-image property results are checked again with Unreadable before they
// are handed out.
struct ImageSource : zek::cf::Object {
  ~ImageSource() {
    for (CFDictionaryRef p : properties) {
      if (p != nullptr) CFRelease(p);
    }
  }

  // Guards the mutable fields below. It is not recursive, so code that holds it must not call
  // TakeSnapshot, CopyImageProperties or StoredOrientation, which lock it themselves.
  std::mutex mutex;
  // Set once, before the reference is handed out. While it is false, UpdateWithBytes ignores every
  // update.
  bool incremental = false;
  const DecoderDescriptor* hint = nullptr;  // kCGImageSourceTypeIdentifierHint, sniffed first

  // The snapshot.
  Bytes bytes;
  // Goes from false to true and not back, since UpdateWithBytes returns early once it is set. It
  // also tells sniffing and opening that no more bytes will come, which turns "not yet" into
  // "invalid".
  bool final = false;

  // Derived from the snapshot, made on first use.
  bool analysed = false;
  // Can be set while decoder is still null: the type was recognised but the decoder could not be
  // opened. The reverse does not happen, so code that has a decoder may dereference this.
  const DecoderDescriptor* descriptor = nullptr;
  Status untyped_status = Status::UnknownType;  // while there is no decoder
  // Shared so that a Snapshot keeps it alive after ResetDerived drops it here. Its address also
  // identifies the snapshot when properties are cached.
  std::shared_ptr<Decoder> decoder;
  std::vector<CFDictionaryRef> properties;  // per index, +1 each, null until asked
};

constexpr zek::cf::ClassDescriptor kImageSourceClass = {
    "CGImageSource", &zek::cf::Destroy<ImageSource>, nullptr, nullptr, nullptr};

// The type ID is compared before the pointer is reinterpreted, so a different CF object gives null
// instead of being read as an ImageSource. Null is tested first because CFGetTypeID needs a real
// object.
ImageSource* Cast(CGImageSourceRef ref) noexcept {
  if (ref == nullptr || CFGetTypeID(ref) != CGImageSourceGetTypeID()) return nullptr;
  return reinterpret_cast<ImageSource*>(ref);
}

// A source over a file that shrank under its mapping: its reads are not the
// file's, so it reports an unexpected end and gives nothing more.
bool Unreadable(const Bytes& bytes) noexcept { return bytes && !bytes->Intact(); }

// Caller holds the mutex. Clearing analysed is what makes the next query sniff again. Snapshots
// already taken keep their own reference to the old decoder, and dictionaries already returned
// carry their own retain.
void ResetDerived(ImageSource* s) noexcept {
  s->analysed = false;
  s->descriptor = nullptr;
  s->untyped_status = Status::UnknownType;
  s->decoder.reset();
  for (CFDictionaryRef p : s->properties) {
    if (p != nullptr) CFRelease(p);
  }
  s->properties.clear();
}

// A false result means either "not this format" or "too early to say"; the second also sets
// *undecided. The flag is not cleared here, so one variable can gather the answer over many
// formats.
bool Sniffs(const DecoderDescriptor* d, std::span<const uint8_t> head, bool final, bool* undecided) noexcept {
  // If a format wants 12 bytes and 8 have arrived, a source that is not final is undecided. With
  // final set, the sniffer is called on those 8 bytes, so sniffers must accept a head shorter than
  // sniff_bytes.
  if (head.size() < d->sniff_bytes && !final) {
    *undecided = true;
    return false;
  }
  return d->sniff(head);
}

// Sniffs the format and opens its decoder. Caller holds the mutex.
void Analyse(ImageSource* s) noexcept {
  if (s->analysed) return;
  // Set before the work, so a failed attempt is remembered too and is not repeated on every query.
  // ResetDerived allows the next try.
  s->analysed = true;
  const std::span<const uint8_t> head = s->bytes ? std::span<const uint8_t>(*s->bytes) : std::span<const uint8_t>();
  if (head.empty()) {
    // No bytes is an error only when no more can come; an incremental source that has not been fed
    // yet is merely of unknown type.
    s->untyped_status = s->final ? Status::InvalidData : Status::UnknownType;
    return;
  }
  bool undecided = false;
  const DecoderDescriptor* match = nullptr;
  // The hint changes the order, not the outcome of a mismatch: if its sniffer refuses the bytes,
  // the loop below still tries the other formats.
  if (s->hint != nullptr && Sniffs(s->hint, head, s->final, &undecided)) match = s->hint;
  for (const DecoderDescriptor* d : DecodersInSniffingOrder()) {
    if (match != nullptr) break;
    if (d != s->hint && Sniffs(d, head, s->final, &undecided)) match = d;
  }
  if (match == nullptr) {
    // One undecided format is enough to keep waiting. InvalidData is reported when every format
    // has seen enough bytes, or the final ones, and refused them.
    s->untyped_status = undecided ? Status::UnknownType : Status::InvalidData;
    return;
  }
  // Stored before opening, so CGImageSourceGetType can name the format even when the open below
  // yields no decoder.
  s->descriptor = match;
  std::unique_ptr<Decoder> decoder = match->open(s->bytes, s->final);
  if (decoder == nullptr) {
    // A recognised format that does not open may just lack the rest of its header, unless the data
    // is final.
    s->untyped_status = s->final ? Status::InvalidData : Status::ReadingHeader;
    return;
  }
  s->decoder = std::shared_ptr<Decoder>(std::move(decoder));
}

// Returns a new object that the caller owns, still without bytes. Options that are not a
// dictionary are ignored.
ImageSource* NewSource(CFDictionaryRef options) noexcept {
  ImageSource* s = zek::cf::Create<ImageSource>(CGImageSourceGetTypeID());
  if (s == nullptr) return nullptr;
  if (options != nullptr && CFGetTypeID(options) == CFDictionaryGetTypeID()) {
    const void* hint = CFDictionaryGetValue(options, k::kCGImageSourceTypeIdentifierHint);
    // The value may be any CF object; DecoderForUTI checks that it is a string and returns null
    // for that or for an unknown type, which leaves the source without a hint.
    if (hint != nullptr) s->hint = DecoderForUTI(static_cast<CFStringRef>(hint));
  }
  return s;
}

CGImageSourceRef NewSourceWithBytes(Bytes bytes, CFDictionaryRef options) noexcept {
  // Null bytes mean the copy or the file mapping failed, and then no source is made.
  if (!bytes) return nullptr;
  ImageSource* s = NewSource(options);
  if (s == nullptr) return nullptr;
  // No lock is needed here, because no other thread can have the reference yet.
  s->bytes = std::move(bytes);
  s->final = true;
  return reinterpret_cast<CGImageSourceRef>(s);
}

// What a caller outside the lock needs to work on one snapshot.
struct Snapshot {
  Bytes bytes;
  const FormatDescriptor* format = nullptr;
  std::shared_ptr<Decoder> decoder;
  // Counted under the same lock as the decoder was taken, so callers compare an index with the
  // decoder they will actually use.
  size_t count = 0;
};

// Locks the mutex itself, so the caller must not hold it. On failure *out is left as it was.
bool TakeSnapshot(ImageSource* s, Snapshot* out) noexcept {
  std::lock_guard<std::mutex> lock(s->mutex);
  Analyse(s);
  if (!s->decoder || Unreadable(s->bytes)) return false;
  out->bytes = s->bytes;
  out->format = s->descriptor->format;
  out->decoder = s->decoder;
  out->count = s->decoder->ImageCount();
  return true;
}

// DPI from the {TIFF} resolution when the codec found no density of its own.
void AddDPIFromTIFF(CFMutableDictionaryRef props) noexcept {
  // The width key stands for both: if the codec has set it, neither DPI value is touched.
  if (CFDictionaryContainsKey(props, k::kCGImagePropertyDPIWidth)) return;
  const void* tiff = CFDictionaryGetValue(props, k::kCGImagePropertyTIFFDictionary);
  if (tiff == nullptr || CFGetTypeID(tiff) != CFDictionaryGetTypeID()) return;
  const auto* dict = static_cast<CFDictionaryRef>(tiff);
  double x = 0, y = 0, unit = 2;  // TIFF's default unit is the inch
  if (!props::GetNumber(dict, k::kCGImagePropertyTIFFXResolution, &x) ||
      !props::GetNumber(dict, k::kCGImagePropertyTIFFYResolution, &y)) {
    return;
  }
  props::GetNumber(dict, k::kCGImagePropertyTIFFResolutionUnit, &unit);
  // Unit 3 is the centimetre, so 118.11 pixels per cm times 2.54 rounds to 300 DPI. Any other
  // unit, including TIFF's "no absolute unit" 1, gives scale 0 and no DPI.
  const double scale = unit == 2 ? 1.0 : unit == 3 ? 2.54 : 0.0;
  // Written as !(x > 0) so that NaN is rejected along with zero and negatives. The upper bound
  // keeps the rounded values well within integer range.
  if (scale == 0 || !(x > 0) || !(y > 0) || x > 1e6 || y > 1e6) return;
  props::SetInt(props, k::kCGImagePropertyDPIWidth, std::llround(x * scale));
  props::SetInt(props, k::kCGImagePropertyDPIHeight, std::llround(y * scale));
}

// Returns a dictionary the caller must release. The DPI step has to be last, since it looks at the
// density and the {TIFF} dictionary that the earlier steps may have put in.
CFDictionaryRef BuildImageProperties(const Snapshot& snap, size_t index) noexcept {
  CFMutableDictionaryRef props = props::CreateMutable();
  if (props == nullptr) return nullptr;
  snap.decoder->AddImageProperties(index, props);
  meta::AddFileMetadata(*snap.bytes, snap.format, index, props);
  AddDPIFromTIFF(props);
  return props;
}

// The properties of image `index`, built once per snapshot (+1).
CFDictionaryRef CopyImageProperties(ImageSource* s, size_t index) noexcept {
  Snapshot snap;
  if (!TakeSnapshot(s, &snap) || index >= snap.count) return nullptr;
  {
    std::lock_guard<std::mutex> lock(s->mutex);
    // The decoder comparison guards against an update between the two locks, after which the cache
    // belongs to other bytes. The pointer test is sound because snap still holds the old decoder,
    // so its address cannot have been reused.
    if (s->decoder == snap.decoder && index < s->properties.size() && s->properties[index] != nullptr) {
      return static_cast<CFDictionaryRef>(CFRetain(s->properties[index]));
    }
  }
  // Built without the lock, so a slow parse does not block other queries. Two threads may build
  // the same dictionary; the first to store it fills the cache and each still returns its own.
  CFDictionaryRef built = BuildImageProperties(snap, index);
  if (built == nullptr) return nullptr;
  // Checked after building, because the file may have shrunk while it was being read; the values
  // would then be wrong and must not reach the cache.
  if (Unreadable(snap.bytes)) {
    CFRelease(built);
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(s->mutex);
  if (s->decoder == snap.decoder) {
    try {
      // Growing the vector can throw, which would end the process in a noexcept function. The
      // catch turns that into a result that is simply not cached.
      if (s->properties.size() < snap.count) s->properties.resize(snap.count, nullptr);
      // The cache takes a retain of its own; the reference from building goes to the caller.
      if (s->properties[index] == nullptr) s->properties[index] = static_cast<CFDictionaryRef>(CFRetain(built));
    } catch (const std::bad_alloc&) {
    }
  }
  return built;
}

// Gives 0 when the option is missing, below 1 or NaN. Fractions are cut off, so 160.9 becomes 160.
uint32_t MaxPixelSizeOption(CFDictionaryRef options) noexcept {
  double max = 0;
  if (!props::GetNumber(options, k::kCGImageSourceThumbnailMaxPixelSize, &max) || !(max >= 1)) return 0;
  // Clamped before the cast, since converting a double beyond the range of uint32_t is undefined
  // behaviour.
  return max >= 4294967295.0 ? UINT32_MAX : static_cast<uint32_t>(max);
}

// Reads through the property cache, which takes the mutex, so call it without the lock. Anything
// missing or outside 1 to 8 counts as 1, the upright orientation.
int StoredOrientation(ImageSource* s, size_t index) noexcept {
  auto props = zek::CFRef<CFDictionaryRef>::Adopt(CopyImageProperties(s, index));
  double value = 1;
  if (!props || !props::GetNumber(props.get(), k::kCGImagePropertyOrientation, &value)) return 1;
  return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
}

// The size image `index` is stored at, as its header tells; `fallback`
// when it does not say.
PixelSize StoredSize(const Decoder& decoder, size_t index, PixelSize fallback) noexcept {
  CFMutableDictionaryRef props = props::CreateMutable();
  if (props == nullptr) return fallback;
  decoder.AddImageProperties(index, props);
  double width = 0, height = 0;
  // Both sides must be present and lie between 1 and UINT32_MAX, which makes the casts below well
  // defined; otherwise the fallback is used whole, not side by side.
  const bool known = props::GetNumber(props, k::kCGImagePropertyPixelWidth, &width) &&
                     props::GetNumber(props, k::kCGImagePropertyPixelHeight, &height) && width >= 1 && height >= 1 &&
                     width <= UINT32_MAX && height <= UINT32_MAX;
  CFRelease(props);
  return known ? PixelSize{static_cast<uint32_t>(width), static_cast<uint32_t>(height)} : fallback;
}

// The pixel limit, one rule for every format: a decode that would make more
// pixels than an image may have is not started. The header stays readable
// (its properties, its status); the decoder says what a reduced decode
// makes, otherwise the stored size counts.
CGImageRef CreateImageWithinLimit(const Decoder& decoder, size_t index, const DecodeRequest& request) noexcept {
  uint64_t pixels = decoder.PixelsDecoded(index, request);
  if (pixels == 0) {
    const PixelSize stored = StoredSize(decoder, index, {0, 0});
    // Widened before multiplying: 70000 x 70000 is 4,900,000,000, which would wrap in 32 bits and
    // could slip under the limit.
    pixels = uint64_t{stored.width} * stored.height;
  }
  if (pixels > DefaultLimits().max_pixels_per_image) return nullptr;
  return decoder.CreateImage(index, request);
}

// A decode (perhaps reduced, as a JPEG's DCT scaling gives it) resampled to
// the stored size fitted within `max_side`: the short side follows from the
// stored proportions, not from the reduced decode's rounding.
CGImageRef FitImage(CGImageRef image, uint32_t max_side, const Decoder& decoder, size_t index) noexcept {
  // Takes over the caller's reference to image: it is either returned as it is or released after
  // resampling. Null passes through, so a failed decode can be handed straight in.
  if (image == nullptr) return nullptr;
  const PixelSize have{static_cast<uint32_t>(CGImageGetWidth(image)), static_cast<uint32_t>(CGImageGetHeight(image))};
  const PixelSize stored = StoredSize(decoder, index, have);
  // For a 4000x3000 original decoded at one eighth to 500x375, a max_side of 160 asks for 160x120,
  // worked out from 4000x3000.
  PixelSize want = FitWithin(stored, max_side);
  // Never enlarge what was decoded.
  if (want.width > have.width || want.height > have.height) want = FitWithin(have, max_side);
  if (want.width == have.width && want.height == have.height) return image;
  CGImageRef scaled = CreateResampledImage(image, want.width, want.height);
  // Released whether or not resampling worked; a failure therefore returns null and leaks nothing.
  CGImageRelease(image);
  return scaled;
}

CGImageRef CreateEmbeddedThumbnail(const Snapshot& snap, size_t index, uint32_t max_side) noexcept {
  // The codec's own thumbnail comes first, and the JPEG in the EXIF data is the second choice.
  // This one is fitted to the proportions of the main image at index.
  if (CGImageRef stored = snap.decoder->CreateStoredThumbnail(index, max_side)) {
    return FitImage(stored, max_side, *snap.decoder, index);
  }
  std::vector<uint8_t> jpeg = meta::CopyExifThumbnail(*snap.bytes, snap.format, index);
  if (jpeg.empty()) return nullptr;
  Bytes bytes = AdoptBytes(std::move(jpeg));
  if (!bytes) return nullptr;
  // The thumbnail is a complete JPEG stream of its own, so it is opened as final and gets a
  // separate decoder.
  std::unique_ptr<Decoder> decoder = kJPEGDecoder.open(bytes, true);
  if (!decoder || decoder->ImageCount() == 0) return nullptr;
  DecodeRequest request;
  request.target_max_side = max_side;
  // Decoder and index 0 here are the thumbnail's, so both the pixel limit and the proportions
  // follow the small JPEG, not the main image.
  return FitImage(CreateImageWithinLimit(*decoder, 0, request), max_side, *decoder, 0);
}

CGImageRef CreateThumbnailFromImage(const Snapshot& snap, size_t index, uint32_t max_side,
                                    bool allow_float) noexcept {
  DecodeRequest request;
  request.allow_float = allow_float;
  // Lets the decoder pick a cheaper reduced decode; FitImage then brings whatever size came out to
  // the wanted one.
  request.target_max_side = max_side;
  return FitImage(CreateImageWithinLimit(*snap.decoder, index, request), max_side, *snap.decoder, index);
}

// `image`, unless the bytes it was decoded from stopped being the file's.
CGImageRef Checked(const Snapshot& snap, CGImageRef image) noexcept {
  // Has to run after the decode, because the file can shrink while its pixels are being read. It
  // takes over the reference and releases an image it rejects.
  if (image != nullptr && Unreadable(snap.bytes)) {
    CGImageRelease(image);
    return nullptr;
  }
  return image;
}

}  // namespace

bool ZEKImageSourceCopyBytes(CGImageSourceRef source, Bytes* bytes, const FormatDescriptor** format) noexcept {
  ImageSource* s = Cast(source);
  if (s == nullptr) return false;
  std::lock_guard<std::mutex> lock(s->mutex);
  if (!s->bytes || s->bytes->empty()) return false;
  // Must come before the descriptor is read. The call succeeds even if no format is found; *format
  // is then null.
  Analyse(s);
  if (bytes != nullptr) *bytes = s->bytes;
  if (format != nullptr) *format = s->descriptor != nullptr ? s->descriptor->format : nullptr;
  return true;
}

bool ZEKImageSourceTakeImage(CGImageSourceRef source, size_t index, SourceImage* out) noexcept {
  ImageSource* s = Cast(source);
  Snapshot snap;
  // The index is tested against the snapshot's count, so *out is written only for an image that
  // this decoder has.
  if (s == nullptr || !TakeSnapshot(s, &snap) || index >= snap.count) return false;
  out->bytes = std::move(snap.bytes);
  out->decoder = std::move(snap.decoder);
  out->index = index;
  return true;
}

CGImageRef ZEKSourceImageCreate(const SourceImage& image) noexcept {
  // Done ahead of the early return, so a refusal left by an earlier call does not outlast this
  // one.
  codecs::ClearRefusal();
  if (!image.decoder || Unreadable(image.bytes)) return nullptr;
  Snapshot snap;
  // Checked looks at nothing but the bytes, so the other fields can stay empty.
  snap.bytes = image.bytes;
  // As CreateImageAtIndex without options gives it: 16 bits stay 16 bits.
  DecodeRequest request;
  request.sixteen_bit = true;
  return Checked(snap, CreateImageWithinLimit(*image.decoder, image.index, request));
}

}  // namespace zekio

using zekio::ImageSource;

CFTypeID CGImageSourceGetTypeID(void) {
  // A local static is initialised once even when several threads arrive together, so the class is
  // registered a single time and keeps one ID.
  static const CFTypeID type_id = zek::cf::RegisterClass(zekio::kImageSourceClass);
  return type_id;
}

CFArrayRef CGImageSourceCopyTypeIdentifiers(void) {
  CFMutableArrayRef list = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
  if (list == nullptr) return nullptr;
  for (const zekio::DecoderDescriptor* d : zekio::AllDecoders()) {
    // Readers that report themselves unavailable at run time are left out of the list, though they
    // stay in the registry.
    if (zekio::Available(*d)) CFArrayAppendValue(list, ZEKCFStringMakeConstantString(d->format->uti));
  }
  return list;
}

CGImageSourceRef CGImageSourceCreateWithData(CFDataRef data, CFDictionaryRef options) {
  if (data == nullptr || CFGetTypeID(data) != CFDataGetTypeID()) return nullptr;
  return zekio::NewSourceWithBytes(
      zekio::CopyBytes(CFDataGetBytePtr(data), static_cast<size_t>(CFDataGetLength(data))), options);
}

CGImageSourceRef CGImageSourceCreateWithDataProvider(CGDataProviderRef provider, CFDictionaryRef options) {
  if (provider == nullptr || CFGetTypeID(provider) != CGDataProviderGetTypeID()) return nullptr;
  const auto* bytes = static_cast<const uint8_t*>(ZEKCGDataProviderGetBytePtr(provider));
  const size_t size = ZEKCGDataProviderGetSize(provider);
  // A null pointer with a non-zero size means the provider could not give its data. Null with size
  // 0 is let through as empty input.
  if (bytes == nullptr && size != 0) return nullptr;
  return zekio::NewSourceWithBytes(zekio::CopyBytes(bytes, size), options);
}

CGImageSourceRef CGImageSourceCreateWithURL(CFURLRef url, CFDictionaryRef options) {
  if (url == nullptr || CFGetTypeID(url) != CFURLGetTypeID()) return nullptr;
  // File URLs only: other schemes give no source.
  auto scheme = zek::CFRef<CFStringRef>::Adopt(CFURLCopyScheme(url));
  if (!scheme || CFStringCompare(scheme.get(), CFSTR("file"), kCFCompareCaseInsensitive) != kCFCompareEqualTo) {
    return nullptr;
  }
  UInt8 path[4096];
  // Relative URLs are resolved against their base first. A path that does not fit the buffer makes
  // the call fail, and no source is returned.
  if (!CFURLGetFileSystemRepresentation(url, true, path, sizeof path)) return nullptr;
  std::string error;
  return zekio::NewSourceWithBytes(zekio::MapFile(reinterpret_cast<const char*>(path), &error), options);
}

// Starts with no bytes and not final, so it reports an unknown type until the first update.
CGImageSourceRef CGImageSourceCreateIncremental(CFDictionaryRef options) {
  ImageSource* s = zekio::NewSource(options);
  if (s == nullptr) return nullptr;
  s->incremental = true;
  return reinterpret_cast<CGImageSourceRef>(s);
}

namespace {
// Each call must pass everything received so far, not just the new part, because the bytes replace
// the old ones and are not appended.
void UpdateWithBytes(ImageSource* s, const uint8_t* data, size_t size, bool final) noexcept {
  std::lock_guard<std::mutex> lock(s->mutex);
  if (!s->incremental || s->final) return;
  // Since final data returned above, this skips a non-final update of unchanged length and keeps
  // the decoder and cached properties. The same length with final now true does go on, as the
  // decoder must be reopened knowing that the data has ended.
  if (s->bytes && s->bytes->size() == size && final == s->final) return;  // nothing new
  zekio::Bytes bytes = zekio::CopyBytes(data, size);
  // A failed copy leaves the previous bytes, final flag and decoder as they were, so the caller
  // can send the update again.
  if (!bytes) return;
  // Bytes, flag and derived state change under one lock, so no query can pair the new bytes with
  // the old decoder.
  s->bytes = std::move(bytes);
  s->final = final;
  zekio::ResetDerived(s);
}
}  // namespace

void CGImageSourceUpdateData(CGImageSourceRef isrc, CFDataRef data, bool final) {
  ImageSource* s = zekio::Cast(isrc);
  if (s == nullptr || data == nullptr || CFGetTypeID(data) != CFDataGetTypeID()) return;
  UpdateWithBytes(s, CFDataGetBytePtr(data), static_cast<size_t>(CFDataGetLength(data)), final);
}

void CGImageSourceUpdateDataProvider(CGImageSourceRef isrc, CGDataProviderRef provider, bool final) {
  ImageSource* s = zekio::Cast(isrc);
  if (s == nullptr || provider == nullptr || CFGetTypeID(provider) != CGDataProviderGetTypeID()) return;
  const auto* bytes = static_cast<const uint8_t*>(ZEKCGDataProviderGetBytePtr(provider));
  const size_t size = ZEKCGDataProviderGetSize(provider);
  if (bytes == nullptr && size != 0) return;
  UpdateWithBytes(s, bytes, size, final);
}

// The returned string is not retained for the caller, following the CF Get rule. It can be
// non-null while the image count is still 0.
CFStringRef CGImageSourceGetType(CGImageSourceRef isrc) {
  ImageSource* s = zekio::Cast(isrc);
  if (s == nullptr) return nullptr;
  std::lock_guard<std::mutex> lock(s->mutex);
  zekio::Analyse(s);
  return s->descriptor != nullptr ? ZEKCFStringMakeConstantString(s->descriptor->format->uti) : nullptr;
}

size_t CGImageSourceGetCount(CGImageSourceRef isrc) {
  ImageSource* s = zekio::Cast(isrc);
  if (s == nullptr) return 0;
  std::lock_guard<std::mutex> lock(s->mutex);
  zekio::Analyse(s);
  return s->decoder ? s->decoder->ImageCount() : 0;
}

// The argument is not looked at, so a null source gives 0 too.
size_t CGImageSourceGetPrimaryImageIndex(CGImageSourceRef) { return 0; }

CGImageSourceStatus CGImageSourceGetStatus(CGImageSourceRef isrc) {
  ImageSource* s = zekio::Cast(isrc);
  if (s == nullptr) return kCGImageStatusInvalidData;
  std::lock_guard<std::mutex> lock(s->mutex);
  zekio::Analyse(s);
  // Comes before the decoder's own status, which was reached from bytes that no longer match the
  // file.
  if (zekio::Unreadable(s->bytes)) return kCGImageStatusUnexpectedEOF;
  // The cast relies on Status having the same numeric values as CGImageSourceStatus.
  return static_cast<CGImageSourceStatus>(s->decoder ? s->decoder->ContainerStatus() : s->untyped_status);
}

CGImageSourceStatus CGImageSourceGetStatusAtIndex(CGImageSourceRef isrc, size_t index) {
  ImageSource* s = zekio::Cast(isrc);
  if (s == nullptr) return kCGImageStatusInvalidData;
  std::lock_guard<std::mutex> lock(s->mutex);
  zekio::Analyse(s);
  if (zekio::Unreadable(s->bytes)) return kCGImageStatusUnexpectedEOF;
  if (!s->decoder) return static_cast<CGImageSourceStatus>(s->untyped_status);
  if (index < s->decoder->ImageCount()) return static_cast<CGImageSourceStatus>(s->decoder->ImageStatus(index));
  const zekio::Status container = s->decoder->ContainerStatus();
  // An index past the known images may still arrive while the container is unfinished, so the
  // container's status is passed on. Once it is complete, the image cannot exist and the answer is
  // InvalidData.
  return static_cast<CGImageSourceStatus>(container == zekio::Status::Complete ? zekio::Status::InvalidData
                                                                                : container);
}

CFDictionaryRef CGImageSourceCopyProperties(CGImageSourceRef isrc, CFDictionaryRef) {
  ImageSource* s = zekio::Cast(isrc);
  if (s == nullptr) return nullptr;
  zekio::Snapshot snap;
  {
    std::lock_guard<std::mutex> lock(s->mutex);
    zekio::Analyse(s);
    // TakeSnapshot is not used because it fails without a decoder, while here a recognised type is
    // enough to report the file size. A descriptor is set only from non-empty bytes, so snap.bytes
    // can be dereferenced below.
    if (s->descriptor == nullptr || zekio::Unreadable(s->bytes)) return nullptr;
    snap.bytes = s->bytes;
    snap.decoder = s->decoder;
  }
  CFMutableDictionaryRef props = zekio::props::CreateMutable();
  if (props == nullptr) return nullptr;
  // FileSize is the one 64-bit integer property.
  zekio::props::SetInt64(props, zekio::k::kCGImagePropertyFileSize, static_cast<int64_t>(snap.bytes->size()));
  if (snap.decoder) snap.decoder->AddContainerProperties(props);
  return props;
}

CFDictionaryRef CGImageSourceCopyPropertiesAtIndex(CGImageSourceRef isrc, size_t index, CFDictionaryRef) {
  ImageSource* s = zekio::Cast(isrc);
  if (s == nullptr) return nullptr;
  return zekio::CopyImageProperties(s, index);
}

CGImageRef CGImageSourceCreateImageAtIndex(CGImageSourceRef isrc, size_t index, CFDictionaryRef options) {
  zekio::codecs::ClearRefusal();
  ImageSource* s = zekio::Cast(isrc);
  zekio::Snapshot snap;
  if (s == nullptr || !zekio::TakeSnapshot(s, &snap) || index >= snap.count) return nullptr;
  zekio::DecodeRequest request;
  request.allow_float = zekio::props::GetBool(options, zekio::k::kCGImageSourceShouldAllowFloat, false);
  request.sixteen_bit = true;
  return zekio::Checked(snap, zekio::CreateImageWithinLimit(*snap.decoder, index, request));
}

CGImageRef CGImageSourceCreateThumbnailAtIndex(CGImageSourceRef isrc, size_t index, CFDictionaryRef options) {
  namespace k = zekio::k;
  zekio::codecs::ClearRefusal();
  ImageSource* s = zekio::Cast(isrc);
  zekio::Snapshot snap;
  if (s == nullptr || !zekio::TakeSnapshot(s, &snap) || index >= snap.count) return nullptr;
  const bool always = zekio::props::GetBool(options, k::kCGImageSourceCreateThumbnailFromImageAlways, false);
  const bool if_absent = zekio::props::GetBool(options, k::kCGImageSourceCreateThumbnailFromImageIfAbsent, false);
  const bool transform = zekio::props::GetBool(options, k::kCGImageSourceCreateThumbnailWithTransform, false);
  const bool allow_float = zekio::props::GetBool(options, k::kCGImageSourceShouldAllowFloat, false);
  const uint32_t max_side = zekio::MaxPixelSizeOption(options);

  CGImageRef thumbnail = nullptr;
  if (!always) thumbnail = zekio::CreateEmbeddedThumbnail(snap, index, max_side);
  // Reached with null either because "always" skipped the embedded thumbnail or because none could
  // be made. Without one of the two options the result stays null.
  if (thumbnail == nullptr && (always || if_absent)) {
    thumbnail = zekio::CreateThumbnailFromImage(snap, index, max_side, allow_float);
  }
  // Checked before the orientation is looked up, so a thumbnail from a shrunken file is dropped
  // first.
  thumbnail = zekio::Checked(snap, thumbnail);
  if (thumbnail == nullptr || !transform) return thumbnail;
  const int orientation = zekio::StoredOrientation(s, index);
  if (orientation == 1) return thumbnail;
  // Applied after scaling, so fewer pixels are turned. Orientations that swap width and height
  // keep the longer side, so the result still fits max_side.
  CGImageRef upright = zekio::CreateOrientedImage(thumbnail, orientation);
  CGImageRelease(thumbnail);
  return upright;
}
