// CFDictionary and CFMutableDictionary, in insertion order.
#include "ordered_table.h"

using namespace zek::cf;

// Implements a reference-counted key/value container on an insertion-ordered table, with retain,
// release, equality and hashing supplied through callbacks. Keys are managed by the callbacks held
// in the table; values sit in the same entries but are managed by a second callback set. Public
// functions that take a dictionary check its kind, and its mutability where they write, and do
// nothing or give an empty result when the check fails. Add, set and replace all go through Store,
// and creation fills the new object through the set call while it is still marked mutable. Walks
// skip entries whose count is 0.
const CFDictionaryKeyCallBacks kCFTypeDictionaryKeyCallBacks = {0, &TypeRetain, &TypeRelease, &TypeCopyDescription,
                                                                &TypeEqual, &TypeHash};
// Differs from the set above only in its retain function. The pointer that function returns is
// what gets stored as the key, so lookups compare against it and not against the caller's pointer.
const CFDictionaryKeyCallBacks kCFCopyStringDictionaryKeyCallBacks = {
    0, &CopyStringRetain, &TypeRelease, &TypeCopyDescription, &TypeEqual, &TypeHash};
const CFDictionaryValueCallBacks kCFTypeDictionaryValueCallBacks = {0, &TypeRetain, &TypeRelease,
                                                                    &TypeCopyDescription, &TypeEqual};

struct ZEKCFDictionary : Object {
  ZEKCFDictionary(const ValueCallBacks& key_callbacks, const ValueCallBacks& value_callbacks)
      : table(key_callbacks), values(value_callbacks) {}
  ~ZEKCFDictionary() { ReleaseAll(); }

  // Drops the dictionary's reference on each live key and value, then empties the table. Both the
  // destructor and CFDictionaryRemoveAllValues use it, so the object must stay usable afterwards.
  void ReleaseAll() {
    for (const auto& e : table.entries()) {
      if (e.count == 0) continue;
      table.key_callbacks().Release(e.key);
      values.Release(e.value);
    }
    table.Clear();
  }

  OrderedTable table;
  ValueCallBacks values;
};

namespace {

bool Writable(CFMutableDictionaryRef dict) { return IsKind(dict, kDictionaryType) && IsMutable(dict); }
bool Readable(CFDictionaryRef dict) { return IsKind(dict, kDictionaryType); }

// Order does not matter: each key of x is looked up in y. With equal sizes and unique keys,
// finding every key of x with an equal value is enough, so no pass over y is needed.
Boolean DictionaryEqual(CFTypeRef a, CFTypeRef b) {
  auto x = static_cast<CFDictionaryRef>(a), y = static_cast<CFDictionaryRef>(b);
  if (x->table.size() != y->table.size()) return false;
  for (const auto& e : x->table.entries()) {
    if (e.count == 0) continue;
    ptrdiff_t at = y->table.Find(e.key);
    if (at < 0 || !x->values.Equal(e.value, y->table.entries()[static_cast<size_t>(at)].value)) return false;
  }
  return true;
}

// Equal dictionaries have equal sizes, so they hash alike as the equality rule demands.
// Dictionaries of the same size collide whatever they hold.
CFHashCode DictionaryHash(CFTypeRef cf) { return static_cast<CFDictionaryRef>(cf)->table.size(); }

ZEKCFDictionary* NewDictionary(const ValueCallBacks& keys, const ValueCallBacks& values, bool is_mutable) {
  ZEKCFDictionary* dict = Create<ZEKCFDictionary>(kDictionaryType, keys, values);
  if (dict != nullptr && is_mutable) dict->flags |= kMutable;
  return dict;
}

// Appends without a lookup, so `to` must be empty and use the same key callbacks as `from`, whose
// keys are already unique. It bypasses the mutability check and can therefore fill an immutable
// copy.
void CopyEntries(CFDictionaryRef from, ZEKCFDictionary* to) {
  for (const auto& e : from->table.entries())
    if (e.count != 0)
      to->table.Append(to->table.key_callbacks().Retain(e.key), to->values.Retain(e.value));
}

// Stores value under key; `add` and `replace` say which cases may change.
void Store(CFMutableDictionaryRef dict, const void* key, const void* value, bool add, bool replace) {
  if (!Writable(dict)) return;
  ptrdiff_t at = dict->table.Find(key);
  if (at < 0) {
    if (add) dict->table.Append(dict->table.key_callbacks().Retain(key), dict->values.Retain(value));
    return;
  }
  if (!replace) return;
  auto& entry = dict->table.entries()[static_cast<size_t>(at)];
  const void* retained = dict->values.Retain(value);  // first: value may be the old one
  dict->values.Release(entry.value);
  // Only the value changes. The entry keeps its original key object and its place in the order,
  // even if the caller passed a different but equal key.
  entry.value = retained;
}

}  // namespace

const ClassDescriptor zek::cf::kDictionaryClass = {"CFDictionary", &Destroy<ZEKCFDictionary>, &DictionaryEqual,
                                                   &DictionaryHash, &CopyContainerDescription};

CFTypeID CFDictionaryGetTypeID(void) { return kDictionaryType; }

CFDictionaryRef CFDictionaryCreate(CFAllocatorRef, const void** keys, const void** values, CFIndex num_values,
                                   const CFDictionaryKeyCallBacks* key_call_backs,
                                   const CFDictionaryValueCallBacks* value_call_backs) {
  // Null arrays are accepted only when there is nothing to read from them.
  if (num_values < 0 || (num_values > 0 && (keys == nullptr || values == nullptr))) return nullptr;
  ZEKCFDictionary* dict =
      NewDictionary(FromCallBacks(key_call_backs, true), FromCallBacks(value_call_backs, false), true);
  if (dict == nullptr) return nullptr;
  // With duplicate keys the last value wins, at the position of the first: a=1, b=2, a=3 gives
  // a=3, b=2.
  for (CFIndex i = 0; i < num_values; ++i) CFDictionarySetValue(dict, keys[i], values[i]);
  // The flag had to be set during the loop, since Store ignores dictionaries that are not
  // writable.
  dict->flags &= ~kMutable;
  return dict;
}

CFDictionaryRef CFDictionaryCreateCopy(CFAllocatorRef, CFDictionaryRef the_dict) {
  if (!Readable(the_dict)) return nullptr;
  // An immutable dictionary can be shared, so the copy is the same pointer with one more
  // reference. The caller owes one release in either case.
  if (!IsMutable(the_dict)) return static_cast<CFDictionaryRef>(CFRetain(the_dict));
  ZEKCFDictionary* dict = NewDictionary(the_dict->table.key_callbacks(), the_dict->values, false);
  if (dict != nullptr) CopyEntries(the_dict, dict);
  return dict;
}

CFMutableDictionaryRef CFDictionaryCreateMutable(CFAllocatorRef, CFIndex,
                                                 const CFDictionaryKeyCallBacks* key_call_backs,
                                                 const CFDictionaryValueCallBacks* value_call_backs) {
  return NewDictionary(FromCallBacks(key_call_backs, true), FromCallBacks(value_call_backs, false), true);
}

CFMutableDictionaryRef CFDictionaryCreateMutableCopy(CFAllocatorRef, CFIndex, CFDictionaryRef the_dict) {
  if (!Readable(the_dict)) return nullptr;
  ZEKCFDictionary* dict = NewDictionary(the_dict->table.key_callbacks(), the_dict->values, true);
  if (dict != nullptr) CopyEntries(the_dict, dict);
  return dict;
}

CFIndex CFDictionaryGetCount(CFDictionaryRef the_dict) {
  return Readable(the_dict) ? static_cast<CFIndex>(the_dict->table.size()) : 0;
}

// Keys are unique, so the count is 0 or 1.
CFIndex CFDictionaryGetCountOfKey(CFDictionaryRef the_dict, const void* key) {
  return CFDictionaryContainsKey(the_dict, key) ? 1 : 0;
}

CFIndex CFDictionaryGetCountOfValue(CFDictionaryRef the_dict, const void* value) {
  if (!Readable(the_dict)) return 0;
  CFIndex count = 0;
  for (const auto& e : the_dict->table.entries())
    if (e.count != 0 && the_dict->values.Equal(e.value, value)) ++count;
  return count;
}

Boolean CFDictionaryContainsKey(CFDictionaryRef the_dict, const void* key) {
  return Readable(the_dict) && the_dict->table.Find(key) >= 0;
}

Boolean CFDictionaryContainsValue(CFDictionaryRef the_dict, const void* value) {
  return CFDictionaryGetCountOfValue(the_dict, value) > 0;
}

// A null result can mean a missing key or a stored null; CFDictionaryGetValueIfPresent tells them
// apart. The value is returned without an extra retain.
const void* CFDictionaryGetValue(CFDictionaryRef the_dict, const void* key) {
  const void* value = nullptr;
  CFDictionaryGetValueIfPresent(the_dict, key, &value);
  return value;
}

Boolean CFDictionaryGetValueIfPresent(CFDictionaryRef the_dict, const void* key, const void** value) {
  if (!Readable(the_dict)) return false;
  ptrdiff_t at = the_dict->table.Find(key);
  if (at < 0) return false;
  if (value != nullptr) *value = the_dict->table.entries()[static_cast<size_t>(at)].value;
  return true;
}

// The index advances only on live entries, so the output has no gaps and keys[i] pairs with
// values[i]. The caller's arrays need room for CFDictionaryGetCount elements; either may be null.
void CFDictionaryGetKeysAndValues(CFDictionaryRef the_dict, const void** keys, const void** values) {
  if (!Readable(the_dict)) return;
  size_t i = 0;
  for (const auto& e : the_dict->table.entries()) {
    if (e.count == 0) continue;
    if (keys != nullptr) keys[i] = e.key;
    if (values != nullptr) values[i] = e.value;
    ++i;
  }
}

void CFDictionaryApplyFunction(CFDictionaryRef the_dict, CFDictionaryApplierFunction applier, void* context) {
  if (!Readable(the_dict) || applier == nullptr) return;
  // By index with a fresh bound each step, so an applier that (wrongly)
  // changes the dictionary cannot make the walk read freed memory.
  const auto& entries = the_dict->table.entries();
  for (size_t i = 0; i < entries.size(); ++i)
    if (entries[i].count != 0) applier(entries[i].key, entries[i].value, context);
}

void CFDictionaryAddValue(CFMutableDictionaryRef the_dict, const void* key, const void* value) {
  Store(the_dict, key, value, true, false);
}

void CFDictionarySetValue(CFMutableDictionaryRef the_dict, const void* key, const void* value) {
  Store(the_dict, key, value, true, true);
}

void CFDictionaryReplaceValue(CFMutableDictionaryRef the_dict, const void* key, const void* value) {
  Store(the_dict, key, value, false, true);
}

void CFDictionaryRemoveValue(CFMutableDictionaryRef the_dict, const void* key) {
  if (!Writable(the_dict)) return;
  ptrdiff_t at = the_dict->table.Find(key);
  if (at < 0) return;
  // Copied by value because the slot is erased before the references are dropped. When a release
  // callback runs, the key is already out of the table.
  auto entry = the_dict->table.entries()[static_cast<size_t>(at)];
  the_dict->table.Erase(static_cast<size_t>(at));
  the_dict->table.key_callbacks().Release(entry.key);
  the_dict->values.Release(entry.value);
}

void CFDictionaryRemoveAllValues(CFMutableDictionaryRef the_dict) {
  if (Writable(the_dict)) the_dict->ReleaseAll();
}
