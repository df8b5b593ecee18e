// Test fixtures: a file's Exif changed by exiv2 (a library independent of
// the metadata layer under test), keys and values as exiv2 reads them from
// text ("Exif.GPSInfo.GPSLatitudeRef", "S").
#ifndef ZEK_TESTS_TOOLS_EXIF_EDIT_H
#define ZEK_TESTS_TOOLS_EXIF_EDIT_H

#include <string>
#include <utility>
#include <vector>

namespace e2e {

using ExifEdits = std::vector<std::pair<std::string, std::string>>;

// Sets every key of `edits` in the file at `path`; false (and a test
// failure) where exiv2 refused.
bool EditExif(const std::string& path, const ExifEdits& edits);

}  // namespace e2e

#endif
