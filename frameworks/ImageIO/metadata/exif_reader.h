// Reading the tag table's Exif rows from an Exif block in one walk: each
// entry the file holds is looked up by number, the first one of a row
// wins, and values convert straight from the bytes. Maker notes go to
// maker_notes.h.
#ifndef ZEK_IMAGEIO_METADATA_EXIF_READER_H
#define ZEK_IMAGEIO_METADATA_EXIF_READER_H

#include "metadata/sink.h"

#include <cstdint>
#include <span>

namespace zekio::meta {

// `tiff` starts at the block's TIFF header.
void AddExifRows(std::span<const uint8_t> tiff, PropertySink& sink) noexcept;

}  // namespace zekio::meta

#endif  // ZEK_IMAGEIO_METADATA_EXIF_READER_H
