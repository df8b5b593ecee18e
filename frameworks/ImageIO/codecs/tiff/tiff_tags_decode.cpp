/*
 * Turns one TIFF directory into property dictionaries. AddPageTags first lists the tag numbers
 * found in the directory's raw bytes, then asks libtiff for the values of the table rows on that
 * list, and merges them into the caller's properties with the page's orientation repeated at top
 * level. The Exif directory is read after that, because loading it replaces the handle's current
 * directory. `file` must be the same bytes the handle reads, as libtiff's directory offset is used
 * to index it. A value that is missing or unusable is left out without an error.
 */
#include "codecs/tiff/tiff_tags_decode.h"

#include "codecs/shared/decode_support.h"
#include "keys/keys_internal.h"

#include <ZEK/CFRef.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>
#include <vector>

namespace zekio::tiff {
namespace {

using codecs::SetFloat64;
using codecs::SetInt32;
using zek::CFRef;

// Decides which C type AddTag passes to TIFFGetField. That call is variadic and writes through the
// pointer unchecked, so a row with the wrong kind would corrupt memory or give a meaningless
// value.
enum class Kind {
  Text,         // ASCII, trimmed
  Short,        // an unsigned 16-bit value
  Orientation,  // a short that must be 1 to 8
  Resolution,   // a baseline rational libtiff keeps as a float
};

struct TagRow {
  ttag_t tag;
  // A reference, so the key is read when the row is used and not while static objects are still
  // being initialised.
  const CFStringRef& key;
  Kind kind;
};

// The baseline tags ImageIO reports in {TIFF}.
const TagRow kTIFFTags[] = {
    {TIFFTAG_MAKE, k::kCGImagePropertyTIFFMake, Kind::Text},
    {TIFFTAG_MODEL, k::kCGImagePropertyTIFFModel, Kind::Text},
    {TIFFTAG_SOFTWARE, k::kCGImagePropertyTIFFSoftware, Kind::Text},
    {TIFFTAG_DATETIME, k::kCGImagePropertyTIFFDateTime, Kind::Text},
    {TIFFTAG_ARTIST, k::kCGImagePropertyTIFFArtist, Kind::Text},
    {TIFFTAG_COPYRIGHT, k::kCGImagePropertyTIFFCopyright, Kind::Text},
    {TIFFTAG_IMAGEDESCRIPTION, k::kCGImagePropertyTIFFImageDescription, Kind::Text},
    {TIFFTAG_DOCUMENTNAME, k::kCGImagePropertyTIFFDocumentName, Kind::Text},
    {TIFFTAG_HOSTCOMPUTER, k::kCGImagePropertyTIFFHostComputer, Kind::Text},
    {TIFFTAG_ORIENTATION, k::kCGImagePropertyTIFFOrientation, Kind::Orientation},
    {TIFFTAG_XRESOLUTION, k::kCGImagePropertyTIFFXResolution, Kind::Resolution},
    {TIFFTAG_YRESOLUTION, k::kCGImagePropertyTIFFYResolution, Kind::Resolution},
    {TIFFTAG_RESOLUTIONUNIT, k::kCGImagePropertyTIFFResolutionUnit, Kind::Short},
    {TIFFTAG_COMPRESSION, k::kCGImagePropertyTIFFCompression, Kind::Short},
    {TIFFTAG_PHOTOMETRIC, k::kCGImagePropertyTIFFPhotometricInterpretation, Kind::Short},
};

// Text as Exif readers show it: up to the first NUL, trailing blanks gone;
// UTF-8 where it is valid, Latin-1 otherwise (every byte string is).
CFRef<CFStringRef> CreateTrimmedText(const char* text) {
  // "Canon  " becomes "Canon", while leading blanks and tabs stay. Text made of blanks alone gives
  // an empty reference, and SetText then adds no key.
  std::string_view bytes(text);
  while (!bytes.empty() && bytes.back() == ' ') bytes.remove_suffix(1);
  if (bytes.empty()) return {};
  const auto* data = reinterpret_cast<const UInt8*>(bytes.data());
  const auto length = static_cast<CFIndex>(bytes.size());
  // Creation returns null for malformed UTF-8, which is the cue for the fallback: a lone byte 0xE9
  // at the end is not UTF-8 but is a letter in Latin-1.
  auto utf8 = CFRef<CFStringRef>::Adopt(CFStringCreateWithBytes(nullptr, data, length, kCFStringEncodingUTF8, false));
  if (utf8) return utf8;
  return CFRef<CFStringRef>::Adopt(CFStringCreateWithBytes(nullptr, data, length, kCFStringEncodingISOLatin1, false));
}

void SetText(CFMutableDictionaryRef dict, CFStringRef key, const char* text) {
  if (text == nullptr) return;
  if (CFRef<CFStringRef> value = CreateTrimmedText(text)) CFDictionarySetValue(dict, key, value.get());
}

// Builds the value from the most significant byte down, so little-endian input is walked
// backwards. Bytes 01 02 give 258 as big-endian and 513 as little-endian. The caller guarantees
// `width` readable bytes, at most 8.
uint64_t ReadUnsigned(const uint8_t* at, size_t width, bool big_endian) {
  uint64_t value = 0;
  for (size_t i = 0; i < width; ++i) value = (value << 8) | at[big_endian ? i : width - 1 - i];
  return value;
}

// The tag numbers the current directory holds, from its own entries:
// libtiff fills some fields (Compression) when the directory has none.
// Costs the entries that lie inside the bytes.
std::vector<uint16_t> StoredTags(TIFF* tif, std::span<const uint8_t> file) {
  const bool big = TIFFIsBigTIFF(tif) != 0;
  const bool big_endian = TIFFIsBigEndian(tif) != 0;
  // Classic TIFF has a 2-byte entry count and 12-byte entries; BigTIFF has 8 and 20.
  const size_t count_bytes = big ? 8 : 2, entry_bytes = big ? 20 : 12;
  const uint64_t offset = TIFFCurrentDirOffset(tif);
  std::vector<uint16_t> tags;
  // The offset is compared first, so the subtraction cannot wrap below zero.
  if (offset >= file.size() || file.size() - offset < count_bytes) return tags;
  const uint64_t count = ReadUnsigned(file.data() + offset, count_bytes, big_endian);
  // The stored count is limited to the whole entries that fit. In a classic file of 100 bytes with
  // the directory at 60, (100 - 60 - 2) / 12 allows 3, even if the count says 500. This also
  // bounds the reserve and the loop.
  const uint64_t present = std::min<uint64_t>(count, (file.size() - offset - count_bytes) / entry_bytes);
  tags.reserve(static_cast<size_t>(present));
  for (uint64_t i = 0; i < present; ++i) {
    const uint8_t* entry = file.data() + offset + count_bytes + i * entry_bytes;
    // Both formats start an entry with its 2-byte tag number.
    tags.push_back(static_cast<uint16_t>(ReadUnsigned(entry, 2, big_endian)));
  }
  // AddPageTags uses a binary search, and a file need not keep its entries in order.
  std::sort(tags.begin(), tags.end());
  return tags;
}

// Only what the directory stores: libtiff's defaults are not the file's.
void AddTag(TIFF* tif, const TagRow& row, CFMutableDictionaryRef dict) {
  switch (row.kind) {
    case Kind::Text: {
      char* text = nullptr;
      // The text belongs to libtiff and lasts only while this directory is loaded; SetText makes a
      // string of its own from it at once.
      if (TIFFGetField(tif, row.tag, &text)) SetText(dict, row.key, text);
      return;
    }
    case Kind::Short:
    case Kind::Orientation: {
      uint16_t value = 0;
      if (!TIFFGetField(tif, row.tag, &value)) return;
      // Dropping the value here also keeps it from becoming the top-level orientation, which is
      // copied from this dictionary.
      if (row.kind == Kind::Orientation && (value < 1 || value > 8)) return;
      SetInt32(dict, row.key, value);
      return;
    }
    case Kind::Resolution: {
      float value = 0;
      if (TIFFGetField(tif, row.tag, &value) && std::isfinite(value)) SetFloat64(dict, row.key, value);
      return;
    }
  }
}

// An Exif rational: libtiff hands custom rationals over as float or double,
// as the field's definition says.
bool GetExifRational(TIFF* tif, ttag_t tag, double* out) {
  const TIFFField* field = TIFFFieldWithTag(tif, tag);
  if (field == nullptr) return false;
  // The size tells which type libtiff will write; a double stored through a float's address would
  // overrun it.
  if (TIFFFieldSetGetSize(field) == 8) {
    double value = 0;
    if (!TIFFGetField(tif, tag, &value)) return false;
    *out = value;
  } else {
    float value = 0;
    if (!TIFFGetField(tif, tag, &value)) return false;
    *out = value;
  }
  // NaN and infinity are refused; `out` has been written by then, so the result decides whether it
  // counts.
  return std::isfinite(*out);
}

struct ExifRationalRow {
  ttag_t tag;
  const CFStringRef& key;
};

const ExifRationalRow kExifRationals[] = {
    {EXIFTAG_EXPOSURETIME, k::kCGImagePropertyExifExposureTime},
    {EXIFTAG_FNUMBER, k::kCGImagePropertyExifFNumber},
    {EXIFTAG_FOCALLENGTH, k::kCGImagePropertyExifFocalLength},
};

// ISO speeds are few; a longer list is not a real one.
constexpr uint16_t kMaxISOSpeeds = 16;

// Needs the page's own directory to be current, since the pointer to the Exif directory is one of
// its tags. Offset 0 is the file header and cannot be a directory.
void AddExif(TIFF* tif, CFMutableDictionaryRef props) {
  toff_t offset = 0;
  if (!TIFFGetField(tif, TIFFTAG_EXIFIFD, &offset) || offset == 0) return;
  // From here on TIFFGetField answers from the Exif directory, and the handle is not moved back.
  if (!TIFFReadEXIFDirectory(tif, offset)) return;
  auto exif = CFRef<CFMutableDictionaryRef>::Adopt(codecs::CreatePropertyDictionary());
  if (!exif) return;

  char* original = nullptr;
  if (TIFFGetField(tif, EXIFTAG_DATETIMEORIGINAL, &original)) {
    SetText(exif.get(), k::kCGImagePropertyExifDateTimeOriginal, original);
  }
  for (const ExifRationalRow& row : kExifRationals) {
    double value = 0;
    if (GetExifRational(tif, row.tag, &value)) SetFloat64(exif.get(), row.key, value);
  }
  uint16_t count = 0;
  uint16_t* speeds = nullptr;
  // The list stays in libtiff's memory, so its numbers are copied. One with more than 16 entries
  // is left out whole, not shortened.
  if (TIFFGetField(tif, EXIFTAG_ISOSPEEDRATINGS, &count, &speeds) && speeds != nullptr && count > 0 &&
      count <= kMaxISOSpeeds) {
    auto array = CFRef<CFMutableArrayRef>::Adopt(CFArrayCreateMutable(nullptr, count, &kCFTypeArrayCallBacks));
    if (array) {
      for (uint16_t i = 0; i < count; ++i) {
        const int32_t speed = speeds[i];
        auto number = CFRef<CFNumberRef>::Adopt(CFNumberCreate(nullptr, kCFNumberSInt32Type, &speed));
        if (number) CFArrayAppendValue(array.get(), number.get());
      }
      CFDictionarySetValue(exif.get(), k::kCGImagePropertyExifISOSpeedRatings, array.get());
    }
  }
  // No empty {Exif} is added when none of these tags was found.
  if (CFDictionaryGetCount(exif.get()) > 0) {
    codecs::MergeSubDictionary(props, k::kCGImagePropertyExifDictionary, exif.get());
  }
}

}  // namespace

void AddPageTags(TIFF* tif, std::span<const uint8_t> file, CFMutableDictionaryRef props) noexcept {
  if (tif == nullptr || props == nullptr) return;
  try {
    auto dict = CFRef<CFMutableDictionaryRef>::Adopt(codecs::CreatePropertyDictionary());
    if (!dict) return;
    const std::vector<uint16_t> stored = StoredTags(tif, file);
    for (const TagRow& row : kTIFFTags) {
      // The search comes before AddTag because TIFFGetField may also succeed for a field libtiff
      // filled in itself.
      if (std::binary_search(stored.begin(), stored.end(), static_cast<uint16_t>(row.tag))) AddTag(tif, row, dict.get());
    }

    // The page's own orientation, where it stores one.
    const void* orientation = CFDictionaryGetValue(dict.get(), k::kCGImagePropertyTIFFOrientation);
    if (orientation != nullptr) CFDictionarySetValue(props, k::kCGImagePropertyOrientation, orientation);

    if (CFDictionaryGetCount(dict.get()) > 0) {
      codecs::MergeSubDictionary(props, k::kCGImagePropertyTIFFDictionary, dict.get());
    }
    AddExif(tif, props);  // last: it moves the handle to the Exif directory
  } catch (...) {
  }
}

}  // namespace zekio::tiff
