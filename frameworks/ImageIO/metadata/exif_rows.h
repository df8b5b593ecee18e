// The Exif rows of the tag table by number: exiv2 names a datum by group
// and tag name ("Exif.Photo.FNumber"); a reader walking the file has the
// directory and the tag number. Looking rows up this way costs a binary
// search per datum the file holds instead of a search per known tag.
#ifndef ZEK_IMAGEIO_METADATA_EXIF_ROWS_H
#define ZEK_IMAGEIO_METADATA_EXIF_ROWS_H

#include "metadata/exif_walker.h"
#include "metadata/tags.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace zekio::meta {

struct ExifRow {
  uint32_t group;    // exiv2's IfdId of the row's group
  uint16_t tag;
  bool comment;      // exiv2 reads an UNDEFINED value of this tag as a comment
  size_t row;        // index into AllTags()
};

// The rows of exiv2 group `group` (an IfdId) and tag `tag`, in table order.
std::span<const ExifRow> ExifRowsFor(uint32_t group, uint16_t tag) noexcept;

// exiv2's IfdId for the walker's directories.
uint32_t ExifGroupOf(ExifIfd ifd) noexcept;

// True when `group` is one of the walker's directories (not a maker's).
bool IsWalkedGroup(uint32_t group) noexcept;

}  // namespace zekio::meta

#endif  // ZEK_IMAGEIO_METADATA_EXIF_ROWS_H
