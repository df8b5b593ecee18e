// CFSet and CFBag: one hashed table of values; a bag counts repeats.
#include "ordered_table.h"

using namespace zek::cf;

// Implements sets and bags over one hashed table whose entries pair a value with an occurrence
// count. Public functions first pass the object through Readable or Writable, which yield null for
// the wrong kind or an immutable target, and then call a shared helper that treats null as nothing
// to do. The helpers retain and release values through the table's own callbacks, with one release
// due for each occurrence. Loops over the entries treat a count of zero as an empty place.
const CFSetCallBacks kCFTypeSetCallBacks = {0, &TypeRetain, &TypeRelease, &TypeCopyDescription, &TypeEqual, &TypeHash};
// Differs from the plain type callbacks only in the retain step.
const CFSetCallBacks kCFCopyStringSetCallBacks = {0, &CopyStringRetain, &TypeRelease, &TypeCopyDescription,
                                                  &TypeEqual, &TypeHash};
const CFBagCallBacks kCFTypeBagCallBacks = {0, &TypeRetain, &TypeRelease, &TypeCopyDescription, &TypeEqual, &TypeHash};
const CFBagCallBacks kCFCopyStringBagCallBacks = {0, &CopyStringRetain, &TypeRelease, &TypeCopyDescription,
                                                  &TypeEqual, &TypeHash};

// Both kinds share the layout; `is_bag` decides whether repeats count.
struct ZEKCFValueTable : Object {
  ZEKCFValueTable(const ValueCallBacks& callbacks, bool bag) : table(callbacks), is_bag(bag) {}
  ~ZEKCFValueTable() { ReleaseAll(); }

  // Releases a value once per occurrence, so one with count 3 is released three times. Clear comes
  // last because the loop still reads the keys from the entries.
  void ReleaseAll() {
    for (const auto& e : table.entries())
      for (CFIndex k = 0; k < e.count; ++k) table.key_callbacks().Release(e.key);
    table.Clear();
  }
  // For a, a, b a bag gives 3 and a set gives 2.
  CFIndex Total() const {
    if (!is_bag) return static_cast<CFIndex>(table.size());
    CFIndex total = 0;
    for (const auto& e : table.entries()) total += e.count;
    return total;
  }

  // Values are stored as the table's keys; the mapped value is passed as null.
  OrderedTable table;
  bool is_bag;
};
struct ZEKCFSet : ZEKCFValueTable {
  using ZEKCFValueTable::ZEKCFValueTable;
};
struct ZEKCFBag : ZEKCFValueTable {
  using ZEKCFValueTable::ZEKCFValueTable;
};

namespace {

const ZEKCFValueTable* Readable(CFTypeRef cf, CFTypeID type) {
  return IsKind(cf, type) ? static_cast<const ZEKCFValueTable*>(cf) : nullptr;
}
// An immutable object gives null, which Put and Remove ignore, so writing to one silently does
// nothing.
ZEKCFValueTable* Writable(CFTypeRef cf, CFTypeID type) {
  return IsKind(cf, type) && IsMutable(cf) ? const_cast<ZEKCFValueTable*>(static_cast<const ZEKCFValueTable*>(cf))
                                           : nullptr;
}

// CFEqual has already matched the types. Equal sizes plus every value of x found in y rule out
// extras in y, so one pass is enough. Bags a, a, b and a, b, b both have two distinct values but
// differ at a, 2 against 1.
Boolean TableEqual(CFTypeRef a, CFTypeRef b) {
  auto x = static_cast<const ZEKCFValueTable*>(a), y = static_cast<const ZEKCFValueTable*>(b);
  if (x->table.size() != y->table.size()) return false;
  for (const auto& e : x->table.entries()) {
    if (e.count == 0) continue;
    ptrdiff_t at = y->table.Find(e.key);
    if (at < 0 || y->table.entries()[static_cast<size_t>(at)].count != e.count) return false;
  }
  return true;
}

// Equal tables have equal totals whatever their order, which is all a hash must promise. Different
// tables of the same total collide, and TableEqual tells them apart.
CFHashCode TableHash(CFTypeRef cf) { return static_cast<CFHashCode>(static_cast<const ZEKCFValueTable*>(cf)->Total()); }

template <typename T>
T* NewTable(CFTypeID type, const ValueCallBacks& callbacks, bool is_mutable) {
  // The type ID decides whether repeats count, so T and type must name the same kind.
  T* t = Create<T>(type, callbacks, type == kBagType);
  if (t != nullptr && is_mutable) t->flags |= kMutable;
  return t;
}

// Adds one occurrence (bags) or the value if absent (sets); `replace` swaps
// in the new value object for an equal one.
void Put(ZEKCFValueTable* t, const void* value, bool add, bool replace) {
  if (t == nullptr) return;
  const ValueCallBacks& cb = t->table.key_callbacks();
  ptrdiff_t at = t->table.Find(value);
  if (at < 0) {
    // Stores the pointer Retain returns, which need not be the one passed in. A replace without
    // add leaves an absent value absent.
    if (add) t->table.Append(cb.Retain(value), nullptr);
    return;
  }
  auto& e = t->table.entries()[static_cast<size_t>(at)];
  if (replace) {
    // The new value is retained before the old one is released, so replacing an object with itself
    // cannot free it halfway. The count stays as it was.
    const void* old = e.key;
    for (CFIndex k = 0; k < e.count; ++k) e.key = cb.Retain(value);
    for (CFIndex k = 0; k < e.count; ++k) cb.Release(old);
  } else if (add && t->is_bag) {
    cb.Retain(e.key);  // every occurrence holds a reference
    ++e.count;
  }
}

// Takes away one occurrence: with a held twice, the first call leaves a count of 1 and the second
// erases the entry.
void Remove(ZEKCFValueTable* t, const void* value) {
  if (t == nullptr) return;
  ptrdiff_t at = t->table.Find(value);
  if (at < 0) return;
  auto& e = t->table.entries()[static_cast<size_t>(at)];
  // Saved because the entry may be gone after Erase. The release comes last, so a callback that
  // looks at the table finds it already updated.
  const void* key = e.key;
  if (e.count > 1) {
    --e.count;
  } else {
    t->table.Erase(static_cast<size_t>(at));
  }
  t->table.key_callbacks().Release(key);
}

template <typename T>
T* CreateFrom(CFTypeID type, const void** values, CFIndex n, const ValueCallBacks& callbacks) {
  // Null values are accepted when n is 0 and give an empty table; a negative n gives null.
  if (n < 0 || (n > 0 && values == nullptr)) return nullptr;
  T* t = NewTable<T>(type, callbacks, false);
  if (t == nullptr) return nullptr;
  // Put is called directly rather than through Writable, so the table can be filled although it is
  // immutable. From a, a, b a set keeps the first a and b, while a bag holds a with count 2.
  for (CFIndex i = 0; i < n; ++i) Put(t, values[i], true, false);
  return t;
}

template <typename T>
T* CopyFrom(CFTypeID type, CFTypeRef source, bool is_mutable) {
  // The copy takes over the source's callbacks, so it compares and hashes values the same way. A
  // source of the wrong kind gives null.
  const ZEKCFValueTable* from = Readable(source, type);
  if (from == nullptr) return nullptr;
  T* t = NewTable<T>(type, from->table.key_callbacks(), is_mutable);
  if (t == nullptr) return nullptr;
  for (const auto& e : from->table.entries()) {
    if (e.count == 0) continue;
    // One retain per occurrence, then a single Append with the whole count. The source's values
    // are already distinct, so no lookup is needed.
    for (CFIndex k = 0; k < e.count; ++k) t->table.key_callbacks().Retain(e.key);
    t->table.Append(e.key, nullptr, e.count);
  }
  return t;
}

// Writes one pointer per occurrence without a bound, so the array must have room for Total() of
// them. The pointers are not retained for the caller.
void GetValues(const ZEKCFValueTable* t, const void** values) {
  if (t == nullptr || values == nullptr) return;
  size_t i = 0;
  for (const auto& e : t->table.entries())
    for (CFIndex k = 0; k < e.count; ++k) values[i++] = e.key;
}

void Apply(const ZEKCFValueTable* t, void (*applier)(const void*, void*), void* context) {
  if (t == nullptr || applier == nullptr) return;
  const auto& entries = t->table.entries();
  // Index and limits are checked again after each call, because the applier may change the table.
  // If it shrinks, the loop ends instead of reading past the end.
  for (size_t i = 0; i < entries.size(); ++i)
    for (CFIndex k = 0; i < entries.size() && k < entries[i].count; ++k) applier(entries[i].key, context);
}

// Hands back the stored object, which may be a different but equal one to candidate. When nothing
// is found, *value is left untouched.
Boolean GetIfPresent(const ZEKCFValueTable* t, const void* candidate, const void** value) {
  if (t == nullptr) return false;
  ptrdiff_t at = t->table.Find(candidate);
  if (at < 0) return false;
  if (value != nullptr) *value = t->table.entries()[static_cast<size_t>(at)].key;
  return true;
}

CFIndex CountOf(const ZEKCFValueTable* t, const void* value) {
  if (t == nullptr) return 0;
  ptrdiff_t at = t->table.Find(value);
  return at < 0 ? 0 : t->table.entries()[static_cast<size_t>(at)].count;
}

}  // namespace

const ClassDescriptor zek::cf::kSetClass = {"CFSet", &Destroy<ZEKCFSet>, &TableEqual, &TableHash,
                                            &CopyContainerDescription};
const ClassDescriptor zek::cf::kBagClass = {"CFBag", &Destroy<ZEKCFBag>, &TableEqual, &TableHash,
                                            &CopyContainerDescription};

// ---- CFSet ----

CFTypeID CFSetGetTypeID(void) { return kSetType; }
CFSetRef CFSetCreate(CFAllocatorRef, const void** values, CFIndex num_values, const CFSetCallBacks* call_backs) {
  return CreateFrom<ZEKCFSet>(kSetType, values, num_values, FromCallBacks(call_backs, true));
}
// An immutable set cannot change, so it is shared by adding a reference. A mutable one is really
// copied, and either way the caller owns one reference.
CFSetRef CFSetCreateCopy(CFAllocatorRef, CFSetRef the_set) {
  if (IsKind(the_set, kSetType) && !IsMutable(the_set)) return static_cast<CFSetRef>(CFRetain(the_set));
  return CopyFrom<ZEKCFSet>(kSetType, the_set, false);
}
// The capacity argument is ignored and sets no limit.
CFMutableSetRef CFSetCreateMutable(CFAllocatorRef, CFIndex, const CFSetCallBacks* call_backs) {
  return NewTable<ZEKCFSet>(kSetType, FromCallBacks(call_backs, true), true);
}
// Makes a new table even from an immutable source, since the result will be written to.
CFMutableSetRef CFSetCreateMutableCopy(CFAllocatorRef, CFIndex, CFSetRef the_set) {
  return CopyFrom<ZEKCFSet>(kSetType, the_set, true);
}
CFIndex CFSetGetCount(CFSetRef the_set) {
  auto t = Readable(the_set, kSetType);
  return t != nullptr ? t->Total() : 0;
}
CFIndex CFSetGetCountOfValue(CFSetRef the_set, const void* value) { return CountOf(Readable(the_set, kSetType), value); }
Boolean CFSetContainsValue(CFSetRef the_set, const void* value) { return CFSetGetCountOfValue(the_set, value) > 0; }
// Null can mean absent or a stored null value; CFSetGetValueIfPresent tells the two apart.
const void* CFSetGetValue(CFSetRef the_set, const void* value) {
  const void* found = nullptr;
  GetIfPresent(Readable(the_set, kSetType), value, &found);
  return found;
}
Boolean CFSetGetValueIfPresent(CFSetRef the_set, const void* candidate, const void** value) {
  return GetIfPresent(Readable(the_set, kSetType), candidate, value);
}
void CFSetGetValues(CFSetRef the_set, const void** values) { GetValues(Readable(the_set, kSetType), values); }
void CFSetApplyFunction(CFSetRef the_set, CFSetApplierFunction applier, void* context) {
  Apply(Readable(the_set, kSetType), applier, context);
}
// If an equal value is already there, the stored object stays and the new one is not retained.
void CFSetAddValue(CFMutableSetRef the_set, const void* value) { Put(Writable(the_set, kSetType), value, true, false); }
// Acts only when an equal value is present, swapping in the new object.
void CFSetReplaceValue(CFMutableSetRef the_set, const void* value) {
  Put(Writable(the_set, kSetType), value, false, true);
}
// Combines the two calls above: adds an absent value and replaces a present one.
void CFSetSetValue(CFMutableSetRef the_set, const void* value) { Put(Writable(the_set, kSetType), value, true, true); }
void CFSetRemoveValue(CFMutableSetRef the_set, const void* value) { Remove(Writable(the_set, kSetType), value); }
void CFSetRemoveAllValues(CFMutableSetRef the_set) {
  if (auto t = Writable(the_set, kSetType)) t->ReleaseAll();
}

// ---- CFBag ----

CFTypeID CFBagGetTypeID(void) { return kBagType; }
CFBagRef CFBagCreate(CFAllocatorRef, const void** values, CFIndex num_values, const CFBagCallBacks* call_backs) {
  return CreateFrom<ZEKCFBag>(kBagType, values, num_values, FromCallBacks(call_backs, true));
}
// Shares an immutable bag and copies a mutable one, as CFSetCreateCopy does for sets.
CFBagRef CFBagCreateCopy(CFAllocatorRef, CFBagRef the_bag) {
  if (IsKind(the_bag, kBagType) && !IsMutable(the_bag)) return static_cast<CFBagRef>(CFRetain(the_bag));
  return CopyFrom<ZEKCFBag>(kBagType, the_bag, false);
}
CFMutableBagRef CFBagCreateMutable(CFAllocatorRef, CFIndex, const CFBagCallBacks* call_backs) {
  return NewTable<ZEKCFBag>(kBagType, FromCallBacks(call_backs, true), true);
}
CFMutableBagRef CFBagCreateMutableCopy(CFAllocatorRef, CFIndex, CFBagRef the_bag) {
  return CopyFrom<ZEKCFBag>(kBagType, the_bag, true);
}
// Counts occurrences, not distinct values, so it is also the array size CFBagGetValues needs.
CFIndex CFBagGetCount(CFBagRef the_bag) {
  auto t = Readable(the_bag, kBagType);
  return t != nullptr ? t->Total() : 0;
}
CFIndex CFBagGetCountOfValue(CFBagRef the_bag, const void* value) { return CountOf(Readable(the_bag, kBagType), value); }
Boolean CFBagContainsValue(CFBagRef the_bag, const void* value) { return CFBagGetCountOfValue(the_bag, value) > 0; }
const void* CFBagGetValue(CFBagRef the_bag, const void* value) {
  const void* found = nullptr;
  GetIfPresent(Readable(the_bag, kBagType), value, &found);
  return found;
}
Boolean CFBagGetValueIfPresent(CFBagRef the_bag, const void* candidate, const void** value) {
  return GetIfPresent(Readable(the_bag, kBagType), candidate, value);
}
void CFBagGetValues(CFBagRef the_bag, const void** values) { GetValues(Readable(the_bag, kBagType), values); }
// Calls the applier once per occurrence, so a value held three times is passed three times.
void CFBagApplyFunction(CFBagRef the_bag, CFBagApplierFunction applier, void* context) {
  Apply(Readable(the_bag, kBagType), applier, context);
}
// A repeat raises the count and retains the object already stored, not the equal one passed in.
void CFBagAddValue(CFMutableBagRef the_bag, const void* value) { Put(Writable(the_bag, kBagType), value, true, false); }
void CFBagReplaceValue(CFMutableBagRef the_bag, const void* value) {
  Put(Writable(the_bag, kBagType), value, false, true);
}
// Does not add an occurrence to a present value: one held twice is replaced and still counts 2,
// while an absent one is added with count 1.
void CFBagSetValue(CFMutableBagRef the_bag, const void* value) { Put(Writable(the_bag, kBagType), value, true, true); }
// Removes a single occurrence; the value remains while its count is above zero.
void CFBagRemoveValue(CFMutableBagRef the_bag, const void* value) { Remove(Writable(the_bag, kBagType), value); }
// The bag stays usable and can be filled again afterwards.
void CFBagRemoveAllValues(CFMutableBagRef the_bag) {
  if (auto t = Writable(the_bag, kBagType)) t->ReleaseAll();
}
