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

// `tiff` starts at the block's TIFF header; `page_ifd` as WalkExif takes it
// (a later page of a TIFF file: its maker notes are left out, as exiv2's
// decode of them would describe the first page).
void AddExifRows(std::span<const uint8_t> tiff, PropertySink& sink, uint64_t page_ifd = 0) noexcept;

}  // namespace zekio::meta

#endif  // ZEK_IMAGEIO_METADATA_EXIF_READER_H
