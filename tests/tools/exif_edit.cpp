/*
 * Edits a picture's Exif in place with exiv2, turning any exception into a test failure and a
 * false result.
 */
#include "exif_edit.h"

#include <gtest/gtest.h>

#include <exiv2/exiv2.hpp>

namespace e2e {

bool EditExif(const std::string& path, const ExifEdits& edits) {
  try {
// exiv2 0.27 hands images out in its deprecated AutoPtr.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    auto image = Exiv2::ImageFactory::open(path);
#pragma GCC diagnostic pop
    image->readMetadata();
    Exiv2::ExifData& exif = image->exifData();
    // A key not yet present is added; the file itself changes only at writeMetadata.
    for (const auto& [key, value] : edits) exif[key] = value;
    image->writeMetadata();
    return true;
  } catch (const std::exception& e) {
    ADD_FAILURE() << "exiv2 cannot edit " << path << ": " << e.what();
    return false;
  }
}

}  // namespace e2e
