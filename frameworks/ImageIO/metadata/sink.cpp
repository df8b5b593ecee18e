/*
 * Turns exiv2's decoded Exif, IPTC and XMP into Core Foundation values, driven by the tag table,
 * and hands them over as the dictionaries of an image's properties. The Exif, IPTC and XMP steps
 * find the data for the table's rows, convert it with CreateCFValue and pass it to Add, which
 * files it in the dictionary array the steps share. The first value filed under a key stays, so
 * the order of the calls decides which block has priority. MergeInto comes last: it nests the
 * contact details, leaves out CIFF unless it was asked for, and fills gaps in the target without
 * replacing entries.
 */
#include "metadata/sink.h"

#include "metadata/exif_rows.h"
#include "metadata/makernotes/parsers.h"
#include "metadata/values.h"

#include <string_view>

namespace zekio::meta {
namespace {

using zek::CFRef;

// IPTC repeats a dataset per value; a user does not need more than this.
constexpr size_t kMaxRepeats = 1024;

bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

CFRef<CFMutableDictionaryRef> NewDictionary() {
  return CFRef<CFMutableDictionaryRef>::Adopt(
      CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
}

// Adds the entries of `from` that `into` lacks.
void AddMissing(CFMutableDictionaryRef into, CFDictionaryRef from) {
  CFIndex count = CFDictionaryGetCount(from);
  std::vector<const void*> keys(static_cast<size_t>(count));
  std::vector<const void*> values(static_cast<size_t>(count));
  CFDictionaryGetKeysAndValues(from, keys.data(), values.data());
  // CFDictionaryAddValue does nothing when the key is present, so what `into` holds wins. A nested
  // dictionary counts as one value and is not merged deeper.
  for (CFIndex i = 0; i < count; ++i) CFDictionaryAddValue(into, keys[i], values[i]);
}

}  // namespace

void PropertySink::Add(const TagRow& row, CFTypeRef value) {
  // Null means the conversion gave nothing; returning before the dictionary is made keeps empty
  // dictionaries out of the result.
  if (value == nullptr) return;
  auto& dict = dicts_[static_cast<size_t>(row.dict)];
  if (!dict) dict = NewDictionary();
  CFDictionaryAddValue(dict.get(), KeyOf(row), value);
}

void PropertySink::AddExif(const Exiv2::ExifData& exif, bool makers_only) {
  if (exif.empty()) return;
  // The first datum of each row's key, as a search by key would find it.
  std::span<const TagRow> rows = AllTags();
  // Indexed by table row, so one pass over the block finds the data and the later loop can still
  // add in table order. When two rows share a key, the earlier row with a usable value gives it.
  std::vector<const Exiv2::Exifdatum*> first(rows.size(), nullptr);
  for (const Exiv2::Exifdatum& datum : exif) {
    auto group = static_cast<uint32_t>(datum.ifdId());
    if (makers_only && IsWalkedGroup(group)) continue;
    for (const ExifRow& r : ExifRowsFor(group, datum.tag())) {
      // A repeated tag keeps its first datum, even if that one later fails to convert.
      if (first[r.row] == nullptr) first[r.row] = &datum;
    }
  }
  for (size_t i = 0; i < rows.size(); ++i) {
    if (first[i] == nullptr) continue;
    try {
      Add(rows[i], CreateCFValue(first[i]->value(), rows[i].kind).get());
    } catch (...) {
      // One bad value costs only its own entry.
    }
  }
  if (makers_only) return;
  try {
    auto note = exif.findKey(Exiv2::ExifKey("Exif.Photo.MakerNote"));
    if (note == exif.end() || note->size() == 0) return;
    std::vector<uint8_t> bytes(note->size());
    note->copy(bytes.data(), Exiv2::invalidByteOrder);
    AddMakerNote(bytes);
  } catch (...) {
  }
}

void PropertySink::AddMakerNote(std::span<const uint8_t> note) {
  if (!makers::IsAppleMakerNote(note)) return;
  auto apple = CFRef<CFDictionaryRef>::Adopt(makers::CreateAppleDictionary(note));
  auto& dict = dicts_[static_cast<size_t>(Dict::MakerApple)];
  // A maker dictionary that is already there is kept whole; the two are not mixed.
  if (!apple || dict) return;
  dict = CFRef<CFMutableDictionaryRef>::Adopt(CFDictionaryCreateMutableCopy(nullptr, 0, apple.get()));
}

void PropertySink::AddIptc(const Exiv2::IptcData& iptc) {
  if (iptc.empty()) return;
  for (const TagRow& row : AllTags()) {
    if (!StartsWith(row.source, "Iptc.")) continue;
    try {
      if (row.kind != Kind::TextList) {
        auto it = iptc.findKey(Exiv2::IptcKey(row.source));
        if (it != iptc.end()) Add(row, CreateCFValue(it->value(), row.kind).get());
        continue;
      }
      auto array = CFRef<CFMutableArrayRef>::Adopt(CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks));
      size_t seen = 0;
      for (const Exiv2::Iptcdatum& datum : iptc) {
        // `seen` counts matching datasets, blank ones too: the first 1024 are read and the 1025th
        // and later ones are skipped.
        if (datum.key() != row.source || ++seen > kMaxRepeats) continue;
        if (auto s = CreateTrimmedString(ValueText(datum.value()))) CFArrayAppendValue(array.get(), s.get());
      }
      if (CFArrayGetCount(array.get()) > 0) Add(row, array.get());
    } catch (...) {
    }
  }
}

void PropertySink::AddXmp(const Exiv2::XmpData& xmp) {
  if (xmp.empty()) return;
  for (const TagRow& row : AllTags()) {
    if (!StartsWith(row.source, "Xmp.")) continue;
    try {
      auto it = xmp.findKey(Exiv2::XmpKey(row.source));
      if (it == xmp.end()) continue;
      Add(row, CreateCFValue(it->value(), row.kind).get());
    } catch (...) {
    }
  }
}

void PropertySink::MergeInto(CFMutableDictionaryRef props) const {
  if (props == nullptr) return;
  // The contact details nest inside {IPTC}.
  CFRef<CFMutableDictionaryRef> iptc = dicts_[static_cast<size_t>(Dict::IPTC)];
  const auto& contact = dicts_[static_cast<size_t>(Dict::IPTCContact)];
  if (contact) {
    if (!iptc) {
      iptc = NewDictionary();
    } else {
      // The nesting goes into a copy, because this method is const and must not put the contact
      // entry into the sink's own dictionary.
      iptc = CFRef<CFMutableDictionaryRef>::Adopt(CFDictionaryCreateMutableCopy(nullptr, 0, iptc.get()));
    }
    CFDictionaryAddValue(iptc.get(), DictKey(Dict::IPTCContact), contact.get());
  }
  for (size_t i = 0; i < dicts_.size(); ++i) {
    auto dict = static_cast<Dict>(i);
    if (dict == Dict::IPTCContact || (dict == Dict::CIFF && !keep_ciff_)) continue;
    const CFRef<CFMutableDictionaryRef>& ours = dict == Dict::IPTC ? iptc : dicts_[i];
    if (!ours) continue;
    // Top has no dictionary key, so its entries go straight into `props`.
    if (dict == Dict::Top) {
      AddMissing(props, ours.get());
      continue;
    }
    CFStringRef key = DictKey(dict);
    CFTypeRef existing = CFDictionaryGetValue(props, key);
    if (existing == nullptr) {
      CFDictionarySetValue(props, key, ours.get());
    } else if (CFGetTypeID(existing) == CFDictionaryGetTypeID()) {
      // The dictionary in `props` may be immutable, so a copy takes the additions and replaces it.
      // With {Model: A} there and {Model: B, Make: C} here, the result is {Model: A, Make: C}. A
      // value of another type under this key is left alone.
      auto merged = CFRef<CFMutableDictionaryRef>::Adopt(
          CFDictionaryCreateMutableCopy(nullptr, 0, static_cast<CFDictionaryRef>(existing)));
      AddMissing(merged.get(), ours.get());
      CFDictionarySetValue(props, key, merged.get());
    }
  }
}

}  // namespace zekio::meta
