#include "metadata/maker_notes.h"

#include "metadata/exiv2_glue.h"

namespace zekio::meta {
namespace {

// exiv2 picks a maker's parser by these prefixes of Make (case as
// written); Samsung bodies may carry Pentax-style notes.
constexpr std::string_view kMakes[] = {
    "Canon", "NIKON", "FUJI", "OLYMPUS", "OM Digital", "PENTAX", "RICOH", "SAMSUNG", "KONICA MINOLTA", "Minolta",
};

}  // namespace

bool MakerNotesFeedRows(std::string_view make) noexcept {
  for (std::string_view prefix : kMakes) {
    if (make.substr(0, prefix.size()) == prefix) return true;
  }
  return false;
}

void AddMakerNoteRows(std::span<const uint8_t> tiff, PropertySink& sink) noexcept {
  try {
    Exiv2::ExifData data;
    try {
      Exiv2::ExifParser::decode(data, tiff.data(), static_cast<uint32_t>(tiff.size()));
    } catch (...) {
      // What exiv2 decoded before it gave up stays.
    }
    sink.AddExif(data, /*makers_only=*/true);
  } catch (...) {
  }
}

}  // namespace zekio::meta
