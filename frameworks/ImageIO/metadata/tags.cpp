// The tag table and its lookup by exiv2 key.
#include "metadata/tags.h"

#include "keys/keys_internal.h"

#include <string>
#include <unordered_map>

namespace zekio::meta {
namespace {

// K and T each expand to two initializers, for `key` and `text`, so a row made with them has one
// set and the other null. KeyOf relies on that.
#define K(name) &::zekio::k::name, nullptr
#define T(text) nullptr, text
#define META_TAG(dict, source, key, kind, access) {Dict::dict, source, key, Kind::kind, Access::access},
// Row order matters: PropertySink adds values in this order, and the first row to fill a key keeps
// it.
constexpr TagRow kTags[] = {
#include "metadata/tags.def"
};
#undef META_TAG
#undef T
#undef K

using SourceIndex = std::unordered_map<std::string_view, std::vector<const TagRow*>>;

// Built once, read-only afterwards; the function-local static makes the
// first use thread-safe.
const SourceIndex& Index() {
  // One source can feed several rows, so each entry is a list in table order. The string_view keys
  // and the row pointers refer to static data and stay valid.
  static const SourceIndex index = [] {
    SourceIndex built;
    for (const TagRow& row : kTags) built[row.source].push_back(&row);
    return built;
  }();
  return index;
}

}  // namespace

std::span<const TagRow> AllTags() noexcept { return kTags; }

std::span<const TagRow* const> TagsForSource(std::string_view exiv2_key) noexcept {
  const SourceIndex& index = Index();
  auto it = index.find(exiv2_key);
  if (it == index.end()) return {};
  // The span points into the static index, whose lists no longer change, so a caller may keep it.
  return it->second;
}

CFStringRef KeyOf(const TagRow& row) noexcept {
  if (row.key != nullptr) return *row.key;
  return ZEKCFStringMakeConstantString(row.text);
}

// Top gives null because its entries lie at the image's own level, and kCount is a size, not a
// place. A caller must deal with Top before it uses the result as a key.
CFStringRef DictKey(Dict dict) noexcept {
  switch (dict) {
    case Dict::Top: return nullptr;
    case Dict::TIFF: return k::kCGImagePropertyTIFFDictionary;
    case Dict::Exif: return k::kCGImagePropertyExifDictionary;
    case Dict::ExifAux: return k::kCGImagePropertyExifAuxDictionary;
    case Dict::GPS: return k::kCGImagePropertyGPSDictionary;
    case Dict::IPTC: return k::kCGImagePropertyIPTCDictionary;
    case Dict::IPTCContact: return k::kCGImagePropertyIPTCCreatorContactInfo;
    case Dict::DNG: return k::kCGImagePropertyDNGDictionary;
    case Dict::CIFF: return k::kCGImagePropertyCIFFDictionary;
    case Dict::MakerCanon: return k::kCGImagePropertyMakerCanonDictionary;
    case Dict::MakerNikon: return k::kCGImagePropertyMakerNikonDictionary;
    case Dict::MakerFuji: return k::kCGImagePropertyMakerFujiDictionary;
    case Dict::MakerOlympus: return k::kCGImagePropertyMakerOlympusDictionary;
    case Dict::MakerPentax: return k::kCGImagePropertyMakerPentaxDictionary;
    case Dict::MakerMinolta: return k::kCGImagePropertyMakerMinoltaDictionary;
    case Dict::MakerApple: return k::kCGImagePropertyMakerAppleDictionary;
    case Dict::kCount: break;
  }
  return nullptr;
}

}  // namespace zekio::meta
