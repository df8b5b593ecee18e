// The output types zekhost names by file extension or short name.
#ifndef ZEKHOST_IMAGE_TYPES_H
#define ZEKHOST_IMAGE_TYPES_H

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zekhost {

struct ImageType {
  std::string short_name;  // "jpeg"; empty for a type identifier outside the table
  std::string uti;         // "public.jpeg"
  std::string extension;   // what zekhost gives files it names: ".jpg"
  bool holds_many = false; // several images in one file
  bool loop_count = false; // an animation's repeat count
  bool metadata = false;   // Exif, GPS, IPTC and {TIFF} texts
};

// The types zekhost knows by name: what the platform's API cannot be asked
// (short names, extensions, whether a type holds many images, a loop count,
// camera metadata). Which types exist at all the plugin says (TypeIdentifiers).
struct KnownType {
  std::string_view short_name, uti, extension;
  bool holds_many, loop_count, metadata;
  std::array<std::string_view, 3> aliases;  // other extensions (without the dot)
};
std::span<const KnownType> KnownTypes();

// By file extension of `path`, case-insensitive (".JPG", ".tiff").
std::optional<ImageType> TypeForPath(std::string_view path);
// By short name ("jpeg", "jpg", "png", "tif", ...) or type identifier
// ("public.png"); a type identifier outside the table is accepted as given,
// with extension ".img" and one image per file.
std::optional<ImageType> TypeForName(std::string_view name);

}  // namespace zekhost

#endif
