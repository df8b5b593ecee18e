// The output types zekhost names by file extension or short name.
#ifndef ZEKHOST_IMAGE_TYPES_H
#define ZEKHOST_IMAGE_TYPES_H

#include <optional>
#include <string>
#include <string_view>

namespace zekhost {

struct ImageType {
  std::string short_name;  // "jpeg"; empty for a type identifier outside the table
  std::string uti;         // "public.jpeg"
  std::string extension;   // what zekhost gives files it names: ".jpg"
  bool holds_many = false; // several images in one file
};

// By file extension of `path`, case-insensitive (".JPG", ".tiff").
std::optional<ImageType> TypeForPath(std::string_view path);
// By short name ("jpeg", "jpg", "png", "tif", ...) or type identifier
// ("public.png"); a type identifier outside the table is accepted as given,
// with extension ".img" and one image per file.
std::optional<ImageType> TypeForName(std::string_view name);

}  // namespace zekhost

#endif
