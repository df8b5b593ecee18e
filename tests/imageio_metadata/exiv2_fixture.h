// JPEG files whose metadata exiv2 writes, for the reading tests: Exif (with
// maker notes exiv2 lays out for the Make), IPTC datasets, XMP properties.
#ifndef ZEK_TESTS_IMAGEIO_METADATA_EXIV2_FIXTURE_H
#define ZEK_TESTS_IMAGEIO_METADATA_EXIV2_FIXTURE_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zekio::meta::testing {

struct Exiv2Spec {
  // exiv2 keys and their values as exiv2 parses them from text ("Exif.Image.Make",
  // "NIKON"); a key given twice is a repeated dataset (IPTC).
  std::vector<std::pair<std::string, std::string>> exif, iptc, xmp;
};
// The XMP value that declares a structure, before its fields
// ("Xmp.iptc.CreatorContactInfo/Iptc4xmpCore:CiAdrCity").
inline constexpr const char* kXmpStruct = "<struct>";

// A small JPEG carrying `spec`; empty (and a test failure) where exiv2 refused.
std::vector<uint8_t> JpegWithMetadata(const Exiv2Spec& spec);

}  // namespace zekio::meta::testing

#endif  // ZEK_TESTS_IMAGEIO_METADATA_EXIV2_FIXTURE_H
