// CFArray and CFMutableArray.
#include "callbacks.h"

#include <algorithm>
#include <vector>

using namespace zek::cf;

namespace zek::cf {
const void* TypeRetain(CFAllocatorRef, const void* value) { return CFRetain(value); }
void TypeRelease(CFAllocatorRef, const void* value) { CFRelease(value); }
CFStringRef TypeCopyDescription(const void* value) { return CFCopyDescription(value); }
Boolean TypeEqual(const void* a, const void* b) { return CFEqual(a, b); }
CFHashCode TypeHash(const void* value) { return CFHash(value); }
// A retain callback that copies strings, so that a later change to a mutable string can't reach
// the stored value. The result may be a different pointer from the argument, so a container has to
// store what the callback returns.
const void* CopyStringRetain(CFAllocatorRef, const void* value) {
  if (IsKind(value, kStringType)) return CFStringCreateCopy(nullptr, static_cast<CFStringRef>(value));
  return CFRetain(value);
}
}  // namespace zek::cf

const CFArrayCallBacks kCFTypeArrayCallBacks = {0, &TypeRetain, &TypeRelease, &TypeCopyDescription, &TypeEqual};

// A vector of pointers plus the callbacks that manage them. Each slot owns one reference, taken
// with callbacks.Retain when the value goes in and given back with callbacks.Release when it
// leaves or the array dies. Code that touches `values` directly has to keep that balance.
struct ZEKCFArray : Object {
  ~ZEKCFArray() {
    for (const void* v : values) callbacks.Release(v);
  }
  // Set once by NewArray. Copies of the array take the same callbacks, so their elements are
  // retained and compared in the same way.
  ValueCallBacks callbacks;
  std::vector<const void*> values;
};

namespace {

// Guards the mutating functions: on an immutable array or another type of object they do nothing
// and report nothing.
bool Writable(CFMutableArrayRef array) { return IsKind(array, kArrayType) && IsMutable(array); }

// An empty range at the very end is valid. With 5 values, {5, 0} passes and {3, 3} fails. Negative
// parts are rejected first, because the cast to size_t would turn them into huge numbers.
bool ValidRange(CFArrayRef array, CFRange range) {
  return range.location >= 0 && range.length >= 0 &&
         static_cast<size_t>(range.location + range.length) <= array->values.size();
}

// Compares in order and by the callbacks of the first array. The casts are unchecked, so both
// arguments must already be known to be arrays.
Boolean ArrayEqual(CFTypeRef a, CFTypeRef b) {
  auto x = static_cast<CFArrayRef>(a), y = static_cast<CFArrayRef>(b);
  if (x->values.size() != y->values.size()) return false;
  for (size_t i = 0; i < x->values.size(); ++i)
    if (!x->callbacks.Equal(x->values[i], y->values[i])) return false;
  return true;
}

// The count alone is enough for the rule that equal arrays hash alike, and it calls no element's
// hash. Arrays of the same length all collide.
CFHashCode ArrayHash(CFTypeRef cf) { return static_cast<CFArrayRef>(cf)->values.size(); }

// Makes an empty array with its callbacks in place, since they are needed before the first value
// can be retained. The mutable flag set here is what Writable looks at.
ZEKCFArray* NewArray(ValueCallBacks callbacks, bool is_mutable) {
  ZEKCFArray* array = Create<ZEKCFArray>(kArrayType);
  if (array == nullptr) return nullptr;
  array->callbacks = callbacks;
  if (is_mutable) array->flags |= kMutable;
  return array;
}

}  // namespace

const ClassDescriptor zek::cf::kArrayClass = {"CFArray", &Destroy<ZEKCFArray>, &ArrayEqual, &ArrayHash,
                                              &CopyContainerDescription};

CFTypeID CFArrayGetTypeID(void) { return kArrayType; }

CFArrayRef CFArrayCreate(CFAllocatorRef, const void** values, CFIndex num_values, const CFArrayCallBacks* call_backs) {
  if (num_values < 0 || (num_values > 0 && values == nullptr)) return nullptr;
  ZEKCFArray* array = NewArray(FromCallBacks(call_backs, false), false);
  if (array == nullptr) return nullptr;
  array->values.reserve(static_cast<size_t>(num_values));
  // Stores what Retain returns rather than the argument, because a retain callback may hand back a
  // copy.
  for (CFIndex i = 0; i < num_values; ++i) array->values.push_back(array->callbacks.Retain(values[i]));
  return array;
}

CFArrayRef CFArrayCreateCopy(CFAllocatorRef alloc, CFArrayRef the_array) {
  if (!IsKind(the_array, kArrayType)) return nullptr;
  // An immutable array can't change, so one more reference to it serves as the copy. A mutable one
  // gets a new array whose elements are retained, not duplicated in depth.
  if (!IsMutable(the_array)) return static_cast<CFArrayRef>(CFRetain(the_array));
  ZEKCFArray* array = NewArray(the_array->callbacks, false);
  (void)alloc;
  if (array == nullptr) return nullptr;
  for (const void* v : the_array->values) array->values.push_back(array->callbacks.Retain(v));
  return array;
}

CFMutableArrayRef CFArrayCreateMutable(CFAllocatorRef, CFIndex capacity, const CFArrayCallBacks* call_backs) {
  ZEKCFArray* array = NewArray(FromCallBacks(call_backs, false), true);
  // The capacity is only a hint. It is cut to 65536 slots so that a huge value doesn't reserve
  // memory up front; the array still grows past it as values are added.
  if (array != nullptr && capacity > 0) array->values.reserve(static_cast<size_t>(std::min<CFIndex>(capacity, 1 << 16)));
  return array;
}

// Always builds a new array, even from an immutable one, since the caller is going to change it.
CFMutableArrayRef CFArrayCreateMutableCopy(CFAllocatorRef, CFIndex capacity, CFArrayRef the_array) {
  if (!IsKind(the_array, kArrayType)) return nullptr;
  ZEKCFArray* array = NewArray(the_array->callbacks, true);
  if (array == nullptr) return nullptr;
  (void)capacity;
  for (const void* v : the_array->values) array->values.push_back(array->callbacks.Retain(v));
  return array;
}

CFIndex CFArrayGetCount(CFArrayRef the_array) {
  return IsKind(the_array, kArrayType) ? static_cast<CFIndex>(the_array->values.size()) : 0;
}

CFIndex CFArrayGetCountOfValue(CFArrayRef the_array, CFRange range, const void* value) {
  if (!IsKind(the_array, kArrayType) || !ValidRange(the_array, range)) return 0;
  CFIndex count = 0;
  for (CFIndex i = range.location; i < range.location + range.length; ++i)
    if (the_array->callbacks.Equal(the_array->values[static_cast<size_t>(i)], value)) ++count;
  return count;
}

// An invalid range or a wrong type also gives false, because the search answers kCFNotFound for
// both.
Boolean CFArrayContainsValue(CFArrayRef the_array, CFRange range, const void* value) {
  return CFArrayGetFirstIndexOfValue(the_array, range, value) != kCFNotFound;
}

// The pointer is borrowed: it is not retained for the caller, and the array may release it on a
// later change.
const void* CFArrayGetValueAtIndex(CFArrayRef the_array, CFIndex idx) {
  if (!IsKind(the_array, kArrayType) || idx < 0 || static_cast<size_t>(idx) >= the_array->values.size()) return nullptr;
  return the_array->values[static_cast<size_t>(idx)];
}

// The buffer must have room for range.length pointers. They are copied without being retained, so
// they are borrowed from the array.
void CFArrayGetValues(CFArrayRef the_array, CFRange range, const void** values) {
  if (!IsKind(the_array, kArrayType) || values == nullptr || !ValidRange(the_array, range)) return;
  std::copy_n(the_array->values.begin() + range.location, range.length, values);
}

// The range is checked once, before the first call, so the applier must not remove values from the
// array while this runs.
void CFArrayApplyFunction(CFArrayRef the_array, CFRange range, CFArrayApplierFunction applier, void* context) {
  if (!IsKind(the_array, kArrayType) || applier == nullptr || !ValidRange(the_array, range)) return;
  for (CFIndex i = range.location; i < range.location + range.length; ++i)
    applier(the_array->values[static_cast<size_t>(i)], context);
}

CFIndex CFArrayGetFirstIndexOfValue(CFArrayRef the_array, CFRange range, const void* value) {
  if (!IsKind(the_array, kArrayType) || !ValidRange(the_array, range)) return kCFNotFound;
  for (CFIndex i = range.location; i < range.location + range.length; ++i)
    if (the_array->callbacks.Equal(the_array->values[static_cast<size_t>(i)], value)) return i;
  return kCFNotFound;
}

CFIndex CFArrayGetLastIndexOfValue(CFArrayRef the_array, CFRange range, const void* value) {
  if (!IsKind(the_array, kArrayType) || !ValidRange(the_array, range)) return kCFNotFound;
  // Counts down with a signed index, so that with location 0 the loop can end at -1. An empty
  // range starts below its location and runs no step.
  for (CFIndex i = range.location + range.length - 1; i >= range.location; --i)
    if (the_array->callbacks.Equal(the_array->values[static_cast<size_t>(i)], value)) return i;
  return kCFNotFound;
}

CFIndex CFArrayBSearchValues(CFArrayRef the_array, CFRange range, const void* value, CFComparatorFunction comparator,
                             void* context) {
  // The index where value is or would be inserted.
  if (!IsKind(the_array, kArrayType) || comparator == nullptr || !ValidRange(the_array, range)) return range.location;
  // The range must already be sorted by the same comparator. The result counts from the start of
  // the array, not of the range. For 10, 20, 20, 40 over the full range, 20 gives 1 (the first
  // match), 30 gives 3 and 50 gives 4, so the caller has to check whether the value is really
  // there.
  auto begin = the_array->values.begin() + range.location, end = begin + range.length;
  auto it = std::lower_bound(begin, end, value, [&](const void* a, const void* b) {
    return comparator(a, b, context) == kCFCompareLessThan;
  });
  return static_cast<CFIndex>(it - the_array->values.begin());
}

void CFArrayAppendValue(CFMutableArrayRef the_array, const void* value) {
  if (!Writable(the_array)) return;
  the_array->values.push_back(the_array->callbacks.Retain(value));
}

void CFArrayInsertValueAtIndex(CFMutableArrayRef the_array, CFIndex idx, const void* value) {
  // An index equal to the count is allowed and appends.
  if (!Writable(the_array) || idx < 0 || static_cast<size_t>(idx) > the_array->values.size()) return;
  the_array->values.insert(the_array->values.begin() + idx, the_array->callbacks.Retain(value));
}

void CFArraySetValueAtIndex(CFMutableArrayRef the_array, CFIndex idx, const void* value) {
  if (!Writable(the_array) || idx < 0 || static_cast<size_t>(idx) > the_array->values.size()) return;
  // Setting one past the last value appends, so there is no old value to release.
  if (static_cast<size_t>(idx) == the_array->values.size()) {
    CFArrayAppendValue(the_array, value);
    return;
  }
  const void* retained = the_array->callbacks.Retain(value);  // before releasing: value may be the old one
  the_array->callbacks.Release(the_array->values[static_cast<size_t>(idx)]);
  the_array->values[static_cast<size_t>(idx)] = retained;
}

void CFArrayRemoveValueAtIndex(CFMutableArrayRef the_array, CFIndex idx) {
  if (!Writable(the_array) || idx < 0 || static_cast<size_t>(idx) >= the_array->values.size()) return;
  const void* old = the_array->values[static_cast<size_t>(idx)];
  // The slot is erased before the release, because a release can run other code, which then sees
  // an array without the dying value.
  the_array->values.erase(the_array->values.begin() + idx);
  the_array->callbacks.Release(old);
}

void CFArrayRemoveAllValues(CFMutableArrayRef the_array) {
  if (!Writable(the_array)) return;
  std::vector<const void*> old;
  // Empties the array first and releases afterwards, so that code run by a release callback finds
  // no half-released slots.
  old.swap(the_array->values);
  for (const void* v : old) the_array->callbacks.Release(v);
}

// Swaps a range for new values, which may differ in number. With a, b, c, d, the range {1, 2} and
// one new value x, the result is a, x, d. A length of 0 only inserts and a new_count of 0 only
// removes.
void CFArrayReplaceValues(CFMutableArrayRef the_array, CFRange range, const void** new_values, CFIndex new_count) {
  if (!Writable(the_array) || !ValidRange(the_array, range) || new_count < 0 || (new_count > 0 && new_values == nullptr))
    return;
  std::vector<const void*> added;
  // The new values are retained before any old one is released, since the same object may be in
  // both sets and hold its last reference here.
  for (CFIndex i = 0; i < new_count; ++i) added.push_back(the_array->callbacks.Retain(new_values[i]));
  auto begin = the_array->values.begin() + range.location;
  std::vector<const void*> removed(begin, begin + range.length);
  the_array->values.erase(begin, begin + range.length);
  // The position is computed afresh because the erase has made `begin` invalid.
  the_array->values.insert(the_array->values.begin() + range.location, added.begin(), added.end());
  for (const void* v : removed) the_array->callbacks.Release(v);
}

void CFArrayExchangeValuesAtIndices(CFMutableArrayRef the_array, CFIndex idx1, CFIndex idx2) {
  if (!Writable(the_array)) return;
  size_t n = the_array->values.size();
  if (idx1 < 0 || idx2 < 0 || static_cast<size_t>(idx1) >= n || static_cast<size_t>(idx2) >= n) return;
  // Both values stay in the array, so no reference changes hands.
  std::swap(the_array->values[static_cast<size_t>(idx1)], the_array->values[static_cast<size_t>(idx2)]);
}

void CFArraySortValues(CFMutableArrayRef the_array, CFRange range, CFComparatorFunction comparator, void* context) {
  if (!Writable(the_array) || comparator == nullptr || !ValidRange(the_array, range)) return;
  auto begin = the_array->values.begin() + range.location;
  // The stable sort leaves values that compare equal in their earlier order. Only pointers move,
  // so there is nothing to retain or release.
  std::stable_sort(begin, begin + range.length, [&](const void* a, const void* b) {
    return comparator(a, b, context) == kCFCompareLessThan;
  });
}

void CFArrayAppendArray(CFMutableArrayRef the_array, CFArrayRef other_array, CFRange other_range) {
  if (!Writable(the_array) || !IsKind(other_array, kArrayType) || !ValidRange(other_array, other_range)) return;
  // Takes a copy of the pointers first, because both arguments may be the same array, and
  // appending can then move the storage being read.
  std::vector<const void*> copy(other_array->values.begin() + other_range.location,
                                other_array->values.begin() + other_range.location + other_range.length);
  for (const void* v : copy) CFArrayAppendValue(the_array, v);
}
