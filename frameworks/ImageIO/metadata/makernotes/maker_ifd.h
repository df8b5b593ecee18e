// A bounded reader of one maker-note IFD, independent of any metadata
// library: makers store their notes as a TIFF directory whose value offsets
// count from a base the maker chose (the note's start, or the enclosing
// TIFF header), in a byte order the maker chose.
#ifndef ZEK_IMAGEIO_METADATA_MAKERNOTES_MAKER_IFD_H
#define ZEK_IMAGEIO_METADATA_MAKERNOTES_MAKER_IFD_H

#include <CoreFoundation/CoreFoundation.h>

#include <cstddef>
#include <cstdint>
#include <span>

namespace zekio::meta::makers {

enum class ByteOrder { Little, Big };

struct IfdEntry {
  uint16_t tag = 0;
  uint16_t type = 0;   // TIFF field type, 1 to 13
  uint32_t count = 0;
  std::span<const uint8_t> value;  // the value's bytes, inside the buffer
};

class MakerIfd {
 public:
  // `bytes` holds the IFD and its values; `ifd` is where the directory
  // starts and `base` what value offsets count from, both within `bytes`.
  MakerIfd(std::span<const uint8_t> bytes, size_t ifd, size_t base, ByteOrder order) noexcept
      : bytes_(bytes), ifd_(ifd), base_(base), order_(order) {}

  // The entries whose values lie wholly within the buffer, in file order;
  // false when the directory itself does not fit or is implausibly long.
  template <class Visit>
  bool ForEach(Visit visit) const noexcept {
    const uint32_t count = U16(ifd_);
    if (ifd_ + 2 > bytes_.size() || count == 0 || count > kMaxEntries ||
        (bytes_.size() - ifd_ - 2) / 12 < count) {
      return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
      IfdEntry entry;
      if (Entry(ifd_ + 2 + size_t{i} * 12, &entry)) visit(entry);
    }
    return true;
  }

  uint32_t U16(size_t at) const noexcept;
  uint32_t U32(size_t at) const noexcept;
  ByteOrder order() const noexcept { return order_; }

  // An entry's value as ImageIO shows maker values (+1, or nullptr): one
  // integer or real as a CFNumber, several as a CFArray of them, ASCII as a
  // CFString, undefined bytes as CFData (a binary property list inside is
  // decoded).
  CFTypeRef CreateValue(const IfdEntry& entry) const noexcept;

  // A directory never has more; more is damage.
  static constexpr uint32_t kMaxEntries = 1024;

 private:
  bool Entry(size_t at, IfdEntry* out) const noexcept;

  std::span<const uint8_t> bytes_;
  size_t ifd_, base_;
  ByteOrder order_;
};

}  // namespace zekio::meta::makers

#endif  // ZEK_IMAGEIO_METADATA_MAKERNOTES_MAKER_IFD_H
