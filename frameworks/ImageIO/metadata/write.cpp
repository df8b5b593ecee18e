// Writing: a destination image's property dictionaries into exiv2's Exif,
// IPTC and XMP blocks, and those into the encoded bytes.
#include "metadata/metadata.h"

#include "keys/keys_internal.h"
#include "metadata/exiv2_glue.h"
#include "metadata/tags.h"
#include "metadata/values.h"

#include <cmath>
#include <cstdio>
#include <string_view>

namespace zekio::meta {
namespace {

// What one JPEG segment can carry after its marker, length and signature.
constexpr size_t kMaxJpegExif = 65527;   // 65535 - 2 (length) - 6 ("Exif\0\0")
constexpr size_t kMaxJpegXmp = 65504;    // 65535 - 2 - 29 (XMP namespace signature)
constexpr size_t kMaxJpegIptc = 65500;   // 65535 - 2 - 14 ("Photoshop 3.0\0") - IRB header

struct Blocks {
  Exiv2::ExifData exif;
  Exiv2::IptcData iptc;
  Exiv2::XmpData xmp;
  Exiv2::ByteOrder byte_order = Exiv2::littleEndian;
};

bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

std::string Printf(const char* fmt, auto... args) {
  char text[128];
  std::snprintf(text, sizeof text, fmt, args...);
  return text;
}

// A rational close to `v`: denominators up to 1e6 keep 6 decimals exactly.
std::string RationalText(double v, bool is_signed) {
  if (!is_signed && v < 0) return {};
  double limit = is_signed ? 2147483647.0 : 4294967295.0;
  if (std::fabs(v) > limit) return {};
  if (v == std::floor(v)) return Printf("%lld/1", static_cast<long long>(v));
  long long den = 1;
  while (den < 1000000 && std::fabs(v * den) * 10 <= limit && std::fabs(v * den - std::round(v * den)) > 1e-9) {
    den *= 10;
  }
  return Printf("%lld/%lld", static_cast<long long>(std::llround(v * den)), den);
}

bool IsRational(Exiv2::TypeId t) { return t == Exiv2::unsignedRational || t == Exiv2::signedRational; }

// A number in the text exiv2 reads for a value of type `t`.
std::string NumberText(double v, Exiv2::TypeId t) {
  if (IsRational(t)) return RationalText(v, t == Exiv2::signedRational);
  if (t == Exiv2::tiffFloat || t == Exiv2::tiffDouble) return Printf("%.17g", v);
  // exiv2 would read a negative number into an unsigned tag as a huge one.
  bool is_unsigned = t == Exiv2::unsignedByte || t == Exiv2::unsignedShort || t == Exiv2::unsignedLong ||
                     t == Exiv2::undefined;
  if ((is_unsigned && v < 0) || std::fabs(v) > 4294967295.0) return {};
  return Printf("%lld", static_cast<long long>(std::llround(v)));
}

std::string Join(const std::vector<double>& numbers, Exiv2::TypeId t) {
  std::string text;
  for (double n : numbers) {
    std::string one = NumberText(n, t);
    if (one.empty()) return {};
    if (!text.empty()) text += ' ';
    text += one;
  }
  return text;
}

// Decimal degrees -> "deg/1 min/1 sec/1000000" (sign dropped: the Ref says it).
std::string DegreesText(double v) {
  auto micro = static_cast<unsigned long long>(std::llround(std::fabs(v) * 3600.0 * 1e6));
  unsigned long long deg = micro / 3600000000ULL;
  micro %= 3600000000ULL;
  unsigned long long min = micro / 60000000ULL;
  micro %= 60000000ULL;
  if (deg > 360) return {};
  return Printf("%llu/1 %llu/1 %llu/1000000", deg, min, micro);
}

// "HH:MM:SS" or "HH:MM:SS.ss" -> three rationals.
std::string ClockText(const std::string& s) {
  int h = 0, m = 0;
  double sec = 0;
  if (std::sscanf(s.c_str(), "%d:%d:%lf", &h, &m, &sec) != 3 || h < 0 || h > 23 || m < 0 || m > 59 || sec < 0 ||
      sec >= 61) {
    return {};
  }
  return Printf("%d/1 %d/1 %lld/100", h, m, static_cast<long long>(std::llround(sec * 100)));
}

// (2, 3) -> "0230", (2, 2, 1) -> "0221": the reverse of the reading rule.
std::string VersionText(const std::vector<double>& parts) {
  if (parts.size() < 2 || parts.size() > 4) return {};
  std::string digits;
  for (double p : parts) {
    if (p < 0 || p > 9 || p != std::floor(p)) return {};
    digits.push_back(static_cast<char>('0' + static_cast<int>(p)));
  }
  if (parts.size() < 4) digits.insert(digits.begin(), '0');
  while (digits.size() < 4) digits.push_back('0');
  std::string text;
  for (char c : digits) text += Printf("%s%d", text.empty() ? "" : " ", static_cast<int>(c));
  return text;
}

bool IsAscii(const std::string& s) {
  for (unsigned char c : s) {
    if (c >= 0x80) return false;
  }
  return true;
}

// The exiv2 text of `value` for an Exif tag of type `t`, or empty when the
// value is of the wrong kind.
std::string ExifText(const TagRow& row, CFTypeRef value, Exiv2::TypeId t) {
  switch (row.kind) {
    case Kind::Int:
    case Kind::Real: {
      std::optional<double> d = NumberOf(value);
      return d ? NumberText(*d, t) : std::string();
    }
    case Kind::Orientation: {
      std::optional<double> d = NumberOf(value);
      if (!d || *d < 1 || *d > 8 || *d != std::floor(*d)) return {};
      return NumberText(*d, t);
    }
    case Kind::Text: {
      std::optional<std::string> s = StringOf(value);
      return s ? *s : std::string();
    }
    case Kind::IntArray:
    case Kind::RealArray: {
      std::optional<std::vector<double>> n = NumbersOf(value);
      return n && !n->empty() ? Join(*n, t) : std::string();
    }
    case Kind::Version: {
      std::optional<std::vector<double>> n = NumbersOf(value);
      return n ? VersionText(*n) : std::string();
    }
    case Kind::Comment: {
      std::optional<std::string> s = StringOf(value);
      if (!s || s->empty()) return {};
      return (IsAscii(*s) ? "charset=Ascii " : "charset=Unicode ") + *s;
    }
    case Kind::Degrees: {
      std::optional<double> d = NumberOf(value);
      return d ? DegreesText(*d) : std::string();
    }
    case Kind::ClockTime: {
      std::optional<std::string> s = StringOf(value);
      return s ? ClockText(*s) : std::string();
    }
    default:
      return {};
  }
}

void EraseExif(Exiv2::ExifData& exif, const Exiv2::ExifKey& key) {
  for (auto it = exif.findKey(key); it != exif.end(); it = exif.findKey(key)) exif.erase(it);
}

void SetExif(Exiv2::ExifData& exif, const TagRow& row, CFTypeRef value) {
  Exiv2::ExifKey key(row.source);
  if (value == kCFNull) {
    EraseExif(exif, key);
    return;
  }
  Exiv2::TypeId type = key.defaultTypeId();
  if (row.kind == Kind::Comment) type = Exiv2::comment;
  std::string text = ExifText(row, value, type);
  if (text.empty()) return;  // the wrong kind of value: this entry is skipped
  std::unique_ptr<Exiv2::Value> v = NewValue(type);
  if (!v || v->read(text) != 0) return;
  EraseExif(exif, key);
  exif.add(key, v.get());
}

void SetIptc(Exiv2::IptcData& iptc, const TagRow& row, CFTypeRef value) {
  Exiv2::IptcKey key(row.source);
  std::optional<std::vector<std::string>> items;
  if (value != kCFNull) {
    items = StringsOf(value);
    if (!items) return;  // the wrong kind of value: the entry stays as it was
  }
  for (auto it = iptc.findKey(key); it != iptc.end(); it = iptc.findKey(key)) iptc.erase(it);
  if (!items) return;
  if (row.kind != Kind::TextList && items->size() > 1) items->resize(1);
  Exiv2::TypeId type = Exiv2::IptcDataSets::dataSetType(key.tag(), key.record());
  for (std::string item : *items) {
    if (row.kind == Kind::IptcTime && item.size() == 6) item += "+0000";
    std::unique_ptr<Exiv2::Value> v = NewValue(type);
    int failed = row.kind == Kind::IptcDate || row.kind == Kind::IptcTime
                     ? v->read(reinterpret_cast<const Exiv2::byte*>(item.data()), static_cast<long>(item.size()),
                               Exiv2::bigEndian)
                     : v->read(item);
    if (failed == 0) iptc.add(key, v.get());
  }
}

void SetXmp(Exiv2::XmpData& xmp, const TagRow& row, CFTypeRef value) {
  Exiv2::XmpKey key(row.source);
  std::optional<std::vector<std::string>> items;
  if (value != kCFNull) {
    items = StringsOf(value);
    if (!items || items->empty()) return;  // the wrong kind of value: the entry stays as it was
  }
  auto it = xmp.findKey(key);
  if (it != xmp.end()) xmp.erase(it);
  if (!items) return;
  // A struct's fields need the struct itself first.
  std::string_view source(row.source);
  size_t slash = source.find('/');
  if (slash != std::string_view::npos) {
    Exiv2::XmpKey parent{std::string(source.substr(0, slash))};
    if (xmp.findKey(parent) == xmp.end()) {
      Exiv2::XmpTextValue structure;
      structure.setXmpStruct();
      xmp.add(parent, &structure);
    }
  }
  Exiv2::TypeId type = Exiv2::XmpProperties::propertyType(key);
  std::unique_ptr<Exiv2::Value> v = NewValue(type);
  bool is_array = type == Exiv2::xmpBag || type == Exiv2::xmpSeq || type == Exiv2::xmpAlt;
  for (const std::string& item : *items) {
    v->read(item);
    if (!is_array) break;
  }
  xmp.add(key, v.get());
}

CFTypeRef Lookup(CFDictionaryRef dict, CFStringRef key) {
  if (dict == nullptr || key == nullptr) return nullptr;
  return CFDictionaryGetValue(dict, key);
}

CFDictionaryRef SubDictionary(CFDictionaryRef props, Dict dict) {
  if (dict == Dict::Top) return props;
  CFDictionaryRef parent = props;
  if (dict == Dict::IPTCContact) {
    CFTypeRef iptc = Lookup(props, DictKey(Dict::IPTC));
    if (iptc == nullptr || CFGetTypeID(iptc) != CFDictionaryGetTypeID()) return nullptr;
    parent = static_cast<CFDictionaryRef>(iptc);
  }
  CFTypeRef sub = Lookup(parent, DictKey(dict));
  if (sub == nullptr || CFGetTypeID(sub) != CFDictionaryGetTypeID()) return nullptr;
  return static_cast<CFDictionaryRef>(sub);
}

// Removes every Exif tag of one exiv2 group ("GPSInfo") when the whole
// dictionary is given as kCFNull.
void EraseExifGroup(Exiv2::ExifData& exif, const char* group) {
  for (auto it = exif.begin(); it != exif.end();) {
    it = it->groupName() == group ? exif.erase(it) : std::next(it);
  }
}

// IIM text has no fixed character set; this dataset declares UTF-8.
void DeclareUtf8IfNeeded(Exiv2::IptcData& iptc) {
  for (const Exiv2::Iptcdatum& datum : iptc) {
    if (!IsAscii(datum.toString())) {
      iptc["Iptc.Envelope.CharacterSet"] = std::string("\x1b%G");
      return;
    }
  }
}

void ApplyProperties(CFDictionaryRef props, Blocks* blocks) {
  if (props == nullptr) return;
  // A whole dictionary given as kCFNull removes all of its block.
  if (Lookup(props, DictKey(Dict::GPS)) == kCFNull) EraseExifGroup(blocks->exif, "GPSInfo");
  if (Lookup(props, DictKey(Dict::Exif)) == kCFNull) EraseExifGroup(blocks->exif, "Photo");
  if (Lookup(props, DictKey(Dict::IPTC)) == kCFNull) blocks->iptc.clear();

  for (const TagRow& row : AllTags()) {
    if (row.access != Access::RW) continue;
    CFTypeRef value = Lookup(SubDictionary(props, row.dict), KeyOf(row));
    if (value == nullptr) continue;
    try {
      if (StartsWith(row.source, "Exif.")) {
        SetExif(blocks->exif, row, value);
      } else if (StartsWith(row.source, "Iptc.")) {
        SetIptc(blocks->iptc, row, value);
      } else if (StartsWith(row.source, "Xmp.")) {
        SetXmp(blocks->xmp, row, value);
      }
    } catch (...) {
      // exiv2 refused this value; the others still go in.
    }
  }

  // The hemisphere letters follow the sign when the caller gave none.
  CFDictionaryRef gps = SubDictionary(props, Dict::GPS);
  struct RefRule { CFStringRef value_key, ref_key; const char* ref_tag; const char* positive; const char* negative; };
  const RefRule rules[] = {
      {k::kCGImagePropertyGPSLatitude, k::kCGImagePropertyGPSLatitudeRef, "Exif.GPSInfo.GPSLatitudeRef", "N", "S"},
      {k::kCGImagePropertyGPSLongitude, k::kCGImagePropertyGPSLongitudeRef, "Exif.GPSInfo.GPSLongitudeRef", "E", "W"},
      {k::kCGImagePropertyGPSDestLatitude, k::kCGImagePropertyGPSDestLatitudeRef, "Exif.GPSInfo.GPSDestLatitudeRef", "N", "S"},
      {k::kCGImagePropertyGPSDestLongitude, k::kCGImagePropertyGPSDestLongitudeRef, "Exif.GPSInfo.GPSDestLongitudeRef", "E", "W"},
  };
  for (const RefRule& rule : rules) {
    std::optional<double> v = NumberOf(Lookup(gps, rule.value_key));
    if (!v || Lookup(gps, rule.ref_key) != nullptr) continue;
    blocks->exif[rule.ref_tag] = std::string(*v < 0 ? rule.negative : rule.positive);
  }

  // DPI stands in for the resolution tags when nothing else gives them.
  std::optional<double> dpi_x = NumberOf(Lookup(props, k::kCGImagePropertyDPIWidth));
  std::optional<double> dpi_y = NumberOf(Lookup(props, k::kCGImagePropertyDPIHeight));
  if (dpi_x && dpi_y && *dpi_x > 0 && *dpi_y > 0 &&
      blocks->exif.findKey(Exiv2::ExifKey("Exif.Image.XResolution")) == blocks->exif.end() &&
      blocks->exif.findKey(Exiv2::ExifKey("Exif.Image.YResolution")) == blocks->exif.end()) {
    Exiv2::URationalValue x, y;
    x.read(RationalText(*dpi_x, false));
    y.read(RationalText(*dpi_y, false));
    blocks->exif["Exif.Image.XResolution"] = x;
    blocks->exif["Exif.Image.YResolution"] = y;
    blocks->exif["Exif.Image.ResolutionUnit"] = static_cast<uint16_t>(2);
  }

  // An orientation kept in XMP too must not contradict the Exif one.
  auto orientation = blocks->exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
  auto xmp_orientation = blocks->xmp.findKey(Exiv2::XmpKey("Xmp.tiff.Orientation"));
  if (orientation != blocks->exif.end() && xmp_orientation != blocks->xmp.end()) {
    xmp_orientation->setValue(std::to_string(orientation->toLong()));
  }
  DeclareUtf8IfNeeded(blocks->iptc);
}

// IFD0 tags that describe the original's pixels and layout; the new file's
// encoder wrote its own.
constexpr uint16_t kImageStructureTags[] = {
    0x00FE, 0x00FF, 0x0100, 0x0101, 0x0102, 0x0103, 0x0106, 0x0107, 0x010A, 0x0111, 0x0115,
    0x0116, 0x0117, 0x011C, 0x0122, 0x0123, 0x0124, 0x0125, 0x012D, 0x013D, 0x0140, 0x0142,
    0x0143, 0x0144, 0x0145, 0x014A, 0x0152, 0x0153, 0x015B, 0x0211, 0x0212, 0x02BC, 0x83BB,
    0x8649, 0x8773,
};

// DNGVersion to the last tag of the DNG specification's range.
constexpr uint16_t kFirstDngTag = 0xC612, kLastDngTag = 0xCDFF;

// Keeps the original's descriptive metadata only: no other pages or
// sub-images, no structure tags, no entries of a type TIFF does not define
// (some cameras write type 0, which would come back as a malformed
// directory that readers reject).
void KeepDescriptiveExif(Exiv2::ExifData& exif) {
  for (auto it = exif.begin(); it != exif.end();) {
    std::string group = it->groupName();
    bool other_image = group.rfind("SubImage", 0) == 0 || group.rfind("SubThumb", 0) == 0 ||
                       (group.rfind("Image", 0) == 0 && group != "Image");
    bool structure = false;
    if (group == "Image") {
      for (uint16_t tag : kImageStructureTags) structure = structure || it->tag() == tag;
      // A DNG's own tags describe its sensor data, not decoded pixels, and
      // would make the written TIFF read as a DNG.
      structure = structure || (it->tag() >= kFirstDngTag && it->tag() <= kLastDngTag);
    }
    bool bad_type = Exiv2::TypeInfo::typeName(it->typeId()) == nullptr;
    it = other_image || structure || bad_type ? exif.erase(it) : std::next(it);
  }
}

// False when the library cannot open the original at all.
bool LoadOriginal(std::span<const uint8_t> original, Blocks* blocks) {
  std::unique_ptr<Exiv2::Image> image = OpenImage(original);
  if (!image) return false;
  try {
    image->readMetadata();
  } catch (...) {
  }
  blocks->exif = image->exifData();
  KeepDescriptiveExif(blocks->exif);
  blocks->iptc = image->iptcData();
  blocks->xmp = image->xmpData();
  if (image->byteOrder() != Exiv2::invalidByteOrder) blocks->byte_order = image->byteOrder();
  return true;
}

bool Fail(std::string* error, std::string reason) {
  if (error != nullptr) *error = std::move(reason);
  return false;
}

// JPEG holds each block in one segment of at most 64 KiB. exiv2 would drop
// large tags (and the thumbnail) quietly to make Exif fit; we refuse instead.
bool FitsInJpeg(const Blocks& blocks, std::string* error) {
  if (!blocks.exif.empty()) {
    Exiv2::Blob blob;
    Exiv2::ExifParser::encode(blob, nullptr, 0, blocks.byte_order, blocks.exif);
    if (blob.size() > kMaxJpegExif) {
      return Fail(error, Printf("Exif data of %zu bytes does not fit in a JPEG segment (at most %zu)", blob.size(),
                                kMaxJpegExif));
    }
    Exiv2::ExifData written;
    Exiv2::ExifParser::decode(written, blob.data(), static_cast<uint32_t>(blob.size()));
    for (const Exiv2::Exifdatum& datum : blocks.exif) {
      if (datum.size() > 4096 && written.findKey(Exiv2::ExifKey(datum.key())) == written.end()) {
        return Fail(error, "Exif tag " + datum.key() + " does not fit in a JPEG segment");
      }
    }
    if (Exiv2::ExifThumbC(blocks.exif).copy().size_ > 0 && Exiv2::ExifThumbC(written).copy().size_ == 0) {
      return Fail(error, "the Exif thumbnail does not fit in a JPEG segment");
    }
  }
  if (!blocks.iptc.empty() && static_cast<size_t>(Exiv2::IptcParser::encode(blocks.iptc).size_) > kMaxJpegIptc) {
    return Fail(error, "IPTC data does not fit in a JPEG segment");
  }
  if (!blocks.xmp.empty()) {
    std::string packet;
    if (Exiv2::XmpParser::encode(packet, blocks.xmp, Exiv2::XmpParser::useCompactFormat) == 0 &&
        packet.size() > kMaxJpegXmp) {
      return Fail(error, "XMP data does not fit in a JPEG segment; extended XMP is not written");
    }
  }
  return true;
}

}  // namespace

bool WriteMetadata(std::vector<uint8_t>* file, const WriteRequest& request, std::string* error) noexcept {
  if (file == nullptr) return Fail(error, "no file to write metadata into");
  // Formats without a home for metadata keep what their encoder wrote.
  const FormatDescriptor* format = request.format;
  if (format == nullptr || format->metadata == MetadataHome::None) return true;
  InitializeOnce();
  try {
    Blocks blocks;
    const bool original_read = !request.original.empty() && LoadOriginal(request.original, &blocks);
    const bool use_merged = !request.original.empty() && !original_read && request.merged_props != nullptr;
    ApplyProperties(use_merged ? request.merged_props : request.props, &blocks);
    if (!format->stores_orientation) {
      // Its pixels are upright, and its readers would ignore an orientation.
      EraseExif(blocks.exif, Exiv2::ExifKey("Exif.Image.Orientation"));
    }
    if (!request.thumbnail_jpeg.empty()) {
      Exiv2::ExifThumb(blocks.exif).setJpegThumbnail(request.thumbnail_jpeg.data(),
                                                     static_cast<long>(request.thumbnail_jpeg.size()));
    } else {
      // The original's thumbnail shows the original's pixels, which the new
      // image need not have (cropped, rotated, edited): it does not move.
      Exiv2::ExifThumb(blocks.exif).erase();
    }
    if (blocks.exif.empty() && blocks.iptc.empty() && blocks.xmp.empty()) return true;

    std::unique_ptr<Exiv2::Image> image = OpenImage(*file);
    if (!image) return Fail(error, "the encoded image cannot carry metadata");
    image->readMetadata();
    // The pixel dimensions describe the new pixels, not the original's.
    if (image->pixelWidth() > 0 && image->pixelHeight() > 0 &&
        (blocks.exif.findKey(Exiv2::ExifKey("Exif.Photo.PixelXDimension")) != blocks.exif.end() ||
         blocks.exif.findKey(Exiv2::ExifKey("Exif.Photo.PixelYDimension")) != blocks.exif.end())) {
      blocks.exif["Exif.Photo.PixelXDimension"] = static_cast<uint32_t>(image->pixelWidth());
      blocks.exif["Exif.Photo.PixelYDimension"] = static_cast<uint32_t>(image->pixelHeight());
    }
    if (format->segmented_metadata && !FitsInJpeg(blocks, error)) return false;

    image->setExifData(blocks.exif);
    image->setIptcData(blocks.iptc);
    image->setXmpData(blocks.xmp);
    image->writeMetadata();
    std::vector<uint8_t> written = ReadBackImage(*image);
    if (written.empty()) return Fail(error, "writing the metadata produced no data");
    *file = std::move(written);
    return true;
  } catch (const Exiv2::AnyError& e) {
    return Fail(error, std::string("metadata could not be written: ") + e.what());
  } catch (const std::exception& e) {
    return Fail(error, std::string("metadata could not be written: ") + e.what());
  } catch (...) {
    return Fail(error, "metadata could not be written");
  }
}

bool BuildExifBlock(CFDictionaryRef props, std::vector<uint8_t>* block, std::string* error) noexcept {
  block->clear();
  InitializeOnce();
  try {
    Blocks blocks;
    ApplyProperties(props, &blocks);
    if (blocks.exif.empty()) return true;
    // The TIFF encoder, not the JPEG one: that would drop large tags to fit
    // a JPEG segment, and WebP and PNG chunks have no such limit.
    Exiv2::MemIo io;
    Exiv2::TiffParser::encode(io, nullptr, 0, Exiv2::littleEndian, blocks.exif, Exiv2::IptcData(), Exiv2::XmpData());
    block->resize(static_cast<size_t>(io.size()));
    io.seek(0, Exiv2::BasicIo::beg);
    const auto wanted = static_cast<long>(block->size());
    if (block->empty() || io.read(block->data(), wanted) != wanted) {
      block->clear();
      return Fail(error, "the Exif block could not be built");
    }
    return true;
  } catch (const std::exception& e) {
    block->clear();
    return Fail(error, std::string("the Exif block could not be built: ") + e.what());
  } catch (...) {
    block->clear();
    return Fail(error, "the Exif block could not be built");
  }
}

bool BuildXmpPacket(CFDictionaryRef props, std::string* packet, std::string* error) noexcept {
  packet->clear();
  InitializeOnce();
  try {
    Blocks blocks;
    ApplyProperties(props, &blocks);
    if (blocks.xmp.empty()) return true;
    if (Exiv2::XmpParser::encode(*packet, blocks.xmp, Exiv2::XmpParser::useCompactFormat) != 0) {
      packet->clear();
      return Fail(error, "the XMP packet could not be built");
    }
    return true;
  } catch (const std::exception& e) {
    packet->clear();
    return Fail(error, std::string("the XMP packet could not be built: ") + e.what());
  } catch (...) {
    packet->clear();
    return Fail(error, "the XMP packet could not be built");
  }
}

}  // namespace zekio::meta
