// exiv2 behind one include: its headers use std::auto_ptr, deprecated in
// C++20, so the warning is silenced here and only here. Image::AutoPtr is
// moved into a std::unique_ptr at once by OpenImage.
#ifndef ZEK_IMAGEIO_METADATA_EXIV2_GLUE_H
#define ZEK_IMAGEIO_METADATA_EXIV2_GLUE_H

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>
#pragma GCC diagnostic pop

#include <cstdint>
#include <memory>
#include <span>

namespace zekio::meta {

// exiv2's image over a private copy of `bytes` (a MemIo), or null when
// exiv2 knows no such format. May throw Exiv2::AnyError.
std::unique_ptr<Exiv2::Image> OpenImage(std::span<const uint8_t> bytes);

// A new empty value of exiv2 type `type`.
std::unique_ptr<Exiv2::Value> NewValue(Exiv2::TypeId type);

// The bytes of the image's MemIo after writeMetadata.
std::vector<uint8_t> ReadBackImage(Exiv2::Image& image);

}  // namespace zekio::meta

#endif  // ZEK_IMAGEIO_METADATA_EXIV2_GLUE_H
