/*
 * Walks an X3F file from its end to its property list and turns a handful of the pairs into {TIFF}
 * and {Exif} entries. PropSection follows the directory offset to the PROP section, ReadProperties
 * decodes that section into name and value strings, and AddX3FProperties matches the names and
 * merges the results into the caller's dictionary. Positions come from the file itself, so each
 * step checks them against the bytes present, and damage ends in fewer properties or none, not in
 * an error.
 */
#include "codecs/raw/x3f_properties.h"

#include "codecs/shared/decode_support.h"
#include "keys/keys_internal.h"

#include <ZEK/CFRef.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace zekio::raw {
namespace {

// Little-endian. Yields 0 for a field past the end, which callers then see as a zero count or
// offset. Subtracting from the size, not adding to `at`, keeps a huge offset from wrapping round
// the check.
uint32_t Le32(std::span<const uint8_t> b, size_t at) {
  if (at > b.size() || b.size() - at < 4) return 0;
  return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}

bool Tag(std::span<const uint8_t> b, size_t at, std::string_view tag) {
  return at <= b.size() && b.size() - at >= 4 && std::string_view(reinterpret_cast<const char*>(b.data() + at), 4) == tag;
}

// A section is far smaller than this; a count beyond it is damage.
constexpr uint32_t kMaxEntries = 4096;

// The PROP section's bytes, or empty.
std::span<const uint8_t> PropSection(std::span<const uint8_t> file) {
  if (file.size() < 8) return {};
  // The directory is found from the back: the file's last four bytes hold its offset.
  const size_t dir = Le32(file, file.size() - 4);
  if (!Tag(file, dir, "SECd")) return {};
  const uint32_t count = Le32(file, dir + 8);
  if (count > kMaxEntries) return {};
  for (uint32_t i = 0; i < count; ++i) {
    // After a 12-byte directory header come 12-byte entries of offset, length and type tag. For a
    // directory at 1000, entry 2 starts at 1036 and its tag is at 1044.
    const size_t entry = dir + 12 + size_t{i} * 12;
    if (!Tag(file, entry + 8, "PROP")) continue;
    const size_t offset = Le32(file, entry), length = Le32(file, entry + 4);
    // The first PROP entry decides: if it is damaged, the search ends here. Both bounds must hold
    // before subspan is called.
    if (offset > file.size() || length > file.size() - offset || !Tag(file, offset, "SECp")) return {};
    return file.subspan(offset, length);
  }
  return {};
}

struct Property {
  std::u16string name, value;
};

std::vector<Property> ReadProperties(std::span<const uint8_t> section) {
  std::vector<Property> out;
  const uint32_t count = Le32(section, 8);
  const uint32_t format = Le32(section, 12);
  if (count > kMaxEntries || format != 0) return out;  // 0: UTF-16
  // A 24-byte header, then 8 bytes per pair (name index, value index), then the text. With 10
  // pairs the text starts at byte 104, and since indexes count UTF-16 units, index 5 means byte
  // 114.
  const size_t chars_at = 24 + size_t{count} * 8;
  if (chars_at > section.size()) return out;
  const size_t chars = (section.size() - chars_at) / 2;
  // Copies up to the NUL or the end of the section, so an unterminated last string is still kept.
  // Units are built from single bytes because the text may start at an odd address.
  auto text_at = [&](size_t index) {
    std::u16string text;
    for (size_t i = index; i < chars; ++i) {
      const char16_t c = static_cast<char16_t>(section[chars_at + 2 * i] | section[chars_at + 2 * i + 1] << 8);
      if (c == 0) break;
      text.push_back(c);
    }
    return text;
  };
  for (uint32_t i = 0; i < count; ++i) {
    const size_t name = Le32(section, 24 + size_t{i} * 8), value = Le32(section, 28 + size_t{i} * 8);
    if (name >= chars || value >= chars) continue;
    out.push_back({text_at(name), text_at(value)});
  }
  return out;
}

// For comparing names and parsing numbers. The '?' makes sure a unit outside ASCII can neither
// match a known name nor pass as part of a number.
std::string Ascii(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return out;
}

void SetText(CFMutableDictionaryRef dict, CFStringRef key, const std::u16string& text) {
  auto value = zek::CFRef<CFStringRef>::Adopt(CFStringCreateWithCharacters(
      nullptr, reinterpret_cast<const UniChar*>(text.data()), static_cast<CFIndex>(text.size())));
  if (value) CFDictionarySetValue(dict, key, value.get());
}

// A finite number written in full, or false.
bool ParseNumber(const std::string& text, double* out) {
  char* end = nullptr;
  *out = std::strtod(text.c_str(), &end);
  return !text.empty() && end == text.c_str() + text.size();
}

}  // namespace

void AddX3FProperties(std::span<const uint8_t> file, CFMutableDictionaryRef props) noexcept {
  if (props == nullptr) return;
  try {
    const std::vector<Property> properties = ReadProperties(PropSection(file));
    if (properties.empty()) return;
    auto tiff = zek::CFRef<CFMutableDictionaryRef>::Adopt(codecs::CreatePropertyDictionary());
    auto exif = zek::CFRef<CFMutableDictionaryRef>::Adopt(codecs::CreatePropertyDictionary());
    if (!tiff || !exif) return;
    for (const Property& p : properties) {
      const std::string name = Ascii(p.name), value = Ascii(p.value);
      double number = 0;
      if (name == "CAMMANUF") {
        // The UTF-16 value is passed on, not its ASCII copy, so accented letters survive.
        SetText(tiff.get(), k::kCGImagePropertyTIFFMake, p.value);
      } else if (name == "CAMMODEL") {
        SetText(tiff.get(), k::kCGImagePropertyTIFFModel, p.value);
      } else if (name == "FIRMVERS") {
        SetText(tiff.get(), k::kCGImagePropertyTIFFSoftware, p.value);
      } else if (name == "SHUTTER" && ParseNumber(value, &number)) {
        codecs::SetFloat64(exif.get(), k::kCGImagePropertyExifExposureTime, number);
      } else if (name == "APERTURE" && ParseNumber(value, &number)) {
        codecs::SetFloat64(exif.get(), k::kCGImagePropertyExifFNumber, number);
      } else if (name == "FLENGTH" && ParseNumber(value, &number)) {
        codecs::SetFloat64(exif.get(), k::kCGImagePropertyExifFocalLength, number);
      } else if (name == "FLEQ35MM" && ParseNumber(value, &number) && number >= 0 && number < 1e6) {
        // The range test comes before the cast because converting a double that int32_t cannot
        // hold is undefined; NaN fails it too. Fractions are cut off: 41.7 gives 41.
        codecs::SetInt32(exif.get(), k::kCGImagePropertyExifFocalLenIn35mmFilm, static_cast<int32_t>(number));
      } else if (name == "ISO" && ParseNumber(value, &number) && number >= 0 && number < 1e9) {
        const int32_t iso = static_cast<int32_t>(number);
        auto n = zek::CFRef<CFNumberRef>::Adopt(CFNumberCreate(nullptr, kCFNumberSInt32Type, &iso));
        const void* one = n.get();
        auto array = zek::CFRef<CFArrayRef>::Adopt(CFArrayCreate(nullptr, &one, 1, &kCFTypeArrayCallBacks));
        if (array) CFDictionarySetValue(exif.get(), k::kCGImagePropertyExifISOSpeedRatings, array.get());
      } else if (name == "TIME" && ParseNumber(value, &number) && number >= 0 && number < 1e11) {
        // Seconds since 1970 on the camera's clock, which knows no zone.
        const std::time_t seconds = static_cast<std::time_t>(number);
        std::tm parts{};
        char text[32];
        // gmtime_r applies no zone offset, so the camera's clock reading is kept as it is: 86400
        // gives "1970:01:02 00:00:00".
        if (gmtime_r(&seconds, &parts) != nullptr && std::strftime(text, sizeof text, "%Y:%m:%d %H:%M:%S", &parts) > 0) {
          codecs::SetString(exif.get(), k::kCGImagePropertyExifDateTimeOriginal, text);
        }
      }
    }
    // Tested first so that a file with no known names adds no empty sub-dictionary.
    if (CFDictionaryGetCount(tiff.get()) > 0) codecs::MergeSubDictionary(props, k::kCGImagePropertyTIFFDictionary, tiff.get());
    if (CFDictionaryGetCount(exif.get()) > 0) codecs::MergeSubDictionary(props, k::kCGImagePropertyExifDictionary, exif.get());
  } catch (...) {
  }
}

}  // namespace zekio::raw
