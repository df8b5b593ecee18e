/*
 * Builds output paths as text, without looking at the disk: either a folder plus the input's stem,
 * or a template filled in from the input's path and its index. Both ways name the input through
 * NamedPath, so standard input becomes "stdin" in each.
 */
#include "output_names.h"

#include <filesystem>

#include "cli.h"

namespace zekhost {

namespace fs = std::filesystem;

namespace {

// Standard input has no name of its own.
fs::path NamedPath(const InputPath& input) { return input.path == kStandardStream ? fs::path("stdin") : fs::path(input.path); }

}  // namespace

bool IsOutputTemplate(const std::string& out) { return out.find('%') != std::string::npos; }

std::string ExpandOutputTemplate(const std::string& pattern, const InputPath& input, size_t index) {
  const fs::path path = NamedPath(input);
  std::string out;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '%') {
      out += pattern[i];
      continue;
    }
    // A % at the very end gives '\0' and ends in the error below. Stepping `i` here uses up the
    // code, so "%%s" yields "%s".
    const char code = i + 1 < pattern.size() ? pattern[++i] : '\0';
    switch (code) {
      case 's': out += path.stem().string(); break;
      case 'e': {
        std::string ext = path.extension().string();
        out += ext.empty() ? ext : ext.substr(1);
        break;
      }
      case 'd': out += path.has_parent_path() ? path.parent_path().string() : "."; break;
      case 'i': out += std::to_string(index + 1); break;
      case '%': out += '%'; break;
      default:
        throw UsageError("-o " + pattern + ": %" + std::string(code ? 1 : 0, code) +
                         " names nothing (%s stem, %e extension, %d folder, %i index, %% a %)");
    }
  }
  return out;
}

std::string OutputTemplateFolder(const std::string& pattern) {
  const size_t percent = pattern.find('%');
  const size_t slash = pattern.rfind('/', percent);
  // "out/a/x_%s.jpg" gives "out/a", "out/%d/x" gives "out", and "/%s" keeps the root "/".
  return slash == std::string::npos ? "" : pattern.substr(0, slash == 0 ? 1 : slash);
}

std::string NameInFolder(const std::string& folder, const InputPath& input, const ImageType& type) {
  // The extension is appended as it is, so it must bring its own dot.
  return (fs::path(folder) / input.below / (NamedPath(input).stem().string() + type.extension)).string();
}

}  // namespace zekhost
