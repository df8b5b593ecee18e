/*
 * Decodes HEIC and AVIF stills and sequences through libheif, whose functions are reached by way
 * of the table heif::Load returns. A file's ftyp brands pick one of four families, and each
 * descriptor at the end binds Sniff and OpenHeif to its family. OpenHeif runs ScanFile once, which
 * lists the top-level images with their sizes, metadata and profiles; HeifDecoder keeps that scan
 * and the file's bytes. Status and property queries are answered from the scan, while CreateImage
 * parses the bytes again, decodes one image or its thumbnail, and copies the plane into a Raster
 * that becomes the CGImage.
 */
#include "codecs/heif/heif_decode.h"
#include "codecs/heif/heif_format.h"

#include "codecs/heif/heif_library.h"
#include "codecs/shared/decode_support.h"
#include "keys/keys_internal.h"
#include "metadata/metadata.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>

namespace zekio {
namespace {

using codecs::SetBool;
using codecs::SetInt32;

// ---- Which decoder a file belongs to, from its ftyp brands ----

constexpr uint32_t FourCC(const char (&s)[5]) {
  // Packs in the same order as BigEndian32, so brands compare as plain integers: "avif" becomes
  // 0x61766966. The uint8_t casts keep a negative char from spreading its sign bits.
  return uint32_t{uint8_t(s[0])} << 24 | uint32_t{uint8_t(s[1])} << 16 | uint32_t{uint8_t(s[2])} << 8 |
         uint32_t{uint8_t(s[3])};
}

uint32_t BigEndian32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

enum class Family { None, HEIC, HEICS, AVIF, AVIS };

constexpr uint32_t kAvifBrands[] = {FourCC("avif"), FourCC("avis")};
constexpr uint32_t kHevcBrands[] = {FourCC("heic"), FourCC("heix"), FourCC("heim"), FourCC("heis"),
                                    FourCC("hevc"), FourCC("hevx"), FourCC("hevm"), FourCC("hevs")};
// Also listed in kHevcBrands, so FamilyOf must test this list first, or these brands would count
// as stills.
constexpr uint32_t kHevcSequenceBrands[] = {FourCC("hevc"), FourCC("hevx"), FourCC("hevm"), FourCC("hevs")};
constexpr uint32_t kGenericBrands[] = {FourCC("mif1"), FourCC("mif2"), FourCC("miaf")};
constexpr uint32_t kGenericSequenceBrand = FourCC("msf1");
constexpr uint32_t kAvifSequenceBrand = FourCC("avis");

template <size_t N>
bool OneOf(uint32_t brand, const uint32_t (&list)[N]) {
  return std::find(std::begin(list), std::end(list), brand) != std::end(list);
}

// The main brand decides: an image sequence brand makes the file a
// sequence (public.heics, public.avis), even when it also holds a still
// image. A generic main brand is AVIF when the list names AVIF and no HEVC
// brand; any other HEIF brand is ours as HEIC.
// Size, "ftyp" and the main brand.
constexpr size_t kFtypHeadBytes = 12;

// Needs 12 bytes for an answer, and reads the brand list only as far as both the box's declared
// size and the bytes at hand reach. With a main brand of mif1, a list of avif and miaf gives AVIF,
// while one holding both avif and heic gives HEIC.
Family FamilyOf(std::span<const uint8_t> head) {
  if (head.size() < kFtypHeadBytes || std::memcmp(head.data() + 4, "ftyp", 4) != 0) return Family::None;
  const uint32_t major = BigEndian32(head.data() + 8);
  const size_t box_end = std::min<size_t>(head.size(), BigEndian32(head.data()));
  bool lists_avif = false, lists_hevc = false;
  // Compatible brands start at 16, after the minor version at 12, so a 32-byte ftyp box lists
  // four.
  for (size_t at = 16; at + 4 <= box_end; at += 4) {
    const uint32_t brand = BigEndian32(head.data() + at);
    lists_avif = lists_avif || OneOf(brand, kAvifBrands);
    lists_hevc = lists_hevc || OneOf(brand, kHevcBrands);
  }
  const bool av1 = lists_avif && !lists_hevc;
  // Sequence brands are tested before the wider lists that also contain them; swapped, avis would
  // come out as AVIF.
  if (major == kAvifSequenceBrand) return Family::AVIS;
  if (OneOf(major, kAvifBrands)) return Family::AVIF;
  if (OneOf(major, kHevcSequenceBrands)) return Family::HEICS;
  if (OneOf(major, kHevcBrands)) return Family::HEIC;
  if (major == kGenericSequenceBrand) return av1 ? Family::AVIS : Family::HEICS;
  if (OneOf(major, kGenericBrands)) return av1 ? Family::AVIF : Family::HEIC;
  return Family::None;
}

constexpr bool IsSequence(Family family) { return family == Family::HEICS || family == Family::AVIS; }

// True when a top-level box runs past the end: the file is still arriving
// or was cut.
bool Truncated(const ByteBuffer& data) {
  // Hops from box to box by declared size, keeping `at` within the data. A 24-byte ftyp followed
  // by a box claiming 1000 bytes with only 500 left gives true; empty data gives false.
  uint64_t at = 0;
  while (at + 8 <= data.size()) {
    uint64_t size = BigEndian32(data.data() + at);
    // A size of 1 means that the real 64-bit size follows the type, so this header takes 16 bytes.
    if (size == 1) {
      if (at + 16 > data.size()) return true;
      size = uint64_t{BigEndian32(data.data() + at + 8)} << 32 | BigEndian32(data.data() + at + 12);
    } else if (size == 0) {
      return false;  // runs to the end of the file
    }
    if (size < 8) return false;  // not a box structure we can follow; libheif judges it
    if (size > data.size() - at) return true;
    at += size;
  }
  // One to seven bytes left over are the start of an unfinished box header.
  return at != data.size();
}

// ---- libheif objects in owners ----

struct ContextFree {
  // The deleters carry the library table because the release functions are called through it.
  const heif::Library* lib;
  void operator()(heif_context* ctx) const noexcept { lib->heif_context_free(ctx); }
};
using Context = std::unique_ptr<heif_context, ContextFree>;

struct HandleRelease {
  const heif::Library* lib;
  void operator()(heif_image_handle* handle) const noexcept { lib->heif_image_handle_release(handle); }
};
using Handle = std::unique_ptr<heif_image_handle, HandleRelease>;

struct ImageRelease {
  const heif::Library* lib;
  void operator()(heif_image* image) const noexcept { lib->heif_image_release(image); }
};
using Image = std::unique_ptr<heif_image, ImageRelease>;

struct OptionsFree {
  const heif::Library* lib;
  void operator()(heif_decoding_options* options) const noexcept { lib->heif_decoding_options_free(options); }
};

// A context over the bytes (which must outlive it), or the error.
Context ReadContext(const heif::Library* lib, const ByteBuffer& data, heif_error* error) {
  Context ctx(lib->heif_context_alloc(), ContextFree{lib});
  if (!ctx) {
    *error = {heif_error_Memory_allocation_error, heif_suberror_Unspecified, ""};
    return ctx;
  }
  // libheif's own per-side limit; the pixel-count limit is ours, below.
  lib->heif_context_set_maximum_image_size_limit(ctx.get(), static_cast<int>(DefaultLimits().max_dimension));
  *error = lib->heif_context_read_from_memory_without_copy(ctx.get(), data.data(), data.size(), nullptr);
  // On failure the context is dropped, so callers need to test only the pointer.
  if (error->code != heif_error_Ok) ctx.reset();
  return ctx;
}

Handle HandleOf(const heif::Library* lib, heif_context* ctx, heif_item_id id) {
  heif_image_handle* handle = nullptr;
  if (lib->heif_context_get_image_handle(ctx, id, &handle).code != heif_error_Ok) handle = nullptr;
  return Handle(handle, HandleRelease{lib});
}

// ---- What each top-level image holds, read once when the decoder opens ----

struct Thumbnail {
  heif_item_id id = 0;
  uint32_t width = 0, height = 0;
};

// Filled by ReadItem and not changed once the scan is handed to HeifDecoder. An item that is not
// allowed keeps its index and its properties but yields no pixels.
struct Item {
  heif_item_id id = 0;
  uint32_t width = 0, height = 0;  // as coded (ispe)
  int luma_bits = 8;
  bool alpha = false;
  bool premultiplied = false;
  bool primary = false;
  bool allowed = false;  // within the size limits
  std::vector<uint8_t> exif;  // from the TIFF header on
  std::vector<uint8_t> xmp;
  std::vector<uint8_t> icc;
  Thumbnail thumbnail;  // the largest, when there is one
};

// An empty result stands for each way of failing: no bytes, more than the metadata limit, or a
// failed read. The limit is checked before the allocation, because the size comes from the file.
std::vector<uint8_t> MetadataBlock(const heif::Library* lib, const heif_image_handle* handle, heif_item_id id) {
  const size_t size = lib->heif_image_handle_get_metadata_size(handle, id);
  if (size == 0 || size > DefaultLimits().max_metadata_bytes) return {};
  std::vector<uint8_t> block(size);
  if (lib->heif_image_handle_get_metadata(handle, id, block.data()).code != heif_error_Ok) return {};
  return block;
}

// The HEIF Exif item starts with the offset of the TIFF header from the end
// of that 4-byte field.
std::vector<uint8_t> ExifFromItem(std::vector<uint8_t> block) {
  if (block.size() < 4) return {};
  // An offset of 6, which skips "Exif" and two zero bytes, gives 10. The sum is 64-bit so that an
  // offset near the 32-bit maximum fails the range check below instead of wrapping.
  const uint64_t start = uint64_t{4} + BigEndian32(block.data());
  if (start >= block.size()) return {};
  block.erase(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(start));
  return block;
}

void ReadMetadata(const heif::Library* lib, const heif_image_handle* handle, Item* item) {
  const int count = lib->heif_image_handle_get_number_of_metadata_blocks(handle, nullptr);
  if (count <= 0 || count > 1000) return;
  std::vector<heif_item_id> ids(static_cast<size_t>(count));
  const int got = lib->heif_image_handle_get_list_of_metadata_block_IDs(handle, nullptr, ids.data(), count);
  for (int i = 0; i < got; ++i) {
    const char* type = lib->heif_image_handle_get_metadata_type(handle, ids[i]);
    const char* content = lib->heif_image_handle_get_metadata_content_type(handle, ids[i]);
    // A string_view must not be built from a null pointer.
    const std::string_view type_text = type ? type : "";
    const std::string_view content_text = content ? content : "";
    // The first non-empty block of each kind wins; one that failed to read leaves the field empty,
    // so a later one still gets its turn.
    if (type_text == "Exif" && item->exif.empty()) {
      item->exif = ExifFromItem(MetadataBlock(lib, handle, ids[i]));
    } else if (type_text == "mime" && content_text == "application/rdf+xml" && item->xmp.empty()) {
      item->xmp = MetadataBlock(lib, handle, ids[i]);
    }
  }
}

void ReadProfile(const heif::Library* lib, const heif_image_handle* handle, Item* item) {
  const heif_color_profile_type type = lib->heif_image_handle_get_color_profile_type(handle);
  // Only these two ICC kinds carry profile bytes; colour described by nclx numbers leaves icc
  // empty.
  if (type != heif_color_profile_type_prof && type != heif_color_profile_type_rICC) return;
  const size_t size = lib->heif_image_handle_get_raw_color_profile_size(handle);
  if (size == 0 || size > DefaultLimits().max_metadata_bytes) return;
  item->icc.resize(size);
  // Cleared so that a failed read does not leave zero-filled bytes posing as a profile.
  if (lib->heif_image_handle_get_raw_color_profile(handle, item->icc.data()).code != heif_error_Ok) item->icc.clear();
}

// Keeps the thumbnail with the largest area, the first one on a tie. The id and sides stay 0 when
// none can be used, and Decode then never picks a thumbnail.
void ReadThumbnail(const heif::Library* lib, const heif_image_handle* handle, Item* item) {
  const int count = lib->heif_image_handle_get_number_of_thumbnails(const_cast<heif_image_handle*>(handle));
  if (count <= 0 || count > 64) return;
  std::vector<heif_item_id> ids(static_cast<size_t>(count));
  const int got =
      lib->heif_image_handle_get_list_of_thumbnail_IDs(const_cast<heif_image_handle*>(handle), ids.data(), count);
  for (int i = 0; i < got; ++i) {
    heif_image_handle* thumb = nullptr;
    if (lib->heif_image_handle_get_thumbnail(handle, ids[i], &thumb).code != heif_error_Ok) continue;
    Handle owner(thumb, HandleRelease{lib});
    const int w = lib->heif_image_handle_get_ispe_width(thumb);
    const int h = lib->heif_image_handle_get_ispe_height(thumb);
    if (w > 0 && h > 0 && uint64_t(w) * uint64_t(h) > uint64_t{item->thumbnail.width} * item->thumbnail.height) {
      item->thumbnail = {ids[i], uint32_t(w), uint32_t(h)};
    }
  }
}

Item ReadItem(const heif::Library* lib, const heif_image_handle* handle, heif_item_id id, heif_item_id primary) {
  Item item;
  item.id = id;
  const int w = lib->heif_image_handle_get_ispe_width(handle);
  const int h = lib->heif_image_handle_get_ispe_height(handle);
  item.width = w > 0 ? uint32_t(w) : 0;
  item.height = h > 0 ? uint32_t(h) : 0;
  item.luma_bits = lib->heif_image_handle_get_luma_bits_per_pixel(handle);
  item.alpha = lib->heif_image_handle_has_alpha_channel(handle) != 0;
  item.premultiplied = item.alpha && lib->heif_image_handle_is_premultiplied_alpha(handle) != 0;
  item.primary = id == primary;
  item.allowed = codecs::SizeAllowed(item.width, item.height, DefaultLimits()) && item.luma_bits >= 1 &&
                 item.luma_bits <= 16;
  ReadMetadata(lib, handle, &item);
  ReadProfile(lib, handle, &item);
  ReadThumbnail(lib, handle, &item);
  return item;
}

struct Scan {
  Status container = Status::InvalidData;
  std::vector<Item> items;
};

// True when a top-level box of the given type is there.
bool HasTopLevelBox(const ByteBuffer& data, const char (&type)[5]) {
  // Tests the type before the size, so a box is found even when its own body is cut off. A size of
  // 0 ends the search, since such a box is the last.
  uint64_t at = 0;
  while (at + 8 <= data.size()) {
    uint64_t size = BigEndian32(data.data() + at);
    if (std::memcmp(data.data() + at + 4, type, 4) == 0) return true;
    if (size == 1 && at + 16 <= data.size()) {
      size = uint64_t{BigEndian32(data.data() + at + 8)} << 32 | BigEndian32(data.data() + at + 12);
    }
    if (size < 8 || size > data.size() - at) return false;
    at += size;
  }
  return false;
}

Scan ScanFile(const heif::Library* lib, const ByteBuffer& data, bool final, bool sequence) {
  Scan scan;
  const bool truncated = Truncated(data);
  // With `final` set a shortfall is an error, UnexpectedEOF; without it more bytes may follow, so
  // the same shortfall is only Incomplete.
  const Status short_status = final ? Status::UnexpectedEOF : Status::Incomplete;
  heif_error error{};
  Context ctx = ReadContext(lib, data, &error);
  if (!ctx && sequence && !truncated && HasTopLevelBox(data, "moov")) {
    // Tracks only, no still image: this libheif reads no tracks, so the
    // sequence is complete with no image we can give.
    scan.container = Status::Complete;
    return scan;
  }
  if (!ctx) {
    // Until the boxes are all there the header may simply be unfinished.
    scan.container = truncated ? (final ? Status::UnexpectedEOF : Status::ReadingHeader) : Status::InvalidData;
    return scan;
  }
  const int count = lib->heif_context_get_number_of_top_level_images(ctx.get());
  if (count <= 0 || static_cast<uint32_t>(count) > DefaultLimits().max_ifd_count) {
    // No images in a cut file may just mean that they have not arrived, but a count over the limit
    // is InvalidData either way.
    scan.container = count <= 0 && truncated ? short_status : Status::InvalidData;
    return scan;
  }
  std::vector<heif_item_id> ids(static_cast<size_t>(count));
  const int got = lib->heif_context_get_list_of_top_level_image_IDs(ctx.get(), ids.data(), count);
  heif_item_id primary = 0;
  if (lib->heif_context_get_primary_image_ID(ctx.get(), &primary).code != heif_error_Ok) primary = 0;
  for (int i = 0; i < got; ++i) {
    Handle handle = HandleOf(lib, ctx.get(), ids[i]);
    // An image whose handle cannot be had is left out, so an index into items need not match its
    // place in ids.
    if (!handle) continue;
    scan.items.push_back(ReadItem(lib, handle.get(), ids[i], primary));
  }
  // Having items is not enough for Complete in a truncated file: the coded pixels may still be
  // absent.
  scan.container = scan.items.empty() ? Status::InvalidData : truncated ? short_status : Status::Complete;
  return scan;
}

// ---- Pixels ----

// Samples of `bits` bits in little-endian 16-bit words, scaled to 8 or 16 bits.
uint16_t Rescale(const uint8_t* le, uint32_t max_in, uint32_t max_out) {
  // Rounds to nearest: 10-bit 512 becomes (512 * 255 + 511) / 1023 = 128. Clamping v keeps the
  // result within max_out, and even 65535 * 65535 + 32767 fits in 32 bits.
  const uint32_t v = std::min<uint32_t>(uint32_t{le[0]} | uint32_t{le[1]} << 8, max_in);
  return static_cast<uint16_t>((v * max_out + max_in / 2) / max_in);
}

template <typename Sample>
void Unpremultiply(codecs::Raster* raster) {
  // Expects four channels per pixel with alpha last, and rows packed without padding. CopyPixels
  // calls it only for a premultiplied item, which by construction has alpha.
  constexpr uint32_t kMax = sizeof(Sample) == 1 ? 255u : 65535u;
  const size_t pixels = size_t{raster->width} * raster->height;
  uint8_t* px = raster->pixels.data();
  for (size_t i = 0; i < pixels; ++i, px += 4 * sizeof(Sample)) {
    Sample s[4];
    std::memcpy(s, px, sizeof s);
    // Alpha 0 would divide by zero, and full alpha changes nothing.
    if (s[3] == 0 || s[3] == kMax) continue;
    // With alpha 128, a stored 64 becomes (64 * 255 + 64) / 128 = 128. The min catches a colour
    // greater than its alpha, whose quotient would not fit the sample.
    for (int c = 0; c < 3; ++c) s[c] = static_cast<Sample>(std::min(kMax, (uint32_t{s[c]} * kMax + s[3] / 2) / s[3]));
    std::memcpy(px, s, sizeof s);
  }
}

// The decoded interleaved plane into our raster: 8-bit, or 16-bit for deep
// images when wide output is wanted.
bool CopyPixels(const heif::Library* lib, const heif_image* image, const Item& item, bool deep, bool wide,
                codecs::Raster* raster) {
  const int w = lib->heif_image_get_width(image, heif_channel_interleaved);
  const int h = lib->heif_image_get_height(image, heif_channel_interleaved);
  int stride = 0;
  const uint8_t* plane = lib->heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
  // The decoded plane's own size is checked, since it need not equal the size the item declared.
  if (!plane || w <= 0 || h <= 0 || !codecs::SizeAllowed(uint32_t(w), uint32_t(h), DefaultLimits())) return false;
  const uint8_t channels = item.alpha ? 4 : 3;
  const size_t in_sample = deep ? 2 : 1;
  // Each row must hold w whole pixels, or the loops below would read past it. For 100 RGBA pixels
  // of a deep image that is 800 bytes.
  if (stride < 0 || size_t(stride) < size_t(w) * channels * in_sample) return false;
  // Only deep images can come out as 16-bit; without `wide` they are scaled down to 8.
  const uint8_t out_bits = deep && wide ? 16 : 8;
  if (!raster->Allocate(uint32_t(w), uint32_t(h), channels, out_bits)) return false;
  const uint32_t max_in = (1u << std::clamp(item.luma_bits, 1, 16)) - 1;
  for (uint32_t y = 0; y < raster->height; ++y) {
    const uint8_t* src = plane + size_t(stride) * y;
    uint8_t* dst = raster->row(y);
    if (!deep) {
      // Copies the raster's row length, not the source stride, which may include padding.
      std::memcpy(dst, src, raster->stride());
      continue;
    }
    const size_t samples = size_t{raster->width} * channels;
    for (size_t i = 0; i < samples; ++i) {
      if (out_bits == 16) {
        const uint16_t v = Rescale(src + 2 * i, max_in, 65535);
        std::memcpy(dst + 2 * i, &v, 2);
      } else {
        dst[i] = static_cast<uint8_t>(Rescale(src + 2 * i, max_in, 255));
      }
    }
  }
  // Done last, on the samples as stored, so the template type has to match out_bits.
  if (item.premultiplied) {
    if (out_bits == 16) {
      Unpremultiply<uint16_t>(raster);
    } else {
      Unpremultiply<uint8_t>(raster);
    }
  }
  return true;
}

class HeifDecoder final : public Decoder {
 public:
  HeifDecoder(const heif::Library* lib, Bytes data, Scan scan) : lib_(lib), data_(std::move(data)), scan_(std::move(scan)) {}

  Status ContainerStatus() const noexcept override { return scan_.container; }

  // The limits outrank the container's state: an item over them is InvalidData even in a complete
  // file.
  Status ImageStatus(size_t index) const noexcept override {
    if (index >= scan_.items.size() || !scan_.items[index].allowed) return Status::InvalidData;
    return scan_.container;
  }

  size_t ImageCount() const noexcept override { return scan_.items.size(); }

  void AddContainerProperties(CFMutableDictionaryRef) const noexcept override {}

  // Answers for items over the size limits too. The two flags are written only when true, so an
  // absent key means false.
  void AddImageProperties(size_t index, CFMutableDictionaryRef props) const noexcept override {
    if (index >= scan_.items.size() || props == nullptr) return;
    const Item& item = scan_.items[index];
    SetInt32(props, k::kCGImagePropertyPixelWidth, static_cast<int32_t>(item.width));
    SetInt32(props, k::kCGImagePropertyPixelHeight, static_cast<int32_t>(item.height));
    SetInt32(props, k::kCGImagePropertyDepth, item.luma_bits);
    CFDictionarySetValue(props, k::kCGImagePropertyColorModel, k::kCGImagePropertyColorModelRGB);
    if (item.alpha) SetBool(props, k::kCGImagePropertyHasAlpha, true);
    if (item.primary) SetBool(props, k::kCGImagePropertyPrimaryImage, true);
    codecs::AddProfileName(item.icc, props);
    if (!item.exif.empty()) meta::AddExifBlockMetadata(item.exif, props);
    if (!item.xmp.empty()) meta::AddXmpPacketMetadata(item.xmp, props);
  }

  CGImageRef CreateImage(size_t index, const DecodeRequest& request) const noexcept override {
    if (index >= scan_.items.size() || !scan_.items[index].allowed) return nullptr;
    // Copying the Item in Decode can throw for lack of memory, and an exception leaving a noexcept
    // function would end the process.
    try {
      return Decode(scan_.items[index], request);
    } catch (...) {
      return nullptr;
    }
  }

  CFDataRef CopyICCProfile(size_t index) const noexcept override {
    if (index >= scan_.items.size()) return nullptr;
    return codecs::CreateData(scan_.items[index].icc);
  }

 private:
  CGImageRef Decode(const Item& item, const DecodeRequest& request) const {
    // A fresh context per decode: libheif contexts are not shared between
    // threads, and a decoder may be asked from several.
    heif_error error{};
    Context ctx = ReadContext(lib_, *data_, &error);
    if (!ctx) return nullptr;
    Handle handle = HandleOf(lib_, ctx.get(), item.id);
    if (!handle) return nullptr;
    // A stored thumbnail serves a small request when it is large enough.
    const uint32_t target = request.target_max_side;
    // For a target of 160 a 320 x 240 thumbnail is used; for 512 the full image is decoded. With
    // no thumbnail both sides are 0, which fails against a nonzero target.
    if (target > 0 && std::max(item.thumbnail.width, item.thumbnail.height) >= target) {
      heif_image_handle* thumb = nullptr;
      if (lib_->heif_image_handle_get_thumbnail(handle.get(), item.thumbnail.id, &thumb).code == heif_error_Ok) {
        // Releases the full image's handle. If the lookup fails instead, that handle stays and the
        // full image is decoded.
        handle.reset(thumb);
      }
    }
    // The chosen image's own shape (a thumbnail may differ from its image).
    Item shape = item;
    shape.luma_bits = lib_->heif_image_handle_get_luma_bits_per_pixel(handle.get());
    shape.alpha = lib_->heif_image_handle_has_alpha_channel(handle.get()) != 0;
    shape.premultiplied = shape.alpha && lib_->heif_image_handle_is_premultiplied_alpha(handle.get()) != 0;
    const int w = lib_->heif_image_handle_get_ispe_width(handle.get());
    const int h = lib_->heif_image_handle_get_ispe_height(handle.get());
    // The scan's `allowed` covered the main image, not its thumbnail, so whichever handle was
    // chosen is measured again.
    if (w <= 0 || h <= 0 || shape.luma_bits < 1 || shape.luma_bits > 16 ||
        !codecs::SizeAllowed(uint32_t(w), uint32_t(h), DefaultLimits()))
      return nullptr;

    std::unique_ptr<heif_decoding_options, OptionsFree> options(lib_->heif_decoding_options_alloc(),
                                                                OptionsFree{lib_});
    if (!options) return nullptr;
    options->ignore_transformations = 1;  // as coded; Orientation tells the rest
    const bool deep = shape.luma_bits > 8;
    // CopyPixels depends on this choice: three or four interleaved channels by alpha, and for deep
    // images two little-endian bytes per sample.
    const heif_chroma chroma = shape.alpha ? (deep ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RGBA)
                                          : (deep ? heif_chroma_interleaved_RRGGBB_LE : heif_chroma_interleaved_RGB);
    heif_image* decoded = nullptr;
    error = lib_->heif_decode_image(handle.get(), &decoded, heif_colorspace_RGB, chroma, options.get());
    // Owned before the error is looked at, so an image handed back along with an error is still
    // released.
    Image image(decoded, ImageRelease{lib_});
    if (error.code != heif_error_Ok || !image) return nullptr;
    codecs::Raster raster;
    if (!CopyPixels(lib_, image.get(), shape, deep, request.allow_float, &raster)) return nullptr;
    // The raster holds its own copy now, so libheif's plane is freed before the CGImage is built.
    image.reset();
    return codecs::CreateImageFromRaster(std::move(raster), item.icc);
  }

  const heif::Library* lib_;
  // Each context made in Decode reads these bytes without copying them, so they are held as long
  // as the decoder.
  Bytes data_;
  Scan scan_;
};

// The family is a template argument so that each instance is a plain function the descriptor can
// point to. FamilyOf gives a single answer, so at most one of the four accepts a file.
template <Family kFamily>
bool Sniff(std::span<const uint8_t> head) noexcept {
  return FamilyOf(head) == kFamily && heif::Load() != nullptr;
}

// Null means that the bytes are not this family's, the library is absent or the scan threw. Data
// under 12 bytes still gets a decoder, with no images and a status that says whether more may
// come.
template <Family kFamily>
std::unique_ptr<Decoder> OpenHeif(Bytes data, bool final) noexcept {
  if (!data) return nullptr;
  const heif::Library* lib = heif::Load();
  if (!lib) return nullptr;
  try {
    if (data->size() < kFtypHeadBytes) {
      // Too short to tell yet; the sniff that chose us saw more or will.
      Scan waiting;
      waiting.container = final ? Status::UnexpectedEOF : Status::ReadingHeader;
      return std::make_unique<HeifDecoder>(lib, std::move(data), std::move(waiting));
    }
    // Judged again on the whole data: 64 bytes of sniffing hold at most 12 listed brands, and a
    // longer list can change the answer.
    if (FamilyOf(*data) != kFamily) return nullptr;
    Scan scan = ScanFile(lib, *data, final, IsSequence(kFamily));
    return std::make_unique<HeifDecoder>(lib, std::move(data), std::move(scan));
  } catch (...) {
    return nullptr;
  }
}

// Enough for the ftyp box of every file we have seen (its brand list).
constexpr size_t kSniffBytes = 64;

bool LibraryPresent() noexcept { return heif::Load() != nullptr; }

}  // namespace

// The four descriptors differ only in format and family. Stills and sequences share the same code,
// with IsSequence deciding whether a file holding only tracks is accepted with no images.
const DecoderDescriptor kHEIFDecoder = {&kHEIFFormat, Sniff<Family::HEIC>, kSniffBytes, OpenHeif<Family::HEIC>,
                                        LibraryPresent};
const DecoderDescriptor kHEICSDecoder = {&kHEICSFormat, Sniff<Family::HEICS>, kSniffBytes, OpenHeif<Family::HEICS>,
                                         LibraryPresent};
const DecoderDescriptor kAVIFDecoder = {&kAVIFFormat, Sniff<Family::AVIF>, kSniffBytes, OpenHeif<Family::AVIF>,
                                        LibraryPresent};
const DecoderDescriptor kAVISDecoder = {&kAVISFormat, Sniff<Family::AVIS>, kSniffBytes, OpenHeif<Family::AVIS>,
                                        LibraryPresent};

}  // namespace zekio
