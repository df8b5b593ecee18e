/*
 * Turns an Apple maker note into a CFDictionary. Once the signature matches, a MakerIfd walks the
 * directory behind the 14-byte header and each value it can make is filed under its tag number in
 * decimal. The dictionary retains what it takes, so the local references may go at the end of each
 * step.
 */
#include "metadata/makernotes/maker_ifd.h"
#include "metadata/makernotes/parsers.h"

#include <ZEK/CFRef.h>

#include <cstring>
#include <string>

namespace zekio::meta::makers {
namespace {

constexpr char kSignature[] = "Apple iOS";  // and its NUL
constexpr size_t kSignatureBytes = sizeof kSignature;
constexpr size_t kIfdStart = 14;  // signature, version, "MM"

}  // namespace

bool IsAppleMakerNote(std::span<const uint8_t> note) noexcept {
  // The length test comes first, since the comparison and bytes 12 and 13 need it; the NUL is part
  // of the match.
  return note.size() >= kIfdStart && std::memcmp(note.data(), kSignature, kSignatureBytes) == 0 &&
         note[12] == 'M' && note[13] == 'M';
}

CFDictionaryRef CreateAppleDictionary(std::span<const uint8_t> note) noexcept {
  if (!IsAppleMakerNote(note)) return nullptr;
  try {
    auto dict = zek::CFRef<CFMutableDictionaryRef>::Adopt(
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
    if (!dict) return nullptr;
    const MakerIfd ifd(note, kIfdStart, 0, ByteOrder::Big);
    ifd.ForEach([&](const IfdEntry& entry) {
      auto value = zek::CFRef<CFTypeRef>::Adopt(ifd.CreateValue(entry));
      if (!value) return;
      const std::string number = std::to_string(entry.tag);
      auto key = zek::CFRef<CFStringRef>::Adopt(
          CFStringCreateWithCString(nullptr, number.c_str(), kCFStringEncodingASCII));
      if (key) CFDictionaryAddValue(dict.get(), key.get(), value.get());  // the first of a repeated tag wins
    });
    // An empty dictionary counts as no maker note.
    if (CFDictionaryGetCount(dict.get()) == 0) return nullptr;
    return dict.release();
  } catch (...) {
    return nullptr;
  }
}

}  // namespace zekio::meta::makers
