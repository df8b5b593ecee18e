// CGImageDestination: collects images and properties and encodes them all
// at Finalize into its output: appended to a mutable data, handed to a data
// consumer, or to a file through a temporary file moved into place
// (replacing only a file that was there when the destination was made).
// Encoders that can write as they go do so straight into the output; the
// others, and files whose metadata is rewritten whole, are made in memory
// first.
//
// The announced count is enforced strictly: Finalize fails unless exactly
// that many images were added (the platform only logs an error for extra
// images). Finalize runs once; a second call is refused.
#include <ImageIO/ImageIO.h>

#include "common/codec.h"
#include "destination/encode_support.h"
#include "destination/file_output.h"
#include "destination/output_sinks.h"
#include "destination/properties.h"
#include "codecs/jpeg/jpeg_encode.h"
#include "codecs/jpeg/jpeg_format.h"
#include "codecs/jpeg/jpeg_quality.h"
#include "keys/keys_internal.h"
#include "metadata/metadata.h"
#include "source/source_internal.h"

#include <CoreFoundation/ZEKCFRuntime.h>
#include <CoreGraphics/ZEKCGPrivate.h>
#include <ZEK/CFRef.h>

#include <cerrno>
#include <climits>
#include <mutex>
#include <span>
#include <string>
#include <vector>

using zek::CFRef;

namespace {

// A count beyond this came from a negative number.
constexpr size_t kMaxImageCount = INT_MAX;
constexpr uint32_t kDefaultThumbnailSide = 160;

struct AddedImage {
  CFRef<CGImageRef> image;            // null while an image from a source waits to be decoded
  zekio::SourceImage from_source;     // what an image from a source is decoded from, at finalize
  CFRef<CFDictionaryRef> properties;  // what the encoder sees (merged for a source image)
  CFRef<CFDictionaryRef> given;       // as given, kCFNull entries included
  zekio::Bytes original;              // the source file, for metadata kept whole
  const zekio::FormatDescriptor* original_format = nullptr;
  size_t original_index = 0;
  std::string xmp;  // the original's packet, for encoders that embed XMP
};

}  // namespace

struct CGImageDestination : zek::cf::Object {
  const zekio::EncoderDescriptor* encoder = nullptr;
  CFRef<CFMutableDataRef> data;  // in-memory output, or null
  CFRef<CGDataConsumerRef> consumer;  // consumer output, or null
  std::string path;              // file output, or empty
  bool may_replace = false;      // a file was at `path` when the destination was made
  size_t count = 0;

  std::mutex mutex;  // the state below
  CFRef<CFDictionaryRef> container_properties;
  std::vector<AddedImage> images;
  bool too_many = false;
  bool finalized = false;
};

namespace {

constexpr zek::cf::ClassDescriptor kDestinationClass = {
    "CGImageDestination", &zek::cf::Destroy<CGImageDestination>, nullptr, nullptr, nullptr};

bool IsDestination(CGImageDestinationRef d) {
  return d && CFGetTypeID(d) == CGImageDestinationGetTypeID();
}

CGImageDestinationRef NewDestination(CFStringRef type, size_t count) {
  if (count == 0 || count > kMaxImageCount) return nullptr;
  const zekio::EncoderDescriptor* encoder = zekio::EncoderForUTI(type);
  if (!encoder) return nullptr;
  if (count > 1 && !encoder->format->many_images) return nullptr;
  auto* d = zek::cf::Create<CGImageDestination>(CGImageDestinationGetTypeID());
  if (!d) return nullptr;
  d->encoder = encoder;
  d->count = count;
  return d;
}

bool HasMetadata(CFDictionaryRef props) {
  if (!props) return false;
  static const CFStringRef* const kMetadataKeys[] = {
      &zekio::k::kCGImagePropertyExifDictionary, &zekio::k::kCGImagePropertyTIFFDictionary,
      &zekio::k::kCGImagePropertyGPSDictionary,  &zekio::k::kCGImagePropertyIPTCDictionary,
      &zekio::k::kCGImagePropertyExifAuxDictionary, &zekio::k::kCGImagePropertyOrientation,
  };
  for (const CFStringRef* key : kMetadataKeys) {
    if (CFDictionaryContainsKey(props, *key)) return true;
  }
  return false;
}

// The Exif thumbnail: the image at most 160 px (or the given maximum) on its
// longer side, as a JPEG of the image's quality.
bool MakeThumbnail(const AddedImage& added, std::vector<uint8_t>* jpeg, std::string* error) {
  zekio::ImageSettings settings = zekio::ReadImageSettings(added.properties.get());
  if (settings.max_pixel_size == 0 || settings.max_pixel_size > kDefaultThumbnailSide) {
    settings.max_pixel_size = kDefaultThumbnailSide;
  }
  zekio::Bitmap small;
  if (!zekio::PrepareBitmap(added.image.get(), settings, {.alpha = false, .grey = true, .sixteen = false}, &small,
                            error)) {
    return false;
  }
  zekio::JPEGWriteOptions options;
  options.quality = settings.quality.value_or(0.75);
  return zekio::WriteJPEG(zekio::JPEGPixelsOf(small), options, jpeg, error);
}

// Exif, IPTC and the rest into formats whose files the metadata layer
// rewrites (the first image's); encoders of the others embed what their
// format holds themselves.
bool WantsThumbnail(const CGImageDestination& d) {
  return d.encoder->format->stores.exif_thumbnail &&
         zekio::ReadImageSettings(d.images.front().properties.get()).embed_thumbnail;
}

bool HasOriginal(const AddedImage& added) { return added.original && !added.original->empty(); }

// Whether WriteFileMetadata changes the encoded file. An original in a
// format the metadata library does not read (a BMP) gives it nothing.
bool RewritesMetadata(const CGImageDestination& d) {
  if (d.encoder->format->metadata != zekio::MetadataHome::Rewritten) return false;
  const AddedImage& first = d.images.front();
  const bool original_has_some =
      HasOriginal(first) && (!first.original_format || first.original_format->metadata != zekio::MetadataHome::None);
  return original_has_some || WantsThumbnail(d) || HasMetadata(first.properties.get());
}

bool WriteFileMetadata(const CGImageDestination& d, std::vector<uint8_t>* file, std::string* error) {
  const zekio::FormatDescriptor* format = d.encoder->format;
  if (!RewritesMetadata(d)) return true;
  const AddedImage& first = d.images.front();
  std::vector<uint8_t> thumbnail;
  if (WantsThumbnail(d) && !MakeThumbnail(first, &thumbnail, error)) return false;
  const bool has_original = HasOriginal(first);

  zekio::meta::WriteRequest request;
  request.format = format;
  // With the original file, its metadata is kept whole and the given
  // properties go on top (their kCFNull entries remove).
  request.props = has_original ? first.given.get() : first.properties.get();
  if (has_original) {
    request.merged_props = first.properties.get();
    request.original = *first.original;
    request.original_format = first.original_format;
    request.original_index = first.original_index;
  }
  request.thumbnail_jpeg = thumbnail;
  return zekio::meta::WriteMetadata(file, request, error);
}

// The images appended after a rewritten file's first (a TIFF's pages) get
// their {TIFF} texts, Orientation and resolution only; Exif, GPS and IPTC
// they would lose, so such an image is refused rather than written without
// them.
bool LaterPagesCarryNoOtherMetadata(const CGImageDestination& d, std::string* error) {
  static const CFStringRef* const kFirstPageOnly[] = {
      &zekio::k::kCGImagePropertyExifDictionary,    &zekio::k::kCGImagePropertyExifAuxDictionary,
      &zekio::k::kCGImagePropertyGPSDictionary,     &zekio::k::kCGImagePropertyIPTCDictionary,
  };
  for (size_t i = 1; i < d.images.size(); ++i) {
    for (const CFStringRef* key : kFirstPageOnly) {
      CFDictionaryRef dict = zekio::GetDictionary(d.images[i].properties.get(), *key);
      if (dict && CFDictionaryGetCount(dict) > 0) {
        *error = "Exif, GPS and IPTC metadata is written into the first image of a TIFF only; image " +
                 std::to_string(i) + " has some";
        return false;
      }
    }
  }
  return true;
}

// Decodes an image added from a source; false with a reason when it cannot be.
bool Decode(AddedImage& added, size_t i, std::string* error) {
  if (!added.image) added.image = CFRef<CGImageRef>::Adopt(zekio::ZEKSourceImageCreate(added.from_source));
  if (!added.image) *error = "cannot decode image " + std::to_string(i) + " of its source";
  return static_cast<bool>(added.image);
}

// Frees an image decoded from a source once it is encoded.
void Release(AddedImage& added) {
  if (added.from_source.decoder) added.image = {};
}

std::span<const uint8_t> AsBytes(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

bool Put(zekio::ByteSink& sink, const std::vector<uint8_t>& bytes, std::string* error) {
  if (sink.Write(bytes)) return true;
  *error = sink.FailureReason();
  return false;
}

// Images from sources decoded as an encoder asks for them, and let go when
// it is done with each.
class SourceImages final : public zekio::ImageSupplier {
 public:
  explicit SourceImages(CGImageDestination& d) : d_(d) {}
  CGImageRef Image(size_t index, std::string* error) noexcept override {
    return Decode(d_.images[index], index, error) ? d_.images[index].image.get() : nullptr;
  }
  void Done(size_t index) noexcept override { Release(d_.images[index]); }
  bool Header(size_t index, uint32_t* width, uint32_t* height, bool* alpha) const noexcept override {
    const zekio::SourceImage& from = d_.images[index].from_source;
    if (!from.decoder) return false;
    CFRef<CFMutableDictionaryRef> props = CFRef<CFMutableDictionaryRef>::Adopt(
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
    if (!props) return false;
    from.decoder->AddImageProperties(from.index, props.get());
    const auto w = zekio::GetNumber(props.get(), zekio::k::kCGImagePropertyPixelWidth);
    const auto h = zekio::GetNumber(props.get(), zekio::k::kCGImagePropertyPixelHeight);
    if (!w || !h || *w < 1 || *h < 1) return false;
    *width = static_cast<uint32_t>(*w);
    *height = static_cast<uint32_t>(*h);
    *alpha = zekio::GetBool(props.get(), zekio::k::kCGImagePropertyHasAlpha).value_or(false);
    return true;
  }

 private:
  CGImageDestination& d_;
};

bool EncodeInMemory(CGImageDestination& d, std::vector<uint8_t>* out, std::string* error) {
  if (d.encoder->one_image_at_a_time && d.images.size() > 1) {
    SourceImages supplier(d);
    zekio::EncodeJob job;
    job.container_properties = d.container_properties.get();
    job.xmp = AsBytes(d.images.front().xmp);
    job.supplier = &supplier;
    for (const AddedImage& added : d.images) job.images.push_back({added.image.get(), added.properties.get()});
    if (!d.encoder->encode(job, out, error)) return false;
    return WriteFileMetadata(d, out, error);
  }
  if (d.encoder->append == nullptr || d.images.size() == 1) {
    // One job over every image: the multi-image encoders take them together.
    zekio::EncodeJob job;
    job.container_properties = d.container_properties.get();
    job.xmp = AsBytes(d.images.front().xmp);
    for (size_t i = 0; i < d.images.size(); ++i) {
      if (!Decode(d.images[i], i, error)) return false;
      job.images.push_back({d.images[i].image.get(), d.images[i].properties.get()});
    }
    if (!d.encoder->encode(job, out, error)) return false;
    return WriteFileMetadata(d, out, error);
  }
  // The metadata layer rewrites the file whole and keeps only its first
  // image (a TIFF's first directory): it gets the first image alone, and the
  // others, each with its own {TIFF} texts, Orientation and resolution, are
  // appended after it, one decoded image at a time.
  if (!LaterPagesCarryNoOtherMetadata(d, error)) return false;
  if (!Decode(d.images.front(), 0, error)) return false;
  const AddedImage& front = d.images.front();
  zekio::EncodeJob first{{{front.image.get(), front.properties.get()}}, d.container_properties.get(), AsBytes(front.xmp), {}};
  if (!d.encoder->encode(first, out, error) || !WriteFileMetadata(d, out, error)) return false;
  Release(d.images.front());
  for (size_t i = 1; i < d.images.size(); ++i) {
    if (!Decode(d.images[i], i, error)) return false;
    zekio::EncodeJob page{{{d.images[i].image.get(), d.images[i].properties.get()}}, d.container_properties.get(), {}, {}};
    if (!d.encoder->append(page, out, error)) return false;
    Release(d.images[i]);
  }
  return true;
}

// The encoded file into `sink`: as the encoder makes it where it can, so
// that the output is never held whole.
bool Encode(CGImageDestination& d, zekio::ByteSink& sink, std::string* error) {
  const bool one_job = d.encoder->append == nullptr || d.images.size() == 1;
  if (!d.encoder->stream || !one_job || RewritesMetadata(d)) {
    std::vector<uint8_t> out;
    return EncodeInMemory(d, &out, error) && Put(sink, out, error);
  }
  zekio::EncodeJob job;
  job.container_properties = d.container_properties.get();
  job.xmp = AsBytes(d.images.front().xmp);
  for (size_t i = 0; i < d.images.size(); ++i) {
    if (!Decode(d.images[i], i, error)) return false;
    job.images.push_back({d.images[i].image.get(), d.images[i].properties.get()});
  }
  job.done_with_pixels = [&d](size_t i) { Release(d.images[i]); };
  if (!d.encoder->stream(job, sink, error)) return false;
  if (sink.failed()) *error = sink.FailureReason();
  return !sink.failed();
}

}  // namespace

CFTypeID CGImageDestinationGetTypeID(void) {
  static const CFTypeID id = zek::cf::RegisterClass(kDestinationClass);
  return id;
}

CFArrayRef CGImageDestinationCopyTypeIdentifiers(void) {
  CFMutableArrayRef types = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
  if (!types) return nullptr;
  for (const zekio::EncoderDescriptor* e : zekio::AllEncoders()) {
    if (!zekio::Available(*e)) continue;
    auto uti = CFRef<CFStringRef>::Adopt(CFStringCreateWithCString(nullptr, e->format->uti, kCFStringEncodingUTF8));
    if (uti) CFArrayAppendValue(types, uti.get());
  }
  return types;
}

CGImageDestinationRef CGImageDestinationCreateWithData(CFMutableDataRef data, CFStringRef type, size_t count,
                                                       CFDictionaryRef /*options: reserved*/) {
  if (!data || CFGetTypeID(data) != CFDataGetTypeID()) return nullptr;
  CGImageDestinationRef d = NewDestination(type, count);
  if (d) d->data = CFRef<CFMutableDataRef>::Retain(data);
  return d;
}

CGImageDestinationRef CGImageDestinationCreateWithDataConsumer(CGDataConsumerRef consumer, CFStringRef type,
                                                               size_t count, CFDictionaryRef /*options: reserved*/) {
  if (!consumer || CFGetTypeID(consumer) != CGDataConsumerGetTypeID() || !ZEKCGDataConsumerPutBytes) return nullptr;
  CGImageDestinationRef d = NewDestination(type, count);
  if (d) d->consumer = CFRef<CGDataConsumerRef>::Retain(consumer);
  return d;
}

CGImageDestinationRef CGImageDestinationCreateWithURL(CFURLRef url, CFStringRef type, size_t count,
                                                      CFDictionaryRef /*options: reserved*/) {
  if (!url || CFGetTypeID(url) != CFURLGetTypeID()) return nullptr;
  auto scheme = CFRef<CFStringRef>::Adopt(CFURLCopyScheme(url));
  if (scheme && CFStringCompare(scheme.get(), CFSTR("file"), kCFCompareCaseInsensitive) != kCFCompareEqualTo) {
    return nullptr;
  }
  // The file system form is percent-decoded: "photo%20%231.jpg" names "photo #1.jpg".
  std::vector<UInt8> path(PATH_MAX + 1);
  if (!CFURLGetFileSystemRepresentation(url, true, path.data(), static_cast<CFIndex>(path.size())) || !path[0]) {
    return nullptr;
  }
  CGImageDestinationRef d = NewDestination(type, count);
  if (d) {
    d->path.assign(reinterpret_cast<const char*>(path.data()));
    d->may_replace = zekio::PathIsTaken(d->path);
  }
  return d;
}

void CGImageDestinationSetProperties(CGImageDestinationRef idst, CFDictionaryRef properties) {
  if (!IsDestination(idst)) return;
  if (properties && CFGetTypeID(properties) != CFDictionaryGetTypeID()) return;
  std::lock_guard lock(idst->mutex);
  idst->container_properties = CFRef<CFDictionaryRef>::Retain(properties);
}

namespace {

void Add(CGImageDestinationRef idst, AddedImage added) {
  std::lock_guard lock(idst->mutex);
  if (idst->finalized) return;
  if (idst->images.size() >= idst->count) {
    idst->too_many = true;
    return;
  }
  idst->images.push_back(std::move(added));
}

}  // namespace

namespace {

// A JPEG re-encoded as JPEG without a quality given keeps the quality its
// quantization tables tell, not the default.
void KeepJPEGQuality(CGImageDestinationRef idst, AddedImage& added) {
  if (idst->encoder->format != &zekio::kJPEGFormat || added.original_format != &zekio::kJPEGFormat || !added.original) {
    return;
  }
  const CFStringRef key = zekio::k::kCGImageDestinationLossyCompressionQuality;
  if (zekio::GetNumber(added.given.get(), key)) return;
  const auto quality = zekio::EstimateJPEGQuality(*added.original);
  if (!quality) return;
  auto props = CFRef<CFMutableDictionaryRef>::Adopt(
      CFDictionaryCreateMutableCopy(nullptr, 0, added.properties.get()));
  auto number = CFRef<CFNumberRef>::Adopt(CFNumberCreate(nullptr, kCFNumberDoubleType, &*quality));
  if (!props || !number) return;
  CFDictionarySetValue(props.get(), key, number.get());
  added.properties = CFRef<CFDictionaryRef>::Adopt(props.release());
}

}  // namespace

void CGImageDestinationAddImage(CGImageDestinationRef idst, CGImageRef image, CFDictionaryRef properties) {
  if (!IsDestination(idst) || !image || CFGetTypeID(image) != CGImageGetTypeID()) return;
  if (properties && CFGetTypeID(properties) != CFDictionaryGetTypeID()) properties = nullptr;
  AddedImage added;
  added.image = CFRef<CGImageRef>::Retain(image);
  added.properties = CFRef<CFDictionaryRef>::Retain(properties);
  added.given = added.properties;
  Add(idst, std::move(added));
}

void CGImageDestinationAddImageFromSource(CGImageDestinationRef idst, CGImageSourceRef isrc, size_t index,
                                          CFDictionaryRef properties) {
  if (!IsDestination(idst) || !isrc || CFGetTypeID(isrc) != CGImageSourceGetTypeID()) return;
  if (properties && CFGetTypeID(properties) != CFDictionaryGetTypeID()) properties = nullptr;
  // Decoded one by one when finalizing, so the destination holds one
  // decoded image at a time, not all of them.
  AddedImage added;
  if (!zekio::ZEKImageSourceTakeImage(isrc, index, &added.from_source)) return;
  auto source_props = CFRef<CFDictionaryRef>::Adopt(CGImageSourceCopyPropertiesAtIndex(isrc, index, nullptr));
  added.properties = CFRef<CFDictionaryRef>::Adopt(zekio::CreateMergedProperties(source_props.get(), properties));
  if (!added.properties) return;
  added.given = CFRef<CFDictionaryRef>::Retain(properties);
  const zekio::FormatDescriptor* format = nullptr;
  if (zekio::ZEKImageSourceCopyBytes(isrc, &added.original, &format)) {
    added.original_format = format;
    added.original_index = index;
    // Formats the metadata layer rewrites keep the original's XMP there.
    if (idst->encoder->format->metadata == zekio::MetadataHome::Embedded && idst->encoder->format->stores.xmp &&
        index == 0) {
      added.xmp = zekio::meta::CopyXmpPacket(*added.original, format);
    }
  }
  KeepJPEGQuality(idst, added);
  Add(idst, std::move(added));
}

bool CGImageDestinationFinalize(CGImageDestinationRef idst) {
  if (!IsDestination(idst)) return false;
  std::lock_guard lock(idst->mutex);
  if (idst->finalized) return false;
  idst->finalized = true;
  if (idst->too_many || idst->images.size() != idst->count) return false;

  zekio::meta::InitializeOnce();
  std::string error;
  bool ok = false;
  int write_errno = 0;  // the caller may ask errno why the file was not written
  if (idst->data) {
    zekio::DataSink sink(idst->data.get());
    ok = Encode(*idst, sink, &error);
    if (!ok) sink.Undo();
  } else if (idst->consumer) {
    zekio::ConsumerSink sink(idst->consumer.get());
    ok = Encode(*idst, sink, &error);
  } else {
    zekio::AtomicFile file;
    ok = file.Open(idst->path, idst->may_replace, &error) && Encode(*idst, file, &error) && file.Commit(&error);
    write_errno = ok ? 0 : file.failure_errno();
  }
  // The images are no longer needed; free their memory now.
  idst->images.clear();
  idst->container_properties = {};
  if (!ok && write_errno != 0) errno = write_errno;
  return ok;
}
