// CFCharacterSet: predefined sets answer through ICU character properties;
// built sets keep sorted ranges of code points.
#include "cf_internal.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <vector>

using namespace zek::cf;

// Represents a set of code points as an optional predefined category, two lists of ranges and an
// invert flag. The create functions get an object from NewSet and fill it through Mark or
// CopyInto; the mutating calls check Writable first, then use Mark or flip the flag. Membership
// queries end in Contains, which combines these fields afresh on each call, so no cached result
// has to be kept in step. Mark keeps the two range lists disjoint, which is what lets a later
// addition or removal override an earlier one.
struct ZEKCFCharacterSet : Object {
  ZEKCFCharacterSet() = default;
  constexpr explicit ZEKCFCharacterSet(CFCharacterSetPredefinedSet p) : Object(kCharacterSetType, 0), predefined(p) {}

  using Ranges = std::vector<std::pair<UTF32Char, UTF32Char>>;  // inclusive

  // Members: (predefined base, or added) and not removed; then inverted.
  bool Contains(UTF32Char c) const {
    // Removal outranks both other sources, so single code points can be taken out of a category
    // that ICU answers for. Inversion comes last and flips the combined answer, which means the
    // range lists describe the set before inversion.
    bool in = ((predefined != 0 && PredefinedContains(c)) || In(added, c)) && !In(removed, c);
    return in != inverted;
  }
  // A linear scan is needed because Mark appends ranges in call order without merging them, so
  // they may overlap and are not sorted.
  static bool In(const Ranges& ranges, UTF32Char c) {
    for (const auto& r : ranges)
      if (c >= r.first && c <= r.second) return true;
    return false;
  }
  // Takes [lo, hi] out of every range and splits those that straddle it: cutting [13, 15] from
  // [10, 20] leaves [10, 12] and [16, 20]. Ranges without overlap are kept whole.
  static void Cut(Ranges& ranges, UTF32Char lo, UTF32Char hi) {
    Ranges kept;
    for (auto [a, b] : ranges) {
      if (b < lo || a > hi) {
        kept.emplace_back(a, b);
        continue;
      }
      // The two tests also guard the unsigned arithmetic: a < lo means lo is at least 1, and b >
      // hi means hi + 1 cannot wrap.
      if (a < lo) kept.emplace_back(a, lo - 1);
      if (b > hi) kept.emplace_back(hi + 1, b);
    }
    ranges = std::move(kept);
  }
  // Makes [lo, hi] members (include) or non-members of the whole set.
  void Mark(UTF32Char lo, UTF32Char hi, bool include) {
    // The lists hold the state before inversion, so on an inverted set the roles swap. Adding 'A'
    // there gives include == inverted: 'A' is cut from added and put in removed, the inner answer
    // becomes false, and Contains flips it to true. Cutting from the opposite list first is
    // essential when adding, since a leftover entry in removed would win over the new one.
    bool into_inner = include != inverted;
    if (into_inner) {
      Cut(removed, lo, hi);
      added.emplace_back(lo, hi);
    } else {
      Cut(added, lo, hi);
      removed.emplace_back(lo, hi);
    }
  }
  bool PredefinedContains(UTF32Char c) const {
    auto cp = static_cast<UChar32>(c);
    switch (predefined) {
      case kCFCharacterSetControl: return u_charType(cp) == U_CONTROL_CHAR || u_charType(cp) == U_FORMAT_CHAR;
      case kCFCharacterSetWhitespace: return cp == 0x09 || u_charType(cp) == U_SPACE_SEPARATOR;
      case kCFCharacterSetWhitespaceAndNewline: return u_isUWhiteSpace(cp) || cp == 0x85;
      case kCFCharacterSetNewline: return (cp >= 0x0A && cp <= 0x0D) || cp == 0x85 || cp == 0x2028 || cp == 0x2029;
      case kCFCharacterSetDecimalDigit: return u_isdigit(cp);
      case kCFCharacterSetLetter: return u_isalpha(cp) || u_charType(cp) == U_NON_SPACING_MARK;
      case kCFCharacterSetLowercaseLetter: return u_islower(cp);
      // Titlecase letters such as U+01C5 have a general category of their own that u_isupper does
      // not cover, hence the second test.
      case kCFCharacterSetUppercaseLetter: return u_isupper(cp) || u_istitle(cp);
      case kCFCharacterSetCapitalizedLetter: return u_istitle(cp);
      case kCFCharacterSetNonBase: return u_charType(cp) == U_NON_SPACING_MARK || u_charType(cp) == U_ENCLOSING_MARK ||
                                          u_charType(cp) == U_COMBINING_SPACING_MARK;
      case kCFCharacterSetDecomposable: return u_getIntPropertyValue(cp, UCHAR_DECOMPOSITION_TYPE) == U_DT_CANONICAL;
      case kCFCharacterSetAlphaNumeric: return u_isalnum(cp) || u_charType(cp) == U_NON_SPACING_MARK;
      case kCFCharacterSetPunctuation: return u_ispunct(cp);
      case kCFCharacterSetSymbol: {
        int8_t t = u_charType(cp);
        return t == U_MATH_SYMBOL || t == U_CURRENCY_SYMBOL || t == U_MODIFIER_SYMBOL || t == U_OTHER_SYMBOL;
      }
      // Surrogates have an assigned category, so u_isdefined accepts them and they must be listed
      // separately.
      case kCFCharacterSetIllegal: return !u_isdefined(cp) || (cp >= 0xD800 && cp <= 0xDFFF);
      default: return false;
    }
  }

  CFCharacterSetPredefinedSet predefined = 0;  // 0: no base set
  bool inverted = false;
  Ranges added;
  Ranges removed;
};

namespace {

// Entry i holds identifier i + 1. constinit forces compile-time initialization, so these sets are
// usable even from other files' static constructors. The 15 entries, the bounds check in
// CFCharacterSetGetPredefined and the switch in PredefinedContains must change together.
constinit ZEKCFCharacterSet gPredefined[] = {
    ZEKCFCharacterSet{1},  ZEKCFCharacterSet{2},  ZEKCFCharacterSet{3},  ZEKCFCharacterSet{4},
    ZEKCFCharacterSet{5},  ZEKCFCharacterSet{6},  ZEKCFCharacterSet{7},  ZEKCFCharacterSet{8},
    ZEKCFCharacterSet{9},  ZEKCFCharacterSet{10}, ZEKCFCharacterSet{11}, ZEKCFCharacterSet{12},
    ZEKCFCharacterSet{13}, ZEKCFCharacterSet{14}, ZEKCFCharacterSet{15},
};

bool Writable(CFMutableCharacterSetRef set) { return IsKind(set, kCharacterSetType) && IsMutable(set); }

ZEKCFCharacterSet* NewSet(bool is_mutable) {
  auto* set = Create<ZEKCFCharacterSet>(kCharacterSetType);
  if (set != nullptr && is_mutable) set->flags |= kMutable;
  return set;
}

// Copies the set's own fields and leaves the Object part alone, so the target keeps the mutability
// that NewSet gave it.
void CopyInto(CFCharacterSetRef from, ZEKCFCharacterSet* to) {
  to->predefined = from->predefined;
  to->inverted = from->inverted;
  to->added = from->added;
  to->removed = from->removed;
}

void AddString(ZEKCFCharacterSet* set, CFStringRef str) {
  const std::u16string& s = CharsOf(str);
  for (size_t i = 0; i < s.size(); ++i) {
    UTF32Char c = s[i];
    // A valid surrogate pair becomes one code point: D83D DE00 gives 0x10000 + (0x3D << 10) +
    // 0x200 = 0x1F600. The extra ++i skips the low half, which would otherwise be added as a
    // member too. An unpaired surrogate is added as its own value.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    }
    set->Mark(c, c, true);
  }
}

Boolean SetEqual(CFTypeRef a, CFTypeRef b) {
  auto x = static_cast<const ZEKCFCharacterSet*>(a), y = static_cast<const ZEKCFCharacterSet*>(b);
  return x->predefined == y->predefined && x->inverted == y->inverted && x->added == y->added && x->removed == y->removed;
}

}  // namespace

const ClassDescriptor zek::cf::kCharacterSetClass = {"CFCharacterSet", &Destroy<ZEKCFCharacterSet>, &SetEqual,
                                                     nullptr, nullptr};

CFTypeID CFCharacterSetGetTypeID(void) { return kCharacterSetType; }

CFCharacterSetRef CFCharacterSetGetPredefined(CFCharacterSetPredefinedSet the_set_identifier) {
  if (the_set_identifier < 1 || the_set_identifier > 15) return nullptr;
  return &gPredefined[the_set_identifier - 1];
}

CFCharacterSetRef CFCharacterSetCreateWithCharactersInRange(CFAllocatorRef, CFRange the_range) {
  if (the_range.location < 0 || the_range.length < 0 || the_range.location + the_range.length > 0x110000) return nullptr;
  ZEKCFCharacterSet* set = NewSet(false);
  // An empty range must not reach Mark: its last code point would be location - 1, which for
  // location 0 wraps to 0xFFFFFFFF and would make everything a member. With location 97 and length
  // 26 the marked range is [97, 122].
  if (set != nullptr && the_range.length > 0)
    set->Mark(static_cast<UTF32Char>(the_range.location),
              static_cast<UTF32Char>(the_range.location + the_range.length - 1), true);
  return set;
}

CFCharacterSetRef CFCharacterSetCreateWithCharactersInString(CFAllocatorRef, CFStringRef the_string) {
  if (!IsKind(the_string, kStringType)) return nullptr;
  ZEKCFCharacterSet* set = NewSet(false);
  if (set != nullptr) AddString(set, the_string);
  return set;
}

CFCharacterSetRef CFCharacterSetCreateInvertedSet(CFAllocatorRef, CFCharacterSetRef the_set) {
  if (!IsKind(the_set, kCharacterSetType)) return nullptr;
  ZEKCFCharacterSet* set = NewSet(false);
  if (set == nullptr) return nullptr;
  CopyInto(the_set, set);
  // Toggling instead of setting the flag makes the inverse of an inverted set match the original
  // again.
  set->inverted = !set->inverted;
  return set;
}

CFMutableCharacterSetRef CFCharacterSetCreateMutable(CFAllocatorRef) { return NewSet(true); }

CFMutableCharacterSetRef CFCharacterSetCreateMutableCopy(CFAllocatorRef, CFCharacterSetRef the_set) {
  if (!IsKind(the_set, kCharacterSetType)) return nullptr;
  ZEKCFCharacterSet* set = NewSet(true);
  if (set != nullptr) CopyInto(the_set, set);
  return set;
}

// Takes one UTF-16 unit, so half of a surrogate pair is looked up as the surrogate itself; code
// points above 0xFFFF need the long variant.
Boolean CFCharacterSetIsCharacterMember(CFCharacterSetRef the_set, UniChar the_char) {
  return IsKind(the_set, kCharacterSetType) && the_set->Contains(the_char);
}

Boolean CFCharacterSetIsLongCharacterMember(CFCharacterSetRef the_set, UTF32Char the_char) {
  return IsKind(the_set, kCharacterSetType) && the_set->Contains(the_char);
}

void CFCharacterSetAddCharactersInRange(CFMutableCharacterSetRef the_set, CFRange the_range) {
  if (!Writable(the_set) || the_range.length <= 0 || the_range.location < 0) return;
  the_set->Mark(static_cast<UTF32Char>(the_range.location),
                static_cast<UTF32Char>(the_range.location + the_range.length - 1), true);
}

void CFCharacterSetAddCharactersInString(CFMutableCharacterSetRef the_set, CFStringRef the_string) {
  if (Writable(the_set) && IsKind(the_string, kStringType)) AddString(the_set, the_string);
}

void CFCharacterSetRemoveCharactersInRange(CFMutableCharacterSetRef the_set, CFRange the_range) {
  if (!Writable(the_set) || the_range.length <= 0 || the_range.location < 0) return;
  the_set->Mark(static_cast<UTF32Char>(the_range.location),
                static_cast<UTF32Char>(the_range.location + the_range.length - 1), false);
}

// The ranges stay as they are; Mark reads the flag on later edits, so additions and removals after
// this call still refer to the visible set.
void CFCharacterSetInvert(CFMutableCharacterSetRef the_set) {
  if (Writable(the_set)) the_set->inverted = !the_set->inverted;
}
