/*
 * Finds an output type from a path's extension or from a name the user gives. Both lookups
 * lower-case their word and go through ByWord, which searches one constant table and copies the
 * matching row into an ImageType that owns its strings. Only TypeForName accepts a word outside
 * the table, and only if it has the shape of a type identifier.
 */
#include "image_types.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

namespace zekhost {

namespace {

// Words are kept in lower case here, since lookups lower-case only their input. Empty aliases fill
// unused slots.
constexpr KnownType kTypes[] = {
    {"jpeg", "public.jpeg", ".jpg", false, false, true, {"jpg", "jpe"}},
    {"png", "public.png", ".png", true, true, true, {"", ""}},
    {"gif", "com.compuserve.gif", ".gif", true, true, false, {"", ""}},
    {"tiff", "public.tiff", ".tif", true, false, true, {"tif", ""}},
    {"jp2", "public.jpeg-2000", ".jp2", false, false, true, {"j2k", "jpf"}},
    {"heic", "public.heic", ".heic", true, false, true, {"heif", "hif"}},
    {"heics", "public.heics", ".heics", true, false, true, {"heifs", ""}},
    {"ico", "com.microsoft.ico", ".ico", true, false, false, {"", ""}},
    {"bmp", "com.microsoft.bmp", ".bmp", false, false, false, {"", ""}},
    {"icns", "com.apple.icns", ".icns", true, false, false, {"", ""}},
    {"psd", "com.adobe.photoshop-image", ".psd", false, false, true, {"psb", ""}},
    {"tga", "com.truevision.tga-image", ".tga", false, false, false, {"", ""}},
    {"exr", "com.ilm.openexr-image", ".exr", false, false, false, {"", ""}},
    {"pbm", "public.pbm", ".pnm", false, false, false, {"pgm", "ppm", ""}},
    {"webp", "org.webmproject.webp", ".webp", true, true, true, {"", ""}},
    {"avif", "public.avif", ".avif", true, false, true, {"", ""}},
};

std::string Lower(std::string_view s) {
  std::string out(s);
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which
  // bytes above 127 can be as plain char.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

std::optional<ImageType> ByWord(const std::string& word) {
  // A path that ends in a dot arrives here as an empty word.
  if (word.empty()) return std::nullopt;
  for (const auto& row : kTypes) {
    bool match = word == row.short_name || word == row.uti;
    for (auto alias : row.aliases) match = match || (!alias.empty() && word == alias);
    if (match) {
      return ImageType{std::string(row.short_name), std::string(row.uti), std::string(row.extension), row.holds_many,
                       row.loop_count, row.metadata};
    }
  }
  return std::nullopt;
}

}  // namespace

std::span<const KnownType> KnownTypes() { return kTypes; }

std::optional<ImageType> TypeForPath(std::string_view path) {
  size_t slash = path.find_last_of('/');
  size_t dot = path.find_last_of('.');
  // A dot before the last slash belongs to a folder: "shots.v2/photo" has no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return std::nullopt;
  return ByWord(Lower(path.substr(dot + 1)));
}

std::optional<ImageType> TypeForName(std::string_view name) {
  // The table goes first, so a known identifier gets its real extension and abilities and not the
  // general ones below.
  if (auto known = ByWord(Lower(name))) return known;
  // Type identifiers are reverse-DNS: at least one dot, no spaces or slashes.
  if (name.find('.') == std::string_view::npos || name.find_first_of(" /") != std::string_view::npos) {
    return std::nullopt;
  }
  // Nothing is known of it: no claim that it drops anything.
  return ImageType{"", std::string(name), ".img", false, false, true};
}

}  // namespace zekhost
