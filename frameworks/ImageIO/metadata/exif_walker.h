// A bounded walk over the TIFF structure of an Exif block: IFD0, the Exif,
// GPS and interoperability IFDs, and IFD1. It visits the directories in the
// order exiv2 does and applies the same limits (entry counts, offsets,
// directories seen before), so both readers see the same entries; nothing
// is allocated per entry.
#ifndef ZEK_IMAGEIO_METADATA_EXIF_WALKER_H
#define ZEK_IMAGEIO_METADATA_EXIF_WALKER_H

#include <cstdint>
#include <span>

namespace zekio::meta {

enum class ExifIfd : uint8_t { Image, Photo, GPS, Interop, Thumbnail };

struct ExifEntry {
  ExifIfd ifd;
  uint16_t tag;
  uint16_t type;   // the TIFF field type as stored
  uint32_t count;
  bool big_endian;
  // The value's bytes (count times the type's size); empty when they lie
  // outside the block, as a reader that drops such values sees them.
  std::span<const uint8_t> data;
};

class ExifVisitor {
 public:
  virtual void Entry(const ExifEntry& entry) = 0;

 protected:
  ~ExifVisitor() = default;
};

// The size in bytes of one element of TIFF type `type` (1 for types exiv2
// does not know, as it reads them).
uint32_t ExifTypeSize(uint16_t type) noexcept;

// Calls `visitor` for each entry of `tiff` (starting at its TIFF header),
// from IFD0 on to IFD1; or, given `page_ifd` (the offset of a later page's
// IFD in a TIFF file), from that IFD as the image's own, which leads to no
// IFD1 (what follows it is the next page). False when `tiff` has no valid
// TIFF header.
bool WalkExif(std::span<const uint8_t> tiff, ExifVisitor& visitor, uint64_t page_ifd = 0) noexcept;

// Reading numbers in the entry's byte order.
uint16_t ExifU16(const uint8_t* p, bool big_endian) noexcept;
uint32_t ExifU32(const uint8_t* p, bool big_endian) noexcept;

}  // namespace zekio::meta

#endif  // ZEK_IMAGEIO_METADATA_EXIF_WALKER_H
