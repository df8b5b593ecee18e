// CFString: creation, access, encodings, comparison, search and mutation.
#include "string_object.h"

#include "encoding.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <climits>

using namespace zek::cf;

namespace zek::cf {
namespace {

// Null from Create is passed on, so callers up to the public creation functions can return null.
// The mutable flag is set only once the object exists.
ZEKCFString* Make(std::u16string chars, bool is_mutable) {
  ZEKCFString* str = Create<ZEKCFString>(kStringType, std::move(chars));
  if (str != nullptr && is_mutable) str->flags |= kMutable;
  return str;
}

const std::u16string& Units(CFStringRef str) { return str->chars; }

// The mutators ask this before they touch the text, so a call on an immutable string or another
// kind of object does nothing. The kind is tested first because the mutable test only matters for
// a string.
bool Writable(CFMutableStringRef str) { return IsKind(str, kStringType) && IsMutable(str); }

// Call this after any edit of chars. Zero is the cache's mark for a hash not yet computed, so
// StringHash can't return a value that belongs to the old text.
void Changed(CFMutableStringRef str) { str->hash_cache.store(0, std::memory_order_relaxed); }

// Clamps a range to the string, for callers that pass a range past its end.
bool ValidRange(CFStringRef str, CFRange range) {
  // Answers yes or no and leaves the range as it is: for 5 units, {5, 0} passes and {4, 2} fails
  // because 6 is past the end. Without the sign tests {-1, 3} would sum to 2 and pass.
  return range.location >= 0 && range.length >= 0 &&
         static_cast<size_t>(range.location + range.length) <= Units(str).size();
}

// Gives one unit for one unit, which keeps offsets stable. The direct search in
// CFStringFindWithOptions depends on this.
char16_t SimpleFold(char16_t u) {
  // Half of a surrogate pair is no character by itself, so it has no folding and goes through
  // unchanged.
  if (u >= 0xD800 && u <= 0xDFFF) return u;
  return static_cast<char16_t>(u_foldCase(u, U_FOLD_CASE_DEFAULT) & 0xFFFF);
}

// Returns the input unchanged for an unknown form or an ICU error, so callers get usable text and
// no sign of failure.
std::u16string Normalized(std::u16string_view units, CFStringNormalizationForm form) {
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2* normalizer = nullptr;
  switch (form) {
    case kCFStringNormalizationFormD: normalizer = unorm2_getNFDInstance(&status); break;
    case kCFStringNormalizationFormKD: normalizer = unorm2_getNFKDInstance(&status); break;
    case kCFStringNormalizationFormC: normalizer = unorm2_getNFCInstance(&status); break;
    case kCFStringNormalizationFormKC: normalizer = unorm2_getNFKCInstance(&status); break;
    default: return std::u16string(units);
  }
  if (U_FAILURE(status) || normalizer == nullptr) return std::u16string(units);
  // A first guess meant to make one pass enough: 10 units get room for 38. The added 8 also keeps
  // the buffer non-empty for empty input.
  std::u16string out(units.size() * 3 + 8, u'\0');
  int32_t length = unorm2_normalize(normalizer, units.data(), static_cast<int32_t>(units.size()),
                                    out.data(), static_cast<int32_t>(out.size()), &status);
  // On overflow ICU still reports the length it needs, so the second call gets a buffer of that
  // size. The status must be cleared first, since ICU functions return at once when handed a
  // failed status.
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    status = U_ZERO_ERROR;
    out.resize(static_cast<size_t>(length));
    length = unorm2_normalize(normalizer, units.data(), static_cast<int32_t>(units.size()),
                              out.data(), static_cast<int32_t>(out.size()), &status);
  }
  if (U_FAILURE(status)) return std::u16string(units);
  // The buffer was larger than the result, so cut off the unused zero units.
  out.resize(static_cast<size_t>(length));
  return out;
}

// The form the comparison options compare: case folded, decomposed, marks
// dropped, as the flags ask.
std::u16string ComparisonForm(std::u16string_view units, CFStringCompareFlags options) {
  // Both sides of a comparison must go through here with the same options, or their forms don't
  // match. The result can be longer or shorter than the input, so its offsets are not offsets into
  // the original text.
  std::u16string s(units);
  // Diacritic-insensitive comparison needs the decomposed form even when nonliteral comparison
  // wasn't asked for, because the step below can only drop marks that stand as separate units.
  // Width folding needs a compatibility form, which turns full-width U+FF21 into a plain A.
  if (options & (kCFCompareNonliteral | kCFCompareDiacriticInsensitive))
    s = Normalized(s, (options & kCFCompareWidthInsensitive) ? kCFStringNormalizationFormKD
                                                               : kCFStringNormalizationFormD);
  else if (options & kCFCompareWidthInsensitive)
    s = Normalized(s, kCFStringNormalizationFormKC);
  // With é as U+00E9, decomposition has produced e and U+0301, and dropping the mark leaves e.
  // Marks outside U+0300 to U+036F are kept.
  if (options & kCFCompareDiacriticInsensitive) {
    std::u16string kept;
    for (char16_t u : s)
      if (!(u >= 0x0300 && u <= 0x036F)) kept.push_back(u);
    s = std::move(kept);
  }
  // Folding comes last so that it sees the base letters that normalization has separated or
  // replaced.
  if (options & kCFCompareCaseInsensitive)
    for (auto& u : s) u = SimpleFold(u);
  return s;
}

// ASCII digits only; digits of other scripts compare as ordinary units.
bool IsDigit(char16_t u) { return u >= u'0' && u <= u'9'; }

// Orders by code unit value, not by the rules of a language: Z (0x5A) comes before a (0x61). The
// callers fold the text beforehand if the options ask for it.
CFComparisonResult CompareUnits(std::u16string_view a, std::u16string_view b, bool numerically) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (numerically && IsDigit(a[i]) && IsDigit(b[j])) {
      // Digit runs are compared as numbers only when both sides have a digit here. "file10"
      // against "file9" meets runs of 2 and 1 digits, so the first is greater, while unit by unit
      // 1 would sort before 9.
      size_t ie = i, je = j;
      while (ie < a.size() && IsDigit(a[ie])) ++ie;
      while (je < b.size() && IsDigit(b[je])) ++je;
      // The last digit of a run is never skipped, so "000" still counts as the one-digit number 0
      // and "007" equals "7".
      size_t is = i, js = j;  // skip leading zeros, then longer is larger
      while (is + 1 < ie && a[is] == u'0') ++is;
      while (js + 1 < je && b[js] == u'0') ++js;
      // Without leading zeros the longer run is the larger number. Comparing lengths and then
      // digits avoids converting to an integer, so runs of any length work without overflow.
      if (ie - is != je - js) return (ie - is) < (je - js) ? kCFCompareLessThan : kCFCompareGreaterThan;
      for (; is < ie; ++is, ++js)
        if (a[is] != b[js]) return a[is] < b[js] ? kCFCompareLessThan : kCFCompareGreaterThan;
      // Equal numbers may have used different numbers of digits, so each side moves to the end of
      // its own run.
      i = ie;
      j = je;
      continue;
    }
    if (a[i] != b[j]) return a[i] < b[j] ? kCFCompareLessThan : kCFCompareGreaterThan;
    ++i;
    ++j;
  }
  // One side has run out. If both have, they are equal; otherwise the shorter one sorts first, as
  // "ab" does before "abc".
  if (i == a.size() && j == b.size()) return kCFCompareEqualTo;
  return i == a.size() ? kCFCompareLessThan : kCFCompareGreaterThan;
}

// Finds `needle` in `hay` (both already folded as options say).
bool FindUnits(std::u16string_view hay, std::u16string_view needle, CFStringCompareFlags options,
               size_t* at) {
  // An empty needle is never found. The size test also protects the subtraction below, which would
  // wrap round for a needle longer than the text.
  if (needle.empty() || needle.size() > hay.size()) return false;
  bool backwards = options & kCFCompareBackwards;
  bool anchored = options & kCFCompareAnchored;
  size_t last = hay.size() - needle.size();
  // An anchored search looks at one position only: the start, or the last place where the needle
  // fits when searching backwards. For 5 units and a needle of 2 that place is 3.
  if (anchored) {
    size_t pos = backwards ? last : 0;
    if (hay.substr(pos, needle.size()) != needle) return false;
    *at = pos;
    return true;
  }
  // The output offset is written only on success, so callers must check the return value before
  // using it.
  size_t pos = backwards ? hay.rfind(needle) : hay.find(needle);
  if (pos == std::u16string_view::npos) return false;
  *at = pos;
  return true;
}

// True when ComparisonForm can change nothing but case. Only then do offsets in the folded text
// equal offsets in the original.
bool FoldsOnly(CFStringCompareFlags options) {
  return (options & (kCFCompareNonliteral | kCFCompareDiacriticInsensitive | kCFCompareWidthInsensitive)) == 0;
}

// ICU's white space property doesn't cover the zero width space U+200B, so it is added here.
bool IsWhitespace(char16_t u) { return u_isUWhiteSpace(u) || u == 0x200B; }

}  // namespace

// Mixes in each 16-bit unit whole, not byte by byte. Strings with the same units get the same
// hash, as StringEqual requires.
CFHashCode HashUnits(std::u16string_view units) {
  uint64_t h = 0xcbf29ce484222325ULL;  // FNV-1a over the code units
  for (char16_t u : units) {
    h ^= u;
    h *= 0x100000001b3ULL;
  }
  // Zero is reserved in hash_cache for "not computed", so a hash that comes out as 0 is reported
  // as 1.
  return h == 0 ? 1 : static_cast<CFHashCode>(h);
}

CFStringRef NewString(std::u16string chars) { return Make(std::move(chars), false); }
CFMutableStringRef NewMutableString(std::u16string chars) { return Make(std::move(chars), true); }
// The reference points into the object: it is good only while the string is alive, and it shows
// later edits of a mutable one.
const std::u16string& CharsOf(CFStringRef str) { return str->chars; }

CFStringRef CreateStringFromUTF8(std::string_view utf8) { return NewString(ToUTF16(utf8)); }
// An object of another kind gives empty text, so the number parsers below can use the result
// without a check of their own.
std::string UTF8Of(CFStringRef str) { return IsKind(str, kStringType) ? ToUTF8(str->chars) : std::string(); }

}  // namespace zek::cf

// ---- Class ----

namespace {
// Exact comparison of units without normalization: é as one unit and e followed by a combining
// mark are different strings. Mutability plays no part.
Boolean StringEqual(CFTypeRef a, CFTypeRef b) {
  return static_cast<CFStringRef>(a)->chars == static_cast<CFStringRef>(b)->chars;
}
CFHashCode StringHash(CFTypeRef cf) {
  auto str = static_cast<CFStringRef>(cf);
  // A mutable string is hashed afresh on each call and never fills the cache, since its text may
  // change between calls.
  if (IsMutable(str)) return HashUnits(str->chars);
  // Relaxed order is enough: the text of an immutable string is fixed, so two threads that both
  // find 0 compute and store the same value.
  CFHashCode h = str->hash_cache.load(std::memory_order_relaxed);
  if (h == 0) {
    h = HashUnits(str->chars);
    str->hash_cache.store(h, std::memory_order_relaxed);
  }
  return h;
}
CFStringRef StringDescription(CFTypeRef cf) {
  auto str = static_cast<CFStringRef>(cf);
  // The caller owns one reference either way. An immutable string can serve as its own
  // description, while a mutable one is copied so that later edits don't show through.
  return IsMutable(str) ? NewString(str->chars) : static_cast<CFStringRef>(CFRetain(str));
}
}  // namespace

const ClassDescriptor zek::cf::kStringClass = {"CFString", &Destroy<ZEKCFString>, &StringEqual, &StringHash,
                                               &StringDescription};

CFTypeID CFStringGetTypeID(void) { return kStringType; }

// ---- Creation ----

CFStringRef CFStringCreateWithBytes(CFAllocatorRef, const UInt8* bytes, CFIndex num_bytes, CFStringEncoding encoding,
                                    Boolean is_external_representation) {
  // Must come before the cast, which would turn -1 into a huge size.
  if (num_bytes < 0) return nullptr;
  auto chars = Decode(bytes, static_cast<size_t>(num_bytes), encoding, is_external_representation);
  return chars ? NewString(std::move(*chars)) : nullptr;
}

CFStringRef CFStringCreateWithBytesNoCopy(CFAllocatorRef alloc, const UInt8* bytes, CFIndex num_bytes,
                                          CFStringEncoding encoding, Boolean is_external_representation,
                                          CFAllocatorRef contents_deallocator) {
  // We always convert, so the bytes are not needed afterwards: hand them
  // back to their deallocator now, as the string would at its end.
  CFStringRef str = CFStringCreateWithBytes(alloc, bytes, num_bytes, encoding, is_external_representation);
  // Ownership of the bytes passes only on success. When null is returned they still belong to the
  // caller, who must free them.
  if (str != nullptr) CFAllocatorDeallocate(contents_deallocator, const_cast<UInt8*>(bytes));
  return str;
}

CFStringRef CFStringCreateWithCString(CFAllocatorRef alloc, const char* c_str, CFStringEncoding encoding) {
  if (c_str == nullptr) return nullptr;
  // A zero-terminated byte run, whatever the encoding: UTF-16 stops at the
  // first zero byte.
  return CFStringCreateWithBytes(alloc, reinterpret_cast<const UInt8*>(c_str),
                                 static_cast<CFIndex>(std::strlen(c_str)), encoding, false);
}

CFStringRef CFStringCreateWithCStringNoCopy(CFAllocatorRef alloc, const char* c_str, CFStringEncoding encoding,
                                            CFAllocatorRef contents_deallocator) {
  CFStringRef str = CFStringCreateWithCString(alloc, c_str, encoding);
  // After success the deallocator has been given c_str, so the caller must not read it again. On
  // failure it remains the caller's.
  if (str != nullptr) CFAllocatorDeallocate(contents_deallocator, const_cast<char*>(c_str));
  return str;
}

CFStringRef CFStringCreateWithPascalString(CFAllocatorRef alloc, ConstStr255Param p_str, CFStringEncoding encoding) {
  if (p_str == nullptr) return nullptr;
  // The first byte holds the length, 0 to 255, and the text follows it. No terminator is needed or
  // looked for.
  return CFStringCreateWithBytes(alloc, p_str + 1, p_str[0], encoding, false);
}

CFStringRef CFStringCreateWithCharacters(CFAllocatorRef, const UniChar* chars, CFIndex num_chars) {
  // Null is accepted together with a count of 0 and gives an empty string. A negative count is
  // refused before it can be cast to a size.
  if (num_chars < 0 || (num_chars > 0 && chars == nullptr)) return nullptr;
  return NewString(std::u16string(reinterpret_cast<const char16_t*>(chars), static_cast<size_t>(num_chars)));
}

CFStringRef CFStringCreateWithCharactersNoCopy(CFAllocatorRef alloc, const UniChar* chars, CFIndex num_chars,
                                               CFAllocatorRef contents_deallocator) {
  CFStringRef str = CFStringCreateWithCharacters(alloc, chars, num_chars);
  // The characters were copied above, so the buffer can go now. After a refusal it stays with the
  // caller.
  if (str != nullptr) CFAllocatorDeallocate(contents_deallocator, const_cast<UniChar*>(chars));
  return str;
}

CFStringRef CFStringCreateWithSubstring(CFAllocatorRef, CFStringRef str, CFRange range) {
  // Ranges count UTF-16 units, so a range may cut between the two halves of a surrogate pair. A
  // range past the end gives null, not a shorter string.
  if (!IsKind(str, kStringType) || !ValidRange(str, range)) return nullptr;
  return NewString(Units(str).substr(static_cast<size_t>(range.location), static_cast<size_t>(range.length)));
}

CFStringRef CFStringCreateCopy(CFAllocatorRef, CFStringRef str) {
  if (!IsKind(str, kStringType)) return nullptr;
  // Immutable text can be shared, so the copy is the same object with one more reference. A
  // mutable source needs a real copy, or its later edits would change the result.
  if (!IsMutable(str)) return static_cast<CFStringRef>(CFRetain(str));
  return NewString(Units(str));
}

// The capacity argument is ignored: the string starts empty and grows as needed.
CFMutableStringRef CFStringCreateMutable(CFAllocatorRef, CFIndex) { return NewMutableString({}); }

CFMutableStringRef CFStringCreateMutableCopy(CFAllocatorRef, CFIndex, CFStringRef str) {
  // Null counts as empty text and yields an empty mutable string, whereas an object of another
  // kind is refused.
  if (str != nullptr && !IsKind(str, kStringType)) return nullptr;
  return NewMutableString(str != nullptr ? Units(str) : std::u16string());
}

CFStringRef CFStringCreateFromExternalRepresentation(CFAllocatorRef alloc, CFDataRef data, CFStringEncoding encoding) {
  if (data == nullptr) return nullptr;
  // Passes true for external representation, unlike the C string and Pascal string creators, which
  // pass false.
  return CFStringCreateWithBytes(alloc, CFDataGetBytePtr(data), CFDataGetLength(data), encoding, true);
}

CFDataRef CFStringCreateExternalRepresentation(CFAllocatorRef alloc, CFStringRef str, CFStringEncoding encoding,
                                               UInt8 loss_byte) {
  if (!IsKind(str, kStringType)) return nullptr;
  std::string bytes;
  // There is no size limit here, so an incomplete result can't be for lack of room. The function
  // then returns null instead of partial data.
  EncodeResult r = Encode(Units(str), encoding, loss_byte, true, SIZE_MAX, bytes);
  if (!r.complete) return nullptr;
  return CFDataCreate(alloc, reinterpret_cast<const UInt8*>(bytes.data()), static_cast<CFIndex>(bytes.size()));
}

CFStringRef CFStringCreateWithFileSystemRepresentation(CFAllocatorRef alloc, const char* buffer) {
  return CFStringCreateWithCString(alloc, buffer, kCFStringEncodingUTF8);
}

// ---- Access ----

CFIndex CFStringGetLength(CFStringRef str) {
  // Counts UTF-16 units, not characters: one beyond U+FFFF, such as an emoji, counts as 2.
  return IsKind(str, kStringType) ? static_cast<CFIndex>(Units(str).size()) : 0;
}

UniChar CFStringGetCharacterAtIndex(CFStringRef str, CFIndex idx) {
  // Returns 0 for a bad index, the same value as a real U+0000 in the text, so check the length to
  // tell them apart.
  if (!IsKind(str, kStringType) || idx < 0 || static_cast<size_t>(idx) >= Units(str).size()) return 0;
  return Units(str)[static_cast<size_t>(idx)];
}

void CFStringGetCharacters(CFStringRef str, CFRange range, UniChar* buffer) {
  // Refused arguments leave the buffer untouched. On success it receives exactly range.length
  // units with no terminator, so the caller must provide that much room.
  if (!IsKind(str, kStringType) || buffer == nullptr || !ValidRange(str, range)) return;
  std::memcpy(buffer, Units(str).data() + range.location, static_cast<size_t>(range.length) * sizeof(UniChar));
}

Boolean CFStringGetCString(CFStringRef str, char* buffer, CFIndex buffer_size, CFStringEncoding encoding) {
  if (!IsKind(str, kStringType) || buffer == nullptr || buffer_size <= 0) return false;
  // The terminator's size depends on the encoding, and its room is set aside before encoding
  // starts. With a one-byte terminator a buffer of 6 leaves 5 bytes for text.
  size_t terminator = TerminatorSize(encoding);
  if (static_cast<size_t>(buffer_size) < terminator) return false;
  std::string bytes;
  EncodeResult r = Encode(Units(str), encoding, 0, false, static_cast<size_t>(buffer_size) - terminator, bytes);
  if (!r.complete) {
    // Text that didn't fit or convert leaves an empty C string, not a cut one. At least one byte
    // is there because buffer_size was checked; the earlier refusals don't write to the buffer.
    buffer[0] = '\0';
    return false;
  }
  std::memcpy(buffer, bytes.data(), bytes.size());
  std::memset(buffer + bytes.size(), 0, terminator);
  return true;
}

Boolean CFStringGetPascalString(CFStringRef str, StringPtr buffer, CFIndex buffer_size, CFStringEncoding encoding) {
  if (!IsKind(str, kStringType) || buffer == nullptr || buffer_size <= 0) return false;
  std::string bytes;
  // One byte goes to the length, and that byte can't count past 255: a buffer of 10 leaves 9 for
  // text, and one of 300 still only 255.
  size_t room = std::min<size_t>(255, static_cast<size_t>(buffer_size) - 1);
  EncodeResult r = Encode(Units(str), encoding, 0, false, room, bytes);
  // Unlike CFStringGetCString, a failure here leaves the buffer as it was.
  if (!r.complete) return false;
  buffer[0] = static_cast<unsigned char>(bytes.size());
  std::memcpy(buffer + 1, bytes.data(), bytes.size());
  return true;
}

// A shortcut that may return null for a perfectly good string, so callers need CFStringGetCString
// to fall back on. The pointer belongs to the string and must not be freed.
const char* CFStringGetCStringPtr(CFStringRef str, CFStringEncoding encoding) {
  if (!IsKind(str, kStringType) || str->c_ptr == nullptr) return nullptr;
  // Constant strings keep their ASCII text, which every ASCII-compatible
  // encoding reads the same way.
  switch (encoding) {
    case kCFStringEncodingASCII:
    case kCFStringEncodingUTF8:
    case kCFStringEncodingMacRoman:
    case kCFStringEncodingISOLatin1:
    case kCFStringEncodingWindowsLatin1:
      return str->c_ptr;
    default:
      return nullptr;
  }
}

const UniChar* CFStringGetCharactersPtr(CFStringRef str) {
  // An edit can move a mutable string's storage and leave the pointer dangling, so only immutable
  // strings hand theirs out. It lasts as long as the string does.
  if (!IsKind(str, kStringType) || IsMutable(str)) return nullptr;
  return reinterpret_cast<const UniChar*>(Units(str).data());
}

CFIndex CFStringGetBytes(CFStringRef str, CFRange range, CFStringEncoding encoding, UInt8 loss_byte,
                         Boolean is_external_representation, UInt8* buffer, CFIndex max_buf_len,
                         CFIndex* used_buf_len) {
  // Set first, so the early return below also reports 0 bytes.
  if (used_buf_len != nullptr) *used_buf_len = 0;
  if (!IsKind(str, kStringType) || !ValidRange(str, range)) return 0;
  std::u16string_view units(Units(str));
  units = units.substr(static_cast<size_t>(range.location), static_cast<size_t>(range.length));
  std::string bytes;
  // With no buffer the caller asks only how much room the bytes need.
  size_t limit = buffer != nullptr ? static_cast<size_t>(std::max<CFIndex>(max_buf_len, 0)) : SIZE_MAX;
  // The limit keeps the encoded bytes within the buffer, so the copy below can't run over. A
  // negative max_buf_len was raised to 0.
  EncodeResult r = Encode(units, encoding, loss_byte, is_external_representation, limit, bytes);
  if (buffer != nullptr) std::memcpy(buffer, bytes.data(), bytes.size());
  if (used_buf_len != nullptr) *used_buf_len = static_cast<CFIndex>(bytes.size());
  // Returns units converted, not bytes written; the bytes go to used_buf_len. A caller with a
  // small buffer can go on from range.location plus this value.
  return static_cast<CFIndex>(r.units_used);
}

// An upper bound worked out from the length alone, without room for a terminator.
CFIndex CFStringGetMaximumSizeForEncoding(CFIndex length, CFStringEncoding encoding) {
  if (length < 0) return kCFNotFound;
  switch (encoding) {
    // A single unit needs at most 3 bytes in UTF-8. A surrogate pair takes 4 bytes for its 2
    // units, which is below the 6 allowed.
    case kCFStringEncodingUTF8: return length * 3;
    case kCFStringEncodingUTF16:
    case kCFStringEncodingUTF16BE:
    case kCFStringEncodingUTF16LE: return length * 2;
    case kCFStringEncodingUTF32:
    case kCFStringEncodingUTF32BE:
    case kCFStringEncodingUTF32LE: return length * 4;
    case kCFStringEncodingASCII:
    case kCFStringEncodingMacRoman:
    case kCFStringEncodingISOLatin1:
    case kCFStringEncodingWindowsLatin1: return length;
    default: return length * 4;  // the widest of the multi-byte code pages
  }
}

Boolean CFStringGetFileSystemRepresentation(CFStringRef string, char* buffer, CFIndex max_buf_len) {
  return CFStringGetCString(string, buffer, max_buf_len, kCFStringEncodingUTF8);
}

CFIndex CFStringGetMaximumSizeOfFileSystemRepresentation(CFStringRef string) {
  // The extra byte is for the terminator that CFStringGetCString writes: 10 units give 10 * 3 + 1
  // = 31.
  return CFStringGetMaximumSizeForEncoding(CFStringGetLength(string), kCFStringEncodingUTF8) + 1;
}

SInt32 CFStringGetIntValue(CFStringRef str) {
  std::string text = UTF8Of(str);
  // Skips leading white space and stops at the first character that isn't part of the number:
  // "12abc" gives 12, and text without a number gives 0.
  long value = std::strtol(text.c_str(), nullptr, 10);
  // Values out of range stick to the nearest limit instead of wrapping: "3000000000" gives
  // 2147483647.
  return static_cast<SInt32>(std::clamp<long>(value, INT_MIN, INT_MAX));
}

double CFStringGetDoubleValue(CFStringRef str) {
  std::string text = UTF8Of(str);
  // Parses as strtod does, so the decimal point follows the C locale in force, and text without a
  // number gives 0.
  return std::strtod(text.c_str(), nullptr);
}

// ---- Encodings ----

CFStringEncoding CFStringGetSystemEncoding(void) { return kCFStringEncodingMacRoman; }

// Tries the candidates from narrow to wide and takes the first that holds the whole text. An empty
// string counts as ASCII.
CFStringEncoding CFStringGetSmallestEncoding(CFStringRef str) {
  if (!IsKind(str, kStringType)) return kCFStringEncodingASCII;
  const auto& units = Units(str);
  if (std::all_of(units.begin(), units.end(), [](char16_t u) { return u < 0x80; })) return kCFStringEncodingASCII;
  std::string bytes;
  if (Encode(units, kCFStringEncodingMacRoman, 0, false, SIZE_MAX, bytes).complete) return kCFStringEncodingMacRoman;
  return kCFStringEncodingUnicode;
}

CFStringEncoding CFStringGetFastestEncoding(CFStringRef) { return kCFStringEncodingUnicode; }

Boolean CFStringIsEncodingAvailable(CFStringEncoding encoding) { return IsEncodingAvailable(encoding); }

namespace {
struct EncodingName {
  CFStringEncoding encoding;
  const char* name;  // shown to people
  const char* iana;
};
// Searched from top to bottom in both directions, and the first match wins. An encoding without a
// row here has no name, whatever CFStringIsEncodingAvailable says about it.
constexpr EncodingName kEncodingNames[] = {
    {kCFStringEncodingMacRoman, "Western (Mac OS Roman)", "macintosh"},
    {kCFStringEncodingWindowsLatin1, "Western (Windows Latin 1)", "windows-1252"},
    {kCFStringEncodingISOLatin1, "Western (ISO Latin 1)", "iso-8859-1"},
    {kCFStringEncodingASCII, "Western (ASCII)", "us-ascii"},
    {kCFStringEncodingUTF8, "Unicode (UTF-8)", "utf-8"},
    {kCFStringEncodingUTF16, "Unicode (UTF-16)", "utf-16"},
    {kCFStringEncodingUTF16BE, "Unicode (UTF-16BE)", "utf-16be"},
    {kCFStringEncodingUTF16LE, "Unicode (UTF-16LE)", "utf-16le"},
    {kCFStringEncodingUTF32, "Unicode (UTF-32)", "utf-32"},
    {kCFStringEncodingUTF32BE, "Unicode (UTF-32BE)", "utf-32be"},
    {kCFStringEncodingUTF32LE, "Unicode (UTF-32LE)", "utf-32le"},
    {kCFStringEncodingShiftJIS, "Japanese (Shift JIS)", "shift_jis"},
    {kCFStringEncodingEUC_JP, "Japanese (EUC)", "euc-jp"},
    {kCFStringEncodingISO_2022_JP, "Japanese (ISO 2022-JP)", "iso-2022-jp"},
    {kCFStringEncodingBig5, "Traditional Chinese (Big 5)", "big5"},
    {kCFStringEncodingEUC_KR, "Korean (EUC)", "euc-kr"},
    {kCFStringEncodingGB_18030_2000, "Chinese (GB 18030)", "gb18030"},
    {kCFStringEncodingKOI8_R, "Cyrillic (KOI8-R)", "koi8-r"},
    {kCFStringEncodingWindowsLatin2, "Central European (Windows Latin 2)", "windows-1250"},
    {kCFStringEncodingWindowsCyrillic, "Cyrillic (Windows)", "windows-1251"},
    {kCFStringEncodingISOLatin2, "Central European (ISO Latin 2)", "iso-8859-2"},
    {kCFStringEncodingISOLatin9, "Western (ISO Latin 9)", "iso-8859-15"},
};
}  // namespace

CFStringRef CFStringGetNameOfEncoding(CFStringEncoding encoding) {
  // The name comes from the table of constant strings, so repeated calls return the same immortal
  // object and the caller has nothing to release.
  for (const auto& entry : kEncodingNames)
    if (entry.encoding == encoding) return ZEKCFStringMakeConstantString(entry.name);
  return nullptr;
}

CFStringRef CFStringConvertEncodingToIANACharSetName(CFStringEncoding encoding) {
  for (const auto& entry : kEncodingNames)
    if (entry.encoding == encoding) return ZEKCFStringMakeConstantString(entry.iana);
  return nullptr;
}

CFStringEncoding CFStringConvertIANACharSetNameToEncoding(CFStringRef name) {
  std::string wanted = UTF8Of(name);
  // Case is ignored, so "UTF-8" finds "utf-8". Only the spellings in the table are known; other
  // aliases give the invalid id.
  for (const auto& entry : kEncodingNames)
    if (strcasecmp(entry.iana, wanted.c_str()) == 0) return entry.encoding;
  return kCFStringEncodingInvalidId;
}

// ---- Comparison and search ----

CFComparisonResult CFStringCompareWithOptions(CFStringRef str1, CFStringRef str2, CFRange range_to_compare,
                                              CFStringCompareFlags options) {
  // There is no separate error result: a wrong kind of object or a bad range also reads as "less
  // than".
  if (!IsKind(str1, kStringType) || !IsKind(str2, kStringType) || !ValidRange(str1, range_to_compare))
    return kCFCompareLessThan;
  std::u16string_view a(Units(str1));
  a = a.substr(static_cast<size_t>(range_to_compare.location), static_cast<size_t>(range_to_compare.length));
  // The range limits str1 only; str2 takes part as a whole.
  std::u16string fa = ComparisonForm(a, options), fb = ComparisonForm(Units(str2), options);
  CFComparisonResult r = CompareUnits(fa, fb, options & kCFCompareNumerically);
  // Breaks ties that folding has made. "A" and "a" are equal without case, but the unfolded units
  // 0x41 and 0x61 then put "A" first.
  if (r == kCFCompareEqualTo && (options & kCFCompareForcedOrdering))
    r = CompareUnits(a, Units(str2), options & kCFCompareNumerically);
  return r;
}

CFComparisonResult CFStringCompare(CFStringRef str1, CFStringRef str2, CFStringCompareFlags options) {
  return CFStringCompareWithOptions(str1, str2, CFRangeMake(0, CFStringGetLength(str1)), options);
}

Boolean CFStringHasPrefix(CFStringRef str, CFStringRef prefix) {
  if (!IsKind(str, kStringType) || !IsKind(prefix, kStringType)) return false;
  const auto &s = Units(str), &p = Units(prefix);
  // An empty prefix gives false, in line with the search functions. The comparison is exact, with
  // no folding or normalization.
  return !p.empty() && s.size() >= p.size() && s.compare(0, p.size(), p) == 0;
}

Boolean CFStringHasSuffix(CFStringRef str, CFStringRef suffix) {
  if (!IsKind(str, kStringType) || !IsKind(suffix, kStringType)) return false;
  const auto &s = Units(str), &p = Units(suffix);
  // The size test must come before the subtraction, which would wrap round for a suffix longer
  // than the string.
  return !p.empty() && s.size() >= p.size() && s.compare(s.size() - p.size(), p.size(), p) == 0;
}

Boolean CFStringFindWithOptions(CFStringRef str, CFStringRef to_find, CFRange range_to_search,
                                CFStringCompareFlags options, CFRange* result) {
  if (!IsKind(str, kStringType) || !IsKind(to_find, kStringType) || !ValidRange(str, range_to_search)) return false;
  std::u16string_view hay(Units(str));
  hay = hay.substr(static_cast<size_t>(range_to_search.location), static_cast<size_t>(range_to_search.length));
  size_t at = 0;
  bool found = false;
  // Right for the direct search, where a match has the needle's length. The window search replaces
  // it with the length it actually matched.
  size_t length = Units(to_find).size();
  if (FoldsOnly(options)) {
    // Simple case folding keeps every unit in place, so offsets carry over.
    std::u16string fh = ComparisonForm(hay, options), fn = ComparisonForm(Units(to_find), options);
    found = FindUnits(fh, fn, options, &at);
  } else {
    // Otherwise compare candidate windows of the needle's length.
    std::u16string fn = ComparisonForm(Units(to_find), options);
    // Each window is folded anew, and there can be about n * n / 2 of them, so this path is far
    // slower than the direct one on long text.
    size_t n = hay.size();
    for (size_t k = 0; k <= n && !found; ++k) {
      // Backwards, the start runs from n down to 0. At n no window fits, so that first round does
      // nothing.
      size_t start = (options & kCFCompareBackwards) ? n - k : k;
      // Window lengths run from 1 upwards because a match needn't be as long as the needle: under
      // nonliteral comparison a one-unit é matches e plus U+0301, two units. The shortest matching
      // window wins.
      for (size_t len = 1; start + len <= n && !found; ++len) {
        if (ComparisonForm(hay.substr(start, len), options) == fn) found = true, at = start, length = len;
      }
      if (options & kCFCompareAnchored) break;
    }
  }
  // The offset found is relative to the searched range, so its location is added to make it an
  // offset into the string. Without a match, result is left alone.
  if (found && result != nullptr)
    *result = CFRangeMake(range_to_search.location + static_cast<CFIndex>(at), static_cast<CFIndex>(length));
  return found;
}

CFRange CFStringFind(CFStringRef str, CFStringRef to_find, CFStringCompareFlags options) {
  // CFStringFindWithOptions writes only on success, so this preset is what the caller sees when
  // nothing is found.
  CFRange result = CFRangeMake(kCFNotFound, 0);
  CFStringFindWithOptions(str, to_find, CFRangeMake(0, CFStringGetLength(str)), options, &result);
  return result;
}

CFArrayRef CFStringCreateArrayBySeparatingStrings(CFAllocatorRef, CFStringRef str, CFStringRef separator) {
  if (!IsKind(str, kStringType) || !IsKind(separator, kStringType)) return nullptr;
  CFMutableArrayRef array = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
  const auto &s = Units(str), &sep = Units(separator);
  size_t start = 0;
  while (true) {
    // An empty separator must not be searched for: it would match at start each time and the loop
    // would never end. It gives one piece with the whole text instead.
    size_t pos = sep.empty() ? std::u16string::npos : s.find(sep, start);
    // Neighbouring separators give empty pieces: "a,,b" split at "," becomes "a", "" and "b". A
    // separator at the end adds an empty last piece.
    CFStringRef piece = NewString(s.substr(start, pos == std::u16string::npos ? std::u16string::npos : pos - start));
    CFArrayAppendValue(array, piece);
    // The array retains what it is given through its callbacks, so the reference from NewString is
    // released here.
    CFRelease(piece);
    if (pos == std::u16string::npos) break;
    start = pos + sep.size();
  }
  // The caller receives an immutable copy, and the working array is released.
  CFArrayRef result = CFArrayCreateCopy(nullptr, array);
  CFRelease(array);
  return result;
}

CFStringRef CFStringCreateByCombiningStrings(CFAllocatorRef, CFArrayRef array, CFStringRef separator) {
  if (array == nullptr) return nullptr;
  std::u16string out;
  CFIndex count = CFArrayGetCount(array);
  for (CFIndex i = 0; i < count; ++i) {
    // Goes before every element but the first, so there is none at either end. Passing something
    // other than a string joins the pieces directly.
    if (i > 0 && IsKind(separator, kStringType)) out += Units(separator);
    auto piece = static_cast<CFStringRef>(CFArrayGetValueAtIndex(array, i));
    if (IsKind(piece, kStringType)) out += Units(piece);
  }
  return NewString(std::move(out));
}

// ---- Mutation ----

void CFStringAppend(CFMutableStringRef the_string, CFStringRef appended) {
  if (!Writable(the_string) || !IsKind(appended, kStringType)) return;
  std::u16string copy = Units(appended);  // appended may be the_string itself
  the_string->chars += copy;
  Changed(the_string);
}

void CFStringAppendCharacters(CFMutableStringRef the_string, const UniChar* chars, CFIndex num_chars) {
  if (!Writable(the_string) || chars == nullptr || num_chars <= 0) return;
  the_string->chars.append(reinterpret_cast<const char16_t*>(chars), static_cast<size_t>(num_chars));
  Changed(the_string);
}

void CFStringAppendCString(CFMutableStringRef the_string, const char* c_str, CFStringEncoding encoding) {
  if (!Writable(the_string) || c_str == nullptr) return;
  // Decoded in full before the string is touched, so bytes that can't be decoded leave it
  // unchanged.
  auto chars = Decode(reinterpret_cast<const uint8_t*>(c_str), std::strlen(c_str), encoding, false);
  if (!chars) return;
  the_string->chars += *chars;
  Changed(the_string);
}

void CFStringInsert(CFMutableStringRef str, CFIndex idx, CFStringRef inserted) {
  // An index equal to the length is allowed and appends.
  if (!Writable(str) || !IsKind(inserted, kStringType) || idx < 0 || static_cast<size_t>(idx) > Units(str).size())
    return;
  // Copied first because inserted may be str itself, whose text changes during the insertion.
  std::u16string copy = Units(inserted);
  str->chars.insert(static_cast<size_t>(idx), copy);
  Changed(str);
}

void CFStringDelete(CFMutableStringRef the_string, CFRange range) {
  if (!Writable(the_string) || !ValidRange(the_string, range)) return;
  the_string->chars.erase(static_cast<size_t>(range.location), static_cast<size_t>(range.length));
  Changed(the_string);
}

void CFStringReplace(CFMutableStringRef the_string, CFRange range, CFStringRef replacement) {
  if (!Writable(the_string) || !ValidRange(the_string, range) || !IsKind(replacement, kStringType)) return;
  // The replacement may be the_string itself, hence the copy. A range of length 0 makes this an
  // insertion, and an empty replacement a deletion.
  std::u16string copy = Units(replacement);
  the_string->chars.replace(static_cast<size_t>(range.location), static_cast<size_t>(range.length), copy);
  Changed(the_string);
}

void CFStringReplaceAll(CFMutableStringRef the_string, CFStringRef replacement) {
  if (!Writable(the_string) || !IsKind(replacement, kStringType)) return;
  std::u16string copy = Units(replacement);
  the_string->chars = std::move(copy);
  Changed(the_string);
}

CFIndex CFStringFindAndReplace(CFMutableStringRef the_string, CFStringRef string_to_find,
                               CFStringRef replacement_string, CFRange range_to_search,
                               CFStringCompareFlags compare_options) {
  if (!Writable(the_string) || !IsKind(string_to_find, kStringType) || !IsKind(replacement_string, kStringType))
    return 0;
  CFIndex count = 0;
  CFIndex replacement_length = CFStringGetLength(replacement_string);
  // Matches are replaced from front to back, since the window below only moves forward.
  CFStringCompareFlags forward = compare_options & ~static_cast<CFStringCompareFlags>(kCFCompareBackwards);
  CFRange search = range_to_search;
  CFRange found;
  // An invalid range makes the search fail at once, so the count stays 0.
  while (search.length > 0 && CFStringFindWithOptions(the_string, string_to_find, search, forward, &found)) {
    CFStringReplace(the_string, found, replacement_string);
    ++count;
    // The end of the window shifts by the change in length. With window {0, 10}, match {2, 3} and
    // a replacement of 5 units, end becomes 12 and the next window is {7, 5}.
    CFIndex end = search.location + search.length + (replacement_length - found.length);
    // Continuing behind the replacement keeps inserted text out of the search, so replacing "a"
    // with "aa" comes to an end.
    search.location = found.location + replacement_length;
    search.length = end - search.location;
    // An anchored search allows one replacement at most; going on would anchor again at the moved
    // start.
    if (compare_options & kCFCompareAnchored) break;
  }
  return count;
}

void CFStringTrimWhitespace(CFMutableStringRef the_string) {
  if (!Writable(the_string)) return;
  auto& s = the_string->chars;
  size_t begin = 0, end = s.size();
  while (begin < end && IsWhitespace(s[begin])) ++begin;
  while (end > begin && IsWhitespace(s[end - 1])) --end;
  // For text that is all white space begin has reached end, and the result is empty.
  s = s.substr(begin, end - begin);
  Changed(the_string);
}

namespace {
void MapCase(CFMutableStringRef the_string, bool upper) {
  if (!Writable(the_string)) return;
  auto& s = the_string->chars;
  // Changing case can lengthen text: ß becomes SS, and a few characters grow to three units. The
  // output therefore needs its own, larger buffer.
  std::u16string out(s.size() * 3 + 4, u'\0');
  UErrorCode status = U_ZERO_ERROR;
  auto map = upper ? u_strToUpper : u_strToLower;
  int32_t length = map(out.data(), static_cast<int32_t>(out.size()), s.data(), static_cast<int32_t>(s.size()), "",
                       &status);
  // The result was built aside, so an ICU error leaves the string and its cached hash as they
  // were.
  if (U_FAILURE(status)) return;
  out.resize(static_cast<size_t>(length));
  s = std::move(out);
  Changed(the_string);
}
}  // namespace

// The second argument is ignored here and in CFStringUppercase, so it has no influence on the
// mapping.
void CFStringLowercase(CFMutableStringRef the_string, const void*) { MapCase(the_string, false); }
void CFStringUppercase(CFMutableStringRef the_string, const void*) { MapCase(the_string, true); }

void CFStringNormalize(CFMutableStringRef the_string, CFStringNormalizationForm the_form) {
  if (!Writable(the_string)) return;
  // Normalized builds a new string before the assignment, so its view of the old text stays valid
  // while it reads.
  the_string->chars = Normalized(the_string->chars, the_form);
  Changed(the_string);
}

void CFShow(CFTypeRef obj) {
  // An explicit request of the caller to print; the library prints nothing
  // by itself.
  std::string text = DescriptionOf(obj);
  // The text is passed as an argument, not as the format, so percent signs in a description print
  // as they are.
  std::fprintf(stderr, "%s\n", text.c_str());
}
