#include "metadata/exif_thumbnail.h"

#include "metadata/exif_walker.h"

namespace zekio::meta {
namespace {

constexpr uint16_t kCompression = 0x0103;
constexpr uint16_t kJpegOffset = 0x0201;
constexpr uint16_t kJpegLength = 0x0202;
constexpr uint32_t kJpegCompression = 6;

// IFD1's entries of the three tags. A tag given twice is left to the
// library, whose choice among them differs by tag.
class ThumbnailEntries final : public ExifVisitor {
 public:
  void Entry(const ExifEntry& entry) override {
    if (entry.ifd != ExifIfd::Thumbnail) return;
    std::optional<ExifEntry>* slot = entry.tag == kCompression ? &compression
                                     : entry.tag == kJpegOffset ? &offset
                                     : entry.tag == kJpegLength ? &length
                                                                : nullptr;
    if (slot == nullptr) return;
    if (*slot) duplicate = true;
    *slot = entry;
  }
  std::optional<ExifEntry> compression, offset, length;
  bool duplicate = false;
};

// Integer types only: the others convert by rules of their own.
bool Integral(const ExifEntry& e) {
  switch (e.type) {
    case 1: case 3: case 4: case 6: case 8: case 9: return !(e.count > 0 && e.data.empty());
    default: return false;
  }
}

// Value `i` of an integral entry, as a signed integer's bits.
uint32_t ValueAt(const ExifEntry& e, uint32_t i) {
  const uint8_t* p = e.data.data() + size_t{i} * ExifTypeSize(e.type);
  switch (e.type) {
    case 1: return *p;
    case 6: return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(*p)));
    case 3: return ExifU16(p, e.big_endian);
    case 8: return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(ExifU16(p, e.big_endian))));
    default: return ExifU32(p, e.big_endian);
  }
}

}  // namespace

std::optional<std::span<const uint8_t>> FindExifThumbnail(std::span<const uint8_t> tiff) noexcept {
  ThumbnailEntries found;
  if (!WalkExif(tiff, found)) return std::span<const uint8_t>();
  if (found.duplicate) return std::nullopt;
  const std::span<const uint8_t> none;
  // A compression entry decides: none without values, JPEG only for 6 (the
  // uncompressed kind is no JPEG). Without one, an offset means JPEG.
  if (found.compression) {
    if (!Integral(*found.compression)) return std::nullopt;
    if (found.compression->count == 0 || ValueAt(*found.compression, 0) != kJpegCompression) return none;
  }
  if (!found.offset) return none;
  if (!Integral(*found.offset) || (found.length && !Integral(*found.length))) return std::nullopt;
  const ExifEntry& at = *found.offset;
  if (!found.length || at.count == 0 || at.count != found.length->count) return none;
  const ExifEntry& size_entry = *found.length;
  // Unsigned 32-bit sums, as the library makes them.
  uint32_t size = 0;
  for (uint32_t i = 0; i < size_entry.count; ++i) size += ValueAt(size_entry, i);
  const uint32_t first = ValueAt(at, 0);
  // Strips must be contiguous.
  if (ValueAt(at, at.count - 1) + ValueAt(size_entry, size_entry.count - 1) - first != size) return none;
  const uint64_t block = tiff.size();
  if (first > block || size > block || first > block - size) return none;
  return tiff.subspan(first, size);
}

}  // namespace zekio::meta
