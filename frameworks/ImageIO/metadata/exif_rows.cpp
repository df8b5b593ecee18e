/*
 * Maps an exiv2 group and tag number to the rows of the tag table that read it. Index resolves the
 * Exif names once into a sorted vector that ExifRowsFor searches, and Groups translates the
 * walker's directories into exiv2's group numbers. Both tables are static, so the returned spans
 * stay valid after the call.
 */
#include "metadata/exif_rows.h"

#include "metadata/exiv2_glue.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

namespace zekio::meta {
namespace {

bool Before(const ExifRow& a, const ExifRow& b) {
  if (a.group != b.group) return a.group < b.group;
  if (a.tag != b.tag) return a.tag < b.tag;
  // The row number breaks ties, so rows sharing a tag stay in table order.
  return a.row < b.row;
}

// Built once from exiv2's own names; read-only afterwards.
const std::vector<ExifRow>& Index() {
  static const std::vector<ExifRow> index = [] {
    std::vector<ExifRow> built;
    std::span<const TagRow> rows = AllTags();
    for (size_t i = 0; i < rows.size(); ++i) {
      // Rows fed by other kinds of source are skipped, but `i` still counts them because it is the
      // position in AllTags().
      if (std::string_view(rows[i].source).substr(0, 5) != "Exif.") continue;
      try {
        Exiv2::ExifKey key(rows[i].source);
        built.push_back({static_cast<uint32_t>(key.ifdId()), key.tag(), key.defaultTypeId() == Exiv2::comment, i});
      } catch (...) {
        // The table test holds every source to a known key.
      }
    }
    std::sort(built.begin(), built.end(), Before);
    return built;
  }();
  return index;
}

// exiv2 keeps its IfdId values private; its keys of one tag per directory
// tell them.
struct WalkedGroups {
  std::array<uint32_t, 5> ids{};
  WalkedGroups() {
    // The order must match the values of ExifIfd, which ExifGroupOf uses as the index.
    const char* const keys[] = {"Exif.Image.Make", "Exif.Photo.ExposureTime", "Exif.GPSInfo.GPSVersionID",
                                "Exif.Iop.InteroperabilityIndex", "Exif.Thumbnail.Compression"};
    for (size_t i = 0; i < ids.size(); ++i) {
      try {
        ids[i] = static_cast<uint32_t>(Exiv2::ExifKey(keys[i]).ifdId());
      } catch (...) {
      }
    }
  }
};

const WalkedGroups& Groups() {
  static const WalkedGroups groups;
  return groups;
}

}  // namespace

std::span<const ExifRow> ExifRowsFor(uint32_t group, uint16_t tag) noexcept {
  const std::vector<ExifRow>& index = Index();
  // Row 0 sorts before or level with the real rows of this tag, so lower_bound lands on the first
  // of them. With no match, first equals last and the span is empty.
  ExifRow probe{group, tag, false, 0};
  auto first = std::lower_bound(index.begin(), index.end(), probe, Before);
  auto last = first;
  while (last != index.end() && last->group == group && last->tag == tag) ++last;
  return {first, last};
}

uint32_t ExifGroupOf(ExifIfd ifd) noexcept { return Groups().ids[static_cast<size_t>(ifd)]; }

bool IsWalkedGroup(uint32_t group) noexcept {
  const auto& ids = Groups().ids;
  return std::find(ids.begin(), ids.end(), group) != ids.end();
}

}  // namespace zekio::meta
