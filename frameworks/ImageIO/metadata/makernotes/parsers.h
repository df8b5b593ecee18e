// Maker notes that the metadata library does not decode, parsed by us. Each
// parser takes the note's bytes as stored in the Exif MakerNote tag and
// returns its dictionary, so it serves whichever Exif reader found the tag.
#ifndef ZEK_IMAGEIO_METADATA_MAKERNOTES_PARSERS_H
#define ZEK_IMAGEIO_METADATA_MAKERNOTES_PARSERS_H

#include <CoreFoundation/CoreFoundation.h>

#include <cstdint>
#include <span>

namespace zekio::meta::makers {

// True when `note` starts as Apple's maker notes do.
bool IsAppleMakerNote(std::span<const uint8_t> note) noexcept;

// {MakerApple} of an Apple maker note: "Apple iOS\0", a 2-byte version,
// "MM", then a big-endian IFD whose value offsets count from the note's
// start. Keys are the tag numbers in decimal ("1", "14"); values as
// MakerIfd::CreateValue gives them. +1, or nullptr when the note is not
// Apple's or holds no readable entry.
CFDictionaryRef CreateAppleDictionary(std::span<const uint8_t> note) noexcept;

}  // namespace zekio::meta::makers

#endif  // ZEK_IMAGEIO_METADATA_MAKERNOTES_PARSERS_H
