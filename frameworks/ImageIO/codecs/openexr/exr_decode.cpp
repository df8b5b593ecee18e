/*
 * Reads OpenEXR files through the function table that exr::Load returns, offering each part it can
 * describe as one image. Open runs ScanFile, which records the shape, channels and attributes of
 * those parts in a Scan and then drops its library context; ExrDecoder answers status and property
 * questions from that record alone. CreateImage starts from the held bytes again: DecodePart opens
 * a new context and places chunk after chunk in a FloatPlane, Unpremultiply divides out alpha, and
 * the result leaves as linear floats or as 8-bit sRGB.
 */
#include "codecs/openexr/exr_decode.h"

#include "codecs/openexr/exr_library.h"
#include "codecs/openexr/exr_memory.h"
#include "codecs/shared/decode_support.h"
#include "codecs/shared/srgb_transfer.h"
#include "common/pixels.h"
#include "keys/keys_internal.h"

#include <ZEK/CFRef.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>

namespace zekio {
namespace {

using codecs::SetBool;
using codecs::SetInt32;
using zek::CFRef;

constexpr uint8_t kMagic[] = {0x76, 0x2F, 0x31, 0x01};

// ---- What each part holds, read once when the decoder opens ----

struct Part {
  // The part's number in the file, used for library calls. It can differ from the position in
  // Scan::parts, since ScanFile leaves out parts it cannot read.
  int index = 0;
  uint32_t width = 0, height = 0;
  // Origin of the data window, which may be negative. The library addresses scan lines in the
  // file's coordinates, so min_y is added when asking for a chunk and taken off when placing it.
  int32_t min_x = 0, min_y = 0;
  exr_storage_t storage = EXR_STORAGE_SCANLINE;
  // The file's channels that become our components, in R, G, B, A or
  // Y, A order; empty when the part has nothing we can show.
  std::vector<std::string> sources;
  bool grey = false, alpha = false;
  int depth = 16;
  // False for a part that is described in properties but not decoded: deep data, no usable
  // channels, too large, or more chunks than the file could index.
  bool allowed = false;
  int32_t tile_w = 0, tile_h = 0;  // tiled parts
  int32_t lines_per_chunk = 1;     // scan-line parts
  CFRef<CFDictionaryRef> attributes;
};

std::string_view Name(const exr_attr_string_t& s) {
  return s.str != nullptr && s.length > 0 ? std::string_view(s.str, static_cast<size_t>(s.length)) : "";
}

// Picks what to show: R, G and B together win, then Y, then a sole channel of whatever name as
// grey. A file with Y, R and B but no G is shown from Y. A part with none of these keeps sources
// empty, and ReadShape then leaves allowed false.
void ChooseChannels(const exr_attr_chlist_t& list, Part* part) {
  const exr_attr_chlist_entry_t* found[5] = {};  // R G B A Y
  constexpr std::string_view kNames[] = {"R", "G", "B", "A", "Y"};
  for (int i = 0; i < list.num_channels; ++i) {
    const exr_attr_chlist_entry_t& e = list.entries[i];
    for (size_t n = 0; n < std::size(kNames); ++n) {
      if (Name(e.name) == kNames[n]) found[n] = &e;
    }
    if (e.pixel_type == EXR_PIXEL_FLOAT || e.pixel_type == EXR_PIXEL_UINT) part->depth = 32;
  }
  std::vector<const exr_attr_chlist_entry_t*> chosen;
  if (found[0] && found[1] && found[2]) {
    chosen = {found[0], found[1], found[2]};
  } else if (found[4]) {
    chosen = {found[4]};
  } else if (list.num_channels == 1) {
    chosen = {&list.entries[0]};
  }
  if (chosen.empty()) return;
  part->grey = chosen.size() == 1;
  // A part whose only channel is A already shows it as grey, so it is not added again as alpha.
  if (found[3] && chosen.front() != found[3]) {
    chosen.push_back(found[3]);
    part->alpha = true;
  }
  for (const auto* e : chosen) {
    if (e->x_sampling != 1 || e->y_sampling != 1) {  // chroma-subsampled files: not read
      part->sources.clear();
      return;
    }
    // Copies the name, because the library's string goes away with the scan's context while the
    // Part lives on in the decoder.
    part->sources.emplace_back(Name(e->name));
  }
}

// ---- {EXR}: every attribute under its own name ----

CFNumberRef Number(double v) { return CFNumberCreate(nullptr, kCFNumberFloat64Type, &v); }
CFNumberRef Number(int32_t v) { return CFNumberCreate(nullptr, kCFNumberSInt32Type, &v); }

template <class T>
CFArrayRef NumberArray(const T* values, size_t count) {
  CFMutableArrayRef array = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
  if (array == nullptr) return nullptr;
  for (size_t i = 0; i < count; ++i) {
    CFNumberRef n;
    if constexpr (std::is_integral_v<T>) {
      n = Number(static_cast<int32_t>(values[i]));
    } else {
      n = Number(static_cast<double>(values[i]));
    }
    if (n) {
      CFArrayAppendValue(array, n);
      CFRelease(n);
    }
  }
  return array;
}

// Returns an owned string, or nullptr when the bytes are not valid UTF-8; callers test for that
// and leave the entry out.
CFStringRef String(std::string_view s) {
  return CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8*>(s.data()), static_cast<CFIndex>(s.size()),
                                 kCFStringEncodingUTF8, false);
}

// A CF value for the attribute (+1), or nullptr for kinds we do not report
// (previews, opaque data).
CFTypeRef AttributeValue(const exr_attribute_t& a) {
  switch (a.type) {
    case EXR_ATTR_INT: return Number(a.i);
    case EXR_ATTR_FLOAT: return Number(static_cast<double>(a.f));
    case EXR_ATTR_DOUBLE: return Number(a.d);
    case EXR_ATTR_COMPRESSION:
    case EXR_ATTR_LINEORDER:
    case EXR_ATTR_ENVMAP: return Number(static_cast<int32_t>(a.uc));
    case EXR_ATTR_STRING: return a.string ? String(Name(*a.string)) : nullptr;
    case EXR_ATTR_RATIONAL:
      // Dividing as double keeps the fraction: 24000 / 1001 gives about 23.976 where integers
      // would give 23. A zero denominator leaves the attribute out.
      return a.rational && a.rational->denom != 0 ? Number(double(a.rational->num) / a.rational->denom) : nullptr;
    case EXR_ATTR_BOX2I: {
      const int32_t v[] = {a.box2i->min.x, a.box2i->min.y, a.box2i->max.x, a.box2i->max.y};
      return NumberArray(v, 4);
    }
    case EXR_ATTR_BOX2F: {
      const float v[] = {a.box2f->min.x, a.box2f->min.y, a.box2f->max.x, a.box2f->max.y};
      return NumberArray(v, 4);
    }
    case EXR_ATTR_V2I: return NumberArray(a.v2i->arr, 2);
    case EXR_ATTR_V2F: return NumberArray(a.v2f->arr, 2);
    case EXR_ATTR_V2D: return NumberArray(a.v2d->arr, 2);
    case EXR_ATTR_V3I: return NumberArray(a.v3i->arr, 3);
    case EXR_ATTR_V3F: return NumberArray(a.v3f->arr, 3);
    case EXR_ATTR_V3D: return NumberArray(a.v3d->arr, 3);
    case EXR_ATTR_M33F: return NumberArray(a.m33f->m, 9);
    case EXR_ATTR_M33D: return NumberArray(a.m33d->m, 9);
    case EXR_ATTR_M44F: return NumberArray(a.m44f->m, 16);
    case EXR_ATTR_M44D: return NumberArray(a.m44d->m, 16);
    case EXR_ATTR_CHROMATICITIES: {
      const auto* c = a.chromaticities;
      const float v[] = {c->red_x, c->red_y, c->green_x, c->green_y, c->blue_x, c->blue_y, c->white_x, c->white_y};
      return NumberArray(v, 8);
    }
    case EXR_ATTR_FLOAT_VECTOR:
      return a.floatvector && a.floatvector->length > 0
                 ? NumberArray(a.floatvector->arr, static_cast<size_t>(a.floatvector->length))
                 : nullptr;
    case EXR_ATTR_TILEDESC: {
      const uint32_t v[] = {a.tiledesc->x_size, a.tiledesc->y_size, a.tiledesc->level_and_round};
      return NumberArray(v, 3);
    }
    case EXR_ATTR_CHLIST: {
      CFMutableArrayRef names = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
      if (names == nullptr) return nullptr;
      for (int i = 0; i < a.chlist->num_channels; ++i) {
        CFStringRef n = String(Name(a.chlist->entries[i].name));
        if (n) {
          CFArrayAppendValue(names, n);
          CFRelease(n);
        }
      }
      return names;
    }
    case EXR_ATTR_STRING_VECTOR: {
      CFMutableArrayRef strings = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
      if (strings == nullptr) return nullptr;
      for (int i = 0; i < a.stringvector->n_strings; ++i) {
        CFStringRef n = String(Name(a.stringvector->strings[i]));
        if (n) {
          CFArrayAppendValue(strings, n);
          CFRelease(n);
        }
      }
      return strings;
    }
    default: return nullptr;
  }
}

// Builds the dictionary that AddImageProperties publishes. An attribute that cannot be read, has
// no name or has no CF form is skipped, so one bad entry does not lose the rest. If the count
// itself fails, the result is empty and no dictionary is published.
CFRef<CFDictionaryRef> ReadAttributes(const exr::Library* lib, exr_const_context_t ctx, int part) {
  auto dict = CFRef<CFMutableDictionaryRef>::Adopt(codecs::CreatePropertyDictionary());
  int32_t count = 0;
  if (!dict || lib->exr_get_attribute_count(ctx, part, &count) != EXR_ERR_SUCCESS) return {};
  for (int32_t i = 0; i < count; ++i) {
    const exr_attribute_t* a = nullptr;
    if (lib->exr_get_attribute_by_index(ctx, part, EXR_ATTR_LIST_FILE_ORDER, i, &a) != EXR_ERR_SUCCESS || !a ||
        !a->name) {
      continue;
    }
    auto key = CFRef<CFStringRef>::Adopt(String(a->name));
    auto value = CFRef<CFTypeRef>::Adopt(AttributeValue(*a));
    if (key && value) CFDictionarySetValue(dict.get(), key.get(), value.get());
  }
  return CFRef<CFDictionaryRef>::Adopt(dict.release());
}

// ---- Chunks ----

// The chunk table holds 8 bytes per chunk: a header promising more chunks
// than the file could index is refused before any pixel work.
uint64_t ChunkCount(const Part& p) {
  // Divides rounding up, in 64 bits: 1000 by 100 pixels in 64-pixel tiles is 16 across and 2 down,
  // so 32; 100 lines at 16 per chunk is 7. The tile and line sizes must be above 0, which
  // ReadShape checks first.
  if (p.storage == EXR_STORAGE_TILED) {
    const uint64_t across = (p.width + uint64_t(p.tile_w) - 1) / uint64_t(p.tile_w);
    const uint64_t down = (p.height + uint64_t(p.tile_h) - 1) / uint64_t(p.tile_h);
    return across * down;
  }
  return (p.height + uint64_t(p.lines_per_chunk) - 1) / uint64_t(p.lines_per_chunk);
}

// False drops the part from the file's images; true with allowed unset keeps it for its properties
// only.
bool ReadShape(const exr::Library* lib, exr_const_context_t ctx, size_t file_size, Part* part) {
  exr_attr_box2i_t window{};
  if (lib->exr_get_storage(ctx, part->index, &part->storage) != EXR_ERR_SUCCESS ||
      lib->exr_get_data_window(ctx, part->index, &window) != EXR_ERR_SUCCESS) {
    return false;
  }
  if (window.max.x < window.min.x || window.max.y < window.min.y) return false;
  // Both corners belong to the window, hence the + 1: min -10 and max 9 make 20. The subtraction
  // is done in 64 bits because two int32 corners can lie further apart than int32 holds.
  part->width = static_cast<uint32_t>(int64_t{window.max.x} - window.min.x + 1);
  part->height = static_cast<uint32_t>(int64_t{window.max.y} - window.min.y + 1);
  part->min_x = window.min.x;
  part->min_y = window.min.y;
  const exr_attr_chlist_t* channels = nullptr;
  if (lib->exr_get_channels(ctx, part->index, &channels) != EXR_ERR_SUCCESS || channels == nullptr) return false;
  ChooseChannels(*channels, part);
  part->attributes = ReadAttributes(lib, ctx, part->index);
  if (part->storage == EXR_STORAGE_TILED) {
    if (lib->exr_get_tile_sizes(ctx, part->index, 0, 0, &part->tile_w, &part->tile_h) != EXR_ERR_SUCCESS ||
        part->tile_w <= 0 || part->tile_h <= 0) {
      return false;
    }
  } else if (part->storage == EXR_STORAGE_SCANLINE) {
    if (lib->exr_get_scanlines_per_chunk(ctx, part->index, &part->lines_per_chunk) != EXR_ERR_SUCCESS ||
        part->lines_per_chunk <= 0) {
      return false;
    }
  } else {
    return true;  // deep data: described, not shown
  }
  // The tests run left to right, so SizeAllowed bounds the dimensions before ChunkCount multiplies
  // them. At 8 bytes per entry, a 1000-byte file can back at most 125 chunks.
  part->allowed = !part->sources.empty() && codecs::SizeAllowed(part->width, part->height, DefaultLimits()) &&
                  ChunkCount(*part) * 8 <= file_size;
  return true;
}

// Result of the one pass over the file. container is the status of the whole and also stands for
// each decodable part.
struct Scan {
  Status container = Status::InvalidData;
  std::vector<Part> parts;
};

// True when the last chunk the part needs lies inside the bytes.
bool LastChunkPresent(const exr::Library* lib, exr_const_context_t ctx, const Part& p, size_t size) {
  exr_chunk_info_t info{};
  exr_result_t r;
  if (p.storage == EXR_STORAGE_TILED) {
    // Index of the last tile, counted from 0: width 1000 with 64-pixel tiles gives 999 / 64 = 15.
    const int tx = static_cast<int>((p.width - 1) / uint32_t(p.tile_w));
    const int ty = static_cast<int>((p.height - 1) / uint32_t(p.tile_h));
    r = lib->exr_read_tile_chunk_info(ctx, p.index, tx, ty, 0, 0, &info);
  } else {
    r = lib->exr_read_scanline_chunk_info(ctx, p.index, p.min_y + static_cast<int>(p.height) - 1, &info);
  }
  return r == EXR_ERR_SUCCESS && info.data_offset + info.packed_size <= size;
}

Scan ScanFile(const exr::Library* lib, const ByteBuffer& data, bool final) {
  Scan scan;
  exr::Context ctx(lib);
  if (!exr::StartRead(lib, data, &ctx)) {
    // A header that cannot be parsed may just be short, so it is refused only when no more data
    // will come.
    scan.container = final ? Status::InvalidData : Status::ReadingHeader;
    return scan;
  }
  int count = 0;
  if (lib->exr_get_count(ctx.get(), &count) != EXR_ERR_SUCCESS || count <= 0 ||
      static_cast<uint32_t>(count) > DefaultLimits().max_ifd_count) {
    return scan;
  }
  bool whole = true;
  for (int i = 0; i < count; ++i) {
    Part part;
    part.index = i;
    if (!ReadShape(lib, ctx.get(), data.size(), &part)) continue;
    if (part.allowed && !LastChunkPresent(lib, ctx.get(), part, data.size())) whole = false;
    scan.parts.push_back(std::move(part));
  }
  if (scan.parts.empty()) return scan;
  // One part cut short marks the whole file, so ImageStatus reports it for the complete parts too.
  scan.container = whole ? Status::Complete : final ? Status::UnexpectedEOF : Status::Incomplete;
  return scan;
}

// ---- Pixels ----

// Decoded floats of the whole part, components interleaved in `sources`
// order, alpha straight.
class FloatPlane {
 public:
  bool Allocate(const Part& p) {
    try {
      values_.assign(size_t{p.width} * p.height * p.sources.size(), 0.0f);
    } catch (const std::bad_alloc&) {
      return false;
    }
    return true;
  }
  float* data() { return values_.data(); }
  std::vector<float>& values() { return values_; }

 private:
  std::vector<float> values_;
};

// Holds the library's decoding state so that it can be reused from chunk to chunk. The destructor
// needs ctx, so the context must outlive this object; DecodePart declares the context first, which
// destroys it last.
struct DecodePipeline {
  const exr::Library* lib;
  exr_const_context_t ctx;
  exr_decode_pipeline_t pipeline{};
  bool started = false;
  ~DecodePipeline() {
    if (started) lib->exr_decoding_destroy(ctx, &pipeline);
  }
};

// Decodes one chunk into `plane` at its place.
bool DecodeChunk(DecodePipeline* d, const Part& p, const exr_chunk_info_t& info, uint32_t x0, uint32_t y0,
                 std::vector<float>* scratch, float* plane) {
  // Checks that the chunk fits the part at its place, since the copy at the end writes without
  // further checks. The sums are in 64 bits so they cannot wrap.
  if (info.width <= 0 || info.height <= 0 || x0 + uint64_t(info.width) > p.width ||
      y0 + uint64_t(info.height) > p.height) {
    return false;
  }
  const exr::Library* lib = d->lib;
  // The first chunk sets the pipeline up, later ones only point it at new data. started is set
  // right after success, so the destructor cleans up even when a later step fails.
  const exr_result_t r = d->started ? lib->exr_decoding_update(d->ctx, p.index, &info, &d->pipeline)
                                    : lib->exr_decoding_initialize(d->ctx, p.index, &info, &d->pipeline);
  if (r != EXR_ERR_SUCCESS) return false;
  const bool first = !d->started;
  d->started = true;
  // One plane per component: the library's interleaving fast paths assume
  // its own channel order.
  const size_t n = p.sources.size();
  const size_t plane_size = size_t(info.width) * size_t(info.height);
  scratch->assign(plane_size * n, 0.0f);
  for (int16_t c = 0; c < d->pipeline.channel_count; ++c) {
    exr_coding_channel_info_t& ch = d->pipeline.channels[c];
    const auto slot = std::find(p.sources.begin(), p.sources.end(), std::string_view(ch.channel_name ? ch.channel_name : ""));
    if (slot == p.sources.end()) {
      // A null target tells the library to leave this channel out; it is not shown.
      ch.decode_to_ptr = nullptr;
      continue;
    }
    // Each component gets its own block: in a 64 by 64 tile a block is 4096 floats, so the one at
    // slot 2 starts at float 8192.
    ch.decode_to_ptr = reinterpret_cast<uint8_t*>(scratch->data() + plane_size * size_t(slot - p.sources.begin()));
    ch.user_pixel_stride = static_cast<int32_t>(sizeof(float));
    ch.user_line_stride = static_cast<int32_t>(size_t(info.width) * sizeof(float));
    ch.user_data_type = EXR_PIXEL_FLOAT;
    ch.user_bytes_per_element = sizeof(float);
  }
  // The routines depend on the targets and types set above, so they are chosen after the loop;
  // later chunks have the same layout and reuse them.
  if (first && lib->exr_decoding_choose_default_routines(d->ctx, p.index, &d->pipeline) != EXR_ERR_SUCCESS) {
    return false;
  }
  if (lib->exr_decoding_run(d->ctx, p.index, &d->pipeline) != EXR_ERR_SUCCESS) return false;
  for (int32_t y = 0; y < info.height; ++y) {
    // Turns the separate blocks into interleaved pixels. With width 100, 4 components and a tile
    // at (64, 64), the first row lands at float (64 * 100 + 64) * 4 = 25856.
    float* dst = plane + ((size_t(y0) + size_t(y)) * p.width + x0) * n;
    for (int32_t x = 0; x < info.width; ++x) {
      for (size_t c = 0; c < n; ++c) *dst++ = (*scratch)[plane_size * c + size_t(y) * size_t(info.width) + size_t(x)];
    }
  }
  return true;
}

bool DecodePart(const exr::Library* lib, const ByteBuffer& data, const Part& p, FloatPlane* plane) {
  exr::Context ctx(lib);
  // Works on a context of its own, as the one from ScanFile is gone. The first chunk that fails
  // ends the decode with false, and CreateImage then returns no image.
  if (!exr::StartRead(lib, data, &ctx) || !plane->Allocate(p)) return false;
  DecodePipeline d{lib, ctx.get()};
  std::vector<float> scratch;
  exr_chunk_info_t info{};
  if (p.storage == EXR_STORAGE_TILED) {
    const uint32_t across = (p.width + uint32_t(p.tile_w) - 1) / uint32_t(p.tile_w);
    const uint32_t down = (p.height + uint32_t(p.tile_h) - 1) / uint32_t(p.tile_h);
    for (uint32_t ty = 0; ty < down; ++ty) {
      for (uint32_t tx = 0; tx < across; ++tx) {
        if (lib->exr_read_tile_chunk_info(ctx.get(), p.index, int(tx), int(ty), 0, 0, &info) != EXR_ERR_SUCCESS ||
            !DecodeChunk(&d, p, info, tx * uint32_t(p.tile_w), ty * uint32_t(p.tile_h), &scratch, plane->data())) {
          return false;
        }
      }
    }
    return true;
  }
  for (uint32_t y = 0; y < p.height; y += uint32_t(p.lines_per_chunk)) {
    if (lib->exr_read_scanline_chunk_info(ctx.get(), p.index, p.min_y + int(y), &info) != EXR_ERR_SUCCESS) {
      return false;
    }
    // The place comes from the chunk's own first line, not from y; a chunk that starts above the
    // window is refused.
    const int64_t top = int64_t{info.start_y} - p.min_y;
    if (top < 0 || !DecodeChunk(&d, p, info, 0, uint32_t(top), &scratch, plane->data())) return false;
  }
  return true;
}

// The file's colour is premultiplied by alpha; ours is not.
void Unpremultiply(const Part& p, std::vector<float>* values) {
  if (!p.alpha) return;
  const size_t n = p.sources.size();
  for (size_t i = 0; i + n <= values->size(); i += n) {
    // ChooseChannels puts alpha last. A colour of 0.25 at alpha 0.5 becomes 0.5; at alpha 0 or
    // below the colour is kept, which avoids dividing by zero.
    const float a = (*values)[i + n - 1];
    if (a <= 0.0f || a == 1.0f) continue;
    for (size_t c = 0; c + 1 < n; ++c) (*values)[i + c] /= a;
  }
}

CGImageRef CreateEightBitImage(const Part& p, const std::vector<float>& values) {
  const size_t n = p.sources.size();
  static constexpr PixelLayout kLayouts[] = {PixelLayout::Grey8, PixelLayout::GreyAlpha8, PixelLayout::RGB8,
                                             PixelLayout::RGBA8};
  PixelBuffer buffer;
  // n is 1 to 4 for an allowed part, and the table is in that order: grey, grey with alpha, RGB,
  // RGBA.
  if (!buffer.Allocate(p.width, p.height, kLayouts[n - 1])) return nullptr;
  uint8_t* out = buffer.data.data();
  for (size_t i = 0; i < values.size(); ++i) {
    // Alpha is coverage, not light, so it goes through Coverage8 and skips the sRGB curve.
    const bool is_alpha = p.alpha && i % n == n - 1;
    out[i] = is_alpha ? codecs::Coverage8(values[i]) : codecs::EncodeSRGB8(values[i]);
  }
  return CreateImageFromPixels(std::move(buffer), nullptr);
}

class ExrDecoder final : public Decoder {
 public:
  ExrDecoder(const exr::Library* lib, Bytes data, Scan scan) : lib_(lib), data_(std::move(data)), scan_(std::move(scan)) {}

  Status ContainerStatus() const noexcept override { return scan_.container; }
  Status ImageStatus(size_t index) const noexcept override {
    if (index >= scan_.parts.size() || !scan_.parts[index].allowed) return Status::InvalidData;
    return scan_.container;
  }
  // Counts parts that cannot be decoded too, so an index means the same part in the status,
  // property and image calls.
  size_t ImageCount() const noexcept override { return scan_.parts.size(); }
  void AddContainerProperties(CFMutableDictionaryRef) const noexcept override {}

  void AddImageProperties(size_t index, CFMutableDictionaryRef props) const noexcept override {
    if (index >= scan_.parts.size() || props == nullptr) return;
    const Part& p = scan_.parts[index];
    SetInt32(props, k::kCGImagePropertyPixelWidth, static_cast<int32_t>(p.width));
    SetInt32(props, k::kCGImagePropertyPixelHeight, static_cast<int32_t>(p.height));
    SetInt32(props, k::kCGImagePropertyDepth, p.depth);
    CFDictionarySetValue(props, k::kCGImagePropertyColorModel,
                         p.grey ? k::kCGImagePropertyColorModelGray : k::kCGImagePropertyColorModelRGB);
    if (p.alpha) SetBool(props, k::kCGImagePropertyHasAlpha, true);
    SetBool(props, k::kCGImagePropertyIsFloat, true);
    if (p.attributes) CFDictionarySetValue(props, k::kCGImagePropertyOpenEXRDictionary, p.attributes.get());
  }

  CGImageRef CreateImage(size_t index, const DecodeRequest& request) const noexcept override {
    if (index >= scan_.parts.size() || !scan_.parts[index].allowed) return nullptr;
    try {
      const Part& p = scan_.parts[index];
      FloatPlane plane;
      if (!DecodePart(lib_, *data_, p, &plane)) return nullptr;
      Unpremultiply(p, &plane.values());
      return request.allow_float ? codecs::CreateLinearFloatImage(p.width, p.height, p.sources.size(), p.grey,
                                                                  p.alpha, std::move(plane.values()))
                                 : CreateEightBitImage(p, plane.values());
    } catch (...) {
      return nullptr;
    }
  }

 private:
  const exr::Library* lib_;
  Bytes data_;
  Scan scan_;
};

bool Sniff(std::span<const uint8_t> head) noexcept {
  // The library is asked for only once the magic matches; without it the file is not claimed.
  return head.size() >= sizeof kMagic && std::memcmp(head.data(), kMagic, sizeof kMagic) == 0 &&
         exr::Load() != nullptr;
}

std::unique_ptr<Decoder> Open(Bytes data, bool final) noexcept {
  if (!data) return nullptr;
  const exr::Library* lib = exr::Load();
  if (!lib) return nullptr;
  try {
    // Reads through data before the next line moves it away. An unreadable file still yields a
    // decoder, with no images and its status in container.
    Scan scan = ScanFile(lib, *data, final);
    return std::make_unique<ExrDecoder>(lib, std::move(data), std::move(scan));
  } catch (...) {
    return nullptr;
  }
}

bool LibraryPresent() noexcept { return exr::Load() != nullptr; }

}  // namespace

const DecoderDescriptor kOpenEXRDecoder = {&kOpenEXRFormat, Sniff, sizeof kMagic, Open, LibraryPresent};

}  // namespace zekio
