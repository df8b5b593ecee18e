/*
 * Checks the TIFF header, then walks the directories depth first, handing each field it can read
 * to the visitor. A pointer field is followed at once, so the entries of the directory it names
 * arrive before the next field of the directory that holds it; IFD1 comes last. Directory and
 * Field call each other, and the list of offsets they share in Walk ends that recursion. The value
 * spans point into the caller's block and live no longer than it does.
 */
#include "metadata/exif_walker.h"

#include <array>

namespace zekio::meta {
namespace {

// exiv2 takes a directory of more entries than this for garbage.
constexpr uint16_t kMaxEntriesPerIfd = 256;
// exiv2 skips a value of this many elements or more.
constexpr uint32_t kMaxCount = 0x10000000;
constexpr uint16_t kExifPointer = 0x8769;
constexpr uint16_t kGpsPointer = 0x8825;
constexpr uint16_t kInteropPointer = 0xA005;

class Walk {
 public:
  Walk(std::span<const uint8_t> tiff, bool big_endian, bool to_ifd1, ExifVisitor& visitor)
      : tiff_(tiff), big_endian_(big_endian), to_ifd1_(to_ifd1), visitor_(visitor) {}

  void Directory(uint64_t offset, ExifIfd ifd) {
    if (SeenBefore(offset)) return;
    const uint64_t size = tiff_.size();
    if (offset + 2 > size) return;
    const uint16_t n = ExifU16(tiff_.data() + offset, big_endian_);
    if (n > kMaxEntriesPerIfd) return;
    uint64_t p = offset + 2;
    bool complete = true;
    for (uint16_t i = 0; i < n; ++i, p += 12) {
      // A directory cut short by the block's end still yields the entries that fit, but its next
      // pointer is not looked for.
      if (p + 12 > size) {
        complete = false;
        break;
      }
      Field(p, ifd);
    }
    // IFD0 alone leads on to IFD1; the other directories' next pointers lead
    // nowhere a reader of these tables looks.
    if (!complete || ifd != ExifIfd::Image || !to_ifd1_ || p + 4 > size) return;
    const uint32_t next = ExifU32(tiff_.data() + p, big_endian_);
    if (next != 0 && next <= size) Directory(next, ExifIfd::Thumbnail);
  }

 private:
  // The offset is recorded whatever the directory turns out to hold. If the Exif and GPS pointers
  // both say 200, only the first is read, under its own kind.
  bool SeenBefore(uint64_t offset) {
    for (size_t i = 0; i < seen_count_; ++i) {
      if (seen_[i] == offset) return true;
    }
    // Five kinds of directory, each reached once: more is a loop.
    if (seen_count_ == seen_.size()) return true;
    seen_[seen_count_++] = offset;
    return false;
  }

  void Field(uint64_t p, ExifIfd ifd) {
    const uint8_t* at = tiff_.data() + p;
    ExifEntry e{ifd, ExifU16(at, big_endian_), ExifU16(at + 2, big_endian_), ExifU32(at + 4, big_endian_),
                big_endian_, {}};
    if (e.count >= kMaxCount) return;
    // With count under 0x10000000 and at most 8 bytes an element, the product stays below 2^31.
    // Three RATIONALs make 24 bytes, so their value field holds an offset.
    const uint64_t bytes = static_cast<uint64_t>(ExifTypeSize(e.type)) * e.count;
    if (bytes <= 4) {
      e.data = std::span<const uint8_t>(at + 8, static_cast<size_t>(bytes));
    } else {
      const uint64_t offset = ExifU32(at + 8, big_endian_);
      // The order matters: offset is known to be below the size before it is subtracted, so the
      // difference cannot wrap. A value that fails keeps its empty span and is still visited.
      if (offset != 0 && offset < tiff_.size() && bytes <= tiff_.size() - offset) {
        e.data = tiff_.subspan(static_cast<size_t>(offset), static_cast<size_t>(bytes));
      }
    }
    visitor_.Entry(e);
    const bool pointer_type = e.type == 4 || e.type == 9 || e.type == 13;
    // A pointer with a count above 1 keeps its values elsewhere and may have an empty span, so the
    // size is checked before four bytes are read.
    if (!pointer_type || e.count < 1 || e.data.size() < 4) return;
    const uint32_t target = ExifU32(e.data.data(), big_endian_);
    if (target > tiff_.size()) return;
    if (ifd == ExifIfd::Image && e.tag == kExifPointer) {
      Directory(target, ExifIfd::Photo);
    } else if (ifd == ExifIfd::Image && e.tag == kGpsPointer) {
      Directory(target, ExifIfd::GPS);
    } else if (ifd == ExifIfd::Photo && e.tag == kInteropPointer) {
      Directory(target, ExifIfd::Interop);
    }
  }

  std::span<const uint8_t> tiff_;
  bool big_endian_;
  bool to_ifd1_;
  ExifVisitor& visitor_;
  std::array<uint64_t, 5> seen_{};
  size_t seen_count_ = 0;
};

}  // namespace

uint16_t ExifU16(const uint8_t* p, bool big_endian) noexcept {
  return big_endian ? static_cast<uint16_t>(p[0] << 8 | p[1]) : static_cast<uint16_t>(p[1] << 8 | p[0]);
}

uint32_t ExifU32(const uint8_t* p, bool big_endian) noexcept {
  if (big_endian) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
  }
  return static_cast<uint32_t>(p[3]) << 24 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[1]) << 8 | p[0];
}

uint32_t ExifTypeSize(uint16_t type) noexcept {
  switch (type) {
    case 3: case 8: return 2;
    case 4: case 9: case 11: case 13: return 4;
    case 5: case 10: case 12: case 16: case 17: case 18: return 8;
    default: return 1;  // BYTE, ASCII, SBYTE, UNDEFINED, and unknown types
  }
}

bool WalkExif(std::span<const uint8_t> tiff, ExifVisitor& visitor, uint64_t page_ifd) noexcept {
  if (tiff.size() < 8) return false;
  const uint8_t* h = tiff.data();
  bool big_endian;
  if (h[0] == 'I' && h[1] == 'I') {
    big_endian = false;
  } else if (h[0] == 'M' && h[1] == 'M') {
    big_endian = true;
  } else {
    return false;
  }
  if (ExifU16(h + 2, big_endian) != 42) return false;
  const uint64_t first = page_ifd != 0 ? page_ifd : ExifU32(h + 4, big_endian);
  // A header offset of 0 gets through, but "II" or "MM" then reads as 0x4949 or 0x4D4D entries,
  // over the limit: nothing is visited and the result is still true.
  if (first >= tiff.size()) return false;
  Walk(tiff, big_endian, page_ifd == 0, visitor).Directory(first, ExifIfd::Image);
  return true;
}

}  // namespace zekio::meta
