// Maker notes. Each maker lays its notes out its own way and exiv2 knows
// the layouts, so they are read through it: a full decode of the Exif
// block, worth its cost only for the makers whose notes feed a row of the
// tag table. A new maker dictionary adds its maker's Make prefixes here.
#ifndef ZEK_IMAGEIO_METADATA_MAKER_NOTES_H
#define ZEK_IMAGEIO_METADATA_MAKER_NOTES_H

#include "metadata/sink.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace zekio::meta {

// True when exiv2 reads the notes of a camera of this Make (IFD0's text)
// into a group that rows of the tag table read.
bool MakerNotesFeedRows(std::string_view make) noexcept;

// Adds the maker-note rows of an Exif block (a TIFF structure) to `sink`.
void AddMakerNoteRows(std::span<const uint8_t> tiff, PropertySink& sink) noexcept;

}  // namespace zekio::meta

#endif  // ZEK_IMAGEIO_METADATA_MAKER_NOTES_H
