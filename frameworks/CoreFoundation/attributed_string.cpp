// CFAttributedString: text plus runs of attribute dictionaries.
#include "cf_internal.h"

#include <vector>

using namespace zek::cf;

namespace {
// A plain struct: copying a Run does not retain its dictionary. Code that duplicates a run must
// add a reference by hand, and code that drops one must release it.
struct Run {
  CFIndex length;
  CFDictionaryRef attributes;  // owned, never NULL
};

CFDictionaryRef EmptyAttributes() {
  return CFDictionaryCreate(nullptr, nullptr, nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                            &kCFTypeDictionaryValueCallBacks);
}
// Anything that isn't a dictionary, NULL included, becomes an empty dictionary, which lets a run
// count on having one. The caller owns the result.
CFDictionaryRef CopyAttributes(CFDictionaryRef attributes) {
  return IsKind(attributes, kDictionaryType) ? CFDictionaryCreateCopy(nullptr, attributes) : EmptyAttributes();
}
}  // namespace

// The text and its attributes are kept side by side, and the runs cover the text from start to end
// without gaps. "Hello world" with attributes A on the first word is {5, A}, {6, B}. Changes split
// runs at the edges of a range, alter the runs between them and then call Tidy, which restores the
// rules for `runs`.
struct ZEKCFAttributedString : Object {
  ~ZEKCFAttributedString() {
    CFRelease(string);
    // Each run holds its own reference, even where several runs share one dictionary.
    for (auto& r : runs) CFRelease(r.attributes);
  }
  CFMutableStringRef string = nullptr;
  std::vector<Run> runs;  // lengths add up to the string's length; no empty runs

  // Splits so that a run starts at `loc`; returns that run's index.
  size_t SplitAt(CFIndex loc) {
    // With runs {5, A}, {6, B}, a `loc` of 7 falls in the second run: it becomes {2, B}, {4, B}
    // and the result is 2. A `loc` of 5 is already a boundary and gives 1 without a split. The end
    // of the text, 11, gives runs.size().
    CFIndex start = 0;
    for (size_t i = 0; i < runs.size(); ++i) {
      if (loc == start) return i;
      if (loc < start + runs[i].length) {
        // The tail is computed before the head is shortened, since both use the old length. It
        // retains the dictionary because two runs now refer to it.
        Run tail{start + runs[i].length - loc, static_cast<CFDictionaryRef>(CFRetain(runs[i].attributes))};
        runs[i].length = loc - start;
        runs.insert(runs.begin() + static_cast<ptrdiff_t>(i) + 1, tail);
        return i + 1;
      }
      start += runs[i].length;
    }
    return runs.size();
  }

  // Joins neighbours with equal attributes and drops empty runs.
  void Tidy() {
    // Runs {2, A}, {3, A}, {0, B}, {4, C} become {5, A}, {4, C}. A run that is kept carries its
    // reference over into `out`; one that is dropped or merged gives its reference back.
    std::vector<Run> out;
    for (auto& r : runs) {
      if (r.length == 0) {
        CFRelease(r.attributes);
      } else if (!out.empty() && CFEqual(out.back().attributes, r.attributes)) {
        out.back().length += r.length;
        CFRelease(r.attributes);
      } else {
        out.push_back(r);
      }
    }
    runs = std::move(out);
  }

  // Calls edit(old attributes) -> new attributes (+1) for every run in range.
  template <typename Editor>
  void Edit(CFRange range, Editor edit) {
    if (range.length <= 0) return;
    // The start is split first. The second split can only insert at or after `first`, so that
    // index stays right; in the other order, the split at the start would shift `last`.
    size_t first = SplitAt(range.location);
    size_t last = SplitAt(range.location + range.length);
    for (size_t i = first; i < last; ++i) {
      // The new dictionary is made while the old one is still held, as the editor builds on it.
      CFDictionaryRef replaced = edit(runs[i].attributes);
      CFRelease(runs[i].attributes);
      runs[i].attributes = replaced;
    }
    Tidy();
  }
};

namespace {

bool Writable(CFMutableAttributedStringRef a) { return IsKind(a, kAttributedStringType) && IsMutable(a); }
// A location equal to the length with length 0 is valid, which is how text is appended through
// CFAttributedStringReplaceString.
bool ValidRange(CFAttributedStringRef a, CFRange r) {
  return r.location >= 0 && r.length >= 0 && r.location + r.length <= CFStringGetLength(a->string);
}

// Comparing run by run works because Tidy joins equal neighbours: the same attributes on the same
// text then give the same boundaries. Left unjoined, {2, A}, {3, A} would not match {5, A}.
Boolean AttributedEqual(CFTypeRef x, CFTypeRef y) {
  auto a = static_cast<CFAttributedStringRef>(x), b = static_cast<CFAttributedStringRef>(y);
  if (!CFEqual(a->string, b->string) || a->runs.size() != b->runs.size()) return false;
  for (size_t i = 0; i < a->runs.size(); ++i)
    if (a->runs[i].length != b->runs[i].length || !CFEqual(a->runs[i].attributes, b->runs[i].attributes)) return false;
  return true;
}
// Hashes the text only. Equal attributed strings have equal text, so the hashes agree; strings
// that differ just in attributes collide.
CFHashCode AttributedHash(CFTypeRef cf) { return CFHash(static_cast<CFAttributedStringRef>(cf)->string); }
CFStringRef AttributedDescription(CFTypeRef cf) {
  auto a = static_cast<CFAttributedStringRef>(cf);
  std::string text = "<CFAttributedString>{\"" + UTF8Of(a->string) + "\", " + std::to_string(a->runs.size()) + " runs}";
  return CreateStringFromUTF8(text);
}

// Copies the text but leaves `runs` empty, so the caller has to add runs that cover it. The inner
// string is a mutable copy even in an immutable object; the flag on the outer object decides
// whether edits are let through.
ZEKCFAttributedString* NewAttributed(CFStringRef str, bool is_mutable) {
  auto* a = Create<ZEKCFAttributedString>(kAttributedStringType);
  if (a == nullptr) return nullptr;
  a->string = CFStringCreateMutableCopy(nullptr, 0, str);
  if (is_mutable) a->flags |= kMutable;
  return a;
}

// Shares the dictionaries by retaining them. That works because Edit puts a new dictionary in a
// run instead of changing the old one, so an edit of one string doesn't show in the other.
void CopyRuns(CFAttributedStringRef from, ZEKCFAttributedString* to) {
  for (const auto& r : from->runs) to->runs.push_back({r.length, static_cast<CFDictionaryRef>(CFRetain(r.attributes))});
}

}  // namespace

const ClassDescriptor zek::cf::kAttributedStringClass = {"CFAttributedString", &Destroy<ZEKCFAttributedString>,
                                                         &AttributedEqual, &AttributedHash, &AttributedDescription};

CFTypeID CFAttributedStringGetTypeID(void) { return kAttributedStringType; }

CFAttributedStringRef CFAttributedStringCreate(CFAllocatorRef, CFStringRef str, CFDictionaryRef attributes) {
  if (!IsKind(str, kStringType)) return nullptr;
  ZEKCFAttributedString* a = NewAttributed(str, false);
  // Empty text gets no run at all, since empty runs aren't allowed.
  if (a != nullptr && CFStringGetLength(str) > 0) a->runs.push_back({CFStringGetLength(str), CopyAttributes(attributes)});
  return a;
}

CFAttributedStringRef CFAttributedStringCreateCopy(CFAllocatorRef, CFAttributedStringRef a_str) {
  if (!IsKind(a_str, kAttributedStringType)) return nullptr;
  // An immutable string is shared with one more reference; only a mutable one is really copied.
  if (!IsMutable(a_str)) return static_cast<CFAttributedStringRef>(CFRetain(a_str));
  ZEKCFAttributedString* a = NewAttributed(a_str->string, false);
  if (a != nullptr) CopyRuns(a_str, a);
  return a;
}

CFMutableAttributedStringRef CFAttributedStringCreateMutable(CFAllocatorRef, CFIndex) {
  return NewAttributed(nullptr, true);
}

CFMutableAttributedStringRef CFAttributedStringCreateMutableCopy(CFAllocatorRef, CFIndex, CFAttributedStringRef a_str) {
  if (!IsKind(a_str, kAttributedStringType)) return nullptr;
  ZEKCFAttributedString* a = NewAttributed(a_str->string, true);
  if (a != nullptr) CopyRuns(a_str, a);
  return a;
}

// Returns the inner string itself, borrowed and not copied, so later replacements in a mutable
// string show through it.
CFStringRef CFAttributedStringGetString(CFAttributedStringRef a_str) {
  return IsKind(a_str, kAttributedStringType) ? a_str->string : nullptr;
}

CFIndex CFAttributedStringGetLength(CFAttributedStringRef a_str) {
  return IsKind(a_str, kAttributedStringType) ? CFStringGetLength(a_str->string) : 0;
}

// Walks the runs adding up their lengths. With {5, A}, {6, B}, location 7 gives B and the
// effective range {5, 6}. At or past the end the result is NULL and effective_range is left
// untouched. The dictionary is borrowed.
CFDictionaryRef CFAttributedStringGetAttributes(CFAttributedStringRef a_str, CFIndex loc, CFRange* effective_range) {
  if (!IsKind(a_str, kAttributedStringType) || loc < 0) return nullptr;
  CFIndex start = 0;
  for (const auto& r : a_str->runs) {
    if (loc < start + r.length) {
      if (effective_range != nullptr) *effective_range = CFRangeMake(start, r.length);
      return r.attributes;
    }
    start += r.length;
  }
  return nullptr;
}

// The effective range is that of the whole run, so it can be shorter than the stretch over which
// this one attribute keeps its value. It is set even when the run lacks the attribute.
CFTypeRef CFAttributedStringGetAttribute(CFAttributedStringRef a_str, CFIndex loc, CFStringRef attr_name,
                                         CFRange* effective_range) {
  CFDictionaryRef attributes = CFAttributedStringGetAttributes(a_str, loc, effective_range);
  return attributes != nullptr ? CFDictionaryGetValue(attributes, attr_name) : nullptr;
}

void CFAttributedStringReplaceString(CFMutableAttributedStringRef a_str, CFRange range, CFStringRef replacement) {
  if (!Writable(a_str) || !ValidRange(a_str, range) || !IsKind(replacement, kStringType)) return;
  CFIndex added = CFStringGetLength(replacement);
  // New text takes the attributes of the character before it (or after it
  // at the start).
  CFDictionaryRef inherited = nullptr;
  if (range.location > 0)
    inherited = CFAttributedStringGetAttributes(a_str, range.location - 1, nullptr);
  else
    inherited = CFAttributedStringGetAttributes(a_str, range.location + range.length, nullptr);
  // Retained now because the run that owns this dictionary may be among those released below.
  // Without a neighbouring character the new text gets empty attributes.
  inherited = inherited != nullptr ? static_cast<CFDictionaryRef>(CFRetain(inherited)) : EmptyAttributes();
  // From here until the runs are replaced, text and runs disagree in length. SplitAt looks at the
  // runs only, so the range still fits them.
  CFStringReplace(a_str->string, range, replacement);
  size_t first = a_str->SplitAt(range.location);
  size_t last = a_str->SplitAt(range.location + range.length);
  for (size_t i = first; i < last; ++i) CFRelease(a_str->runs[i].attributes);
  a_str->runs.erase(a_str->runs.begin() + static_cast<ptrdiff_t>(first), a_str->runs.begin() + static_cast<ptrdiff_t>(last));
  // Replacing {3, 4} by two characters in {5, A}, {6, B} first splits to {3, A}, {2, A}, {2, B},
  // {4, B}, then the middle two give way to {2, A}, and Tidy leaves {5, A}, {4, B}. An empty
  // replacement adds a run of length 0, which Tidy removes along with its reference.
  a_str->runs.insert(a_str->runs.begin() + static_cast<ptrdiff_t>(first), Run{added, inherited});
  a_str->Tidy();
}

void CFAttributedStringSetAttributes(CFMutableAttributedStringRef a_str, CFRange range, CFDictionaryRef replacement,
                                     Boolean clear_other_attributes) {
  if (!Writable(a_str) || !ValidRange(a_str, range)) return;
  // Without clearing, the replacement is laid over each run's own attributes and wins where a key
  // is in both: {font: F, color: red} with {color: blue} becomes {font: F, color: blue}. With
  // clearing, the old attributes are dropped.
  a_str->Edit(range, [&](CFDictionaryRef old) -> CFDictionaryRef {
    if (clear_other_attributes) return CopyAttributes(replacement);
    CFMutableDictionaryRef merged = CFDictionaryCreateMutableCopy(nullptr, 0, old);
    if (IsKind(replacement, kDictionaryType))
      CFDictionaryApplyFunction(
          replacement,
          [](const void* key, const void* value, void* context) {
            // The lambda has to work as a plain C function pointer and so can't capture; the
            // target dictionary comes in through the context argument.
            CFDictionarySetValue(static_cast<CFMutableDictionaryRef>(context), key, value);
          },
          merged);
    CFDictionaryRef result = CFDictionaryCreateCopy(nullptr, merged);
    CFRelease(merged);
    return result;
  });
}

// Wraps the pair in a dictionary of one entry and merges it, so the other attributes of the range
// are kept.
void CFAttributedStringSetAttribute(CFMutableAttributedStringRef a_str, CFRange range, CFStringRef attr_name,
                                    CFTypeRef value) {
  if (attr_name == nullptr || value == nullptr) return;
  const void* keys[] = {attr_name};
  const void* values[] = {value};
  CFDictionaryRef one = CFDictionaryCreate(nullptr, keys, values, 1, &kCFTypeDictionaryKeyCallBacks,
                                           &kCFTypeDictionaryValueCallBacks);
  CFAttributedStringSetAttributes(a_str, range, one, false);
  CFRelease(one);
}

void CFAttributedStringRemoveAttribute(CFMutableAttributedStringRef a_str, CFRange range, CFStringRef attr_name) {
  if (!Writable(a_str) || !ValidRange(a_str, range)) return;
  // Runs that differed only in this attribute become equal here, and the Tidy at the end of Edit
  // joins them.
  a_str->Edit(range, [&](CFDictionaryRef old) -> CFDictionaryRef {
    CFMutableDictionaryRef edited = CFDictionaryCreateMutableCopy(nullptr, 0, old);
    CFDictionaryRemoveValue(edited, attr_name);
    CFDictionaryRef result = CFDictionaryCreateCopy(nullptr, edited);
    CFRelease(edited);
    return result;
  });
}
