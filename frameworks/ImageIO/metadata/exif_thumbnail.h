// Finding the JPEG thumbnail of an Exif block (IFD1's JPEGInterchangeFormat
// and its length) in one walk, by the rules exiv2's thumbnail reader
// applies, without decoding every entry of the block.
#ifndef ZEK_IMAGEIO_METADATA_EXIF_THUMBNAIL_H
#define ZEK_IMAGEIO_METADATA_EXIF_THUMBNAIL_H

#include <cstdint>
#include <optional>
#include <span>

namespace zekio::meta {

// `tiff` starts at the block's TIFF header. The thumbnail's bytes (inside
// `tiff`; empty: there is none), or nullopt when an entry is of a form the
// walk does not judge (odd types, values outside the block, a tag given twice), for which the
// caller asks the library.
std::optional<std::span<const uint8_t>> FindExifThumbnail(std::span<const uint8_t> tiff) noexcept;

}  // namespace zekio::meta

#endif  // ZEK_IMAGEIO_METADATA_EXIF_THUMBNAIL_H
