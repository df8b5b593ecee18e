// Host methods that plugins find by declaration: the Dictionary's accessors,
// the folder item's TrueItem, the globals VarType and LenB, and the methods
// of plugin classes. Also raising exceptions.
#include <dirent.h>

#include <algorithm>

#include "internal.h"

namespace zekrt {

namespace {

// Counts the call and checks the thread; nil when the call is refused.
Runtime::Impl* EnterMethod(const char* declaration) {
  // Each host method starts here and returns an empty result on null. A call from the wrong thread
  // is reported but not counted.
  Runtime::Impl* rt = CurrentImpl();
  if (!rt) return nullptr;
  if (!rt->OnHostThread()) {
    rt->Problem(std::string("host method \"") + declaration + "\" called from a thread other than the host's");
    return nullptr;
  }
  rt->CountMethod(declaration);
  return rt;
}

// Each text serves both as the key a method is looked up by and as the name its calls are counted
// under, so the table and the methods share these constants.
constexpr const char* kValueGet = "Value(key As Variant) As Variant";
constexpr const char* kValueSet = "Value(key As Variant, Assigns _value As Variant)";
constexpr const char* kKeyAt = "Key(index As Integer) As Variant";
constexpr const char* kHasKey = "HasKey(key As Variant) As Boolean";
constexpr const char* kRemove = "Remove(key As Variant)";
constexpr const char* kTrueItem = "TrueItem(Index as integer) as Folderitem";
constexpr const char* kVarType = "VarType(value As Variant) As Int32";
constexpr const char* kLenB = "LenB( s as string ) as integer";

// Raising only records the exception and then returns, so callers must still leave by themselves
// when this gives null.
DictionaryState* DictionaryOf(Runtime::Impl* rt, REALobject d) {
  auto* state = rt->StateOf<DictionaryState>(d, Builtin::kDictionary);
  if (!state) rt->RaiseNew("NilObjectException", "");
  return state;
}

// A linear search by variant equality, not by handle, so a different object with an equal value
// finds the entry. The result is a position, or -1.
ptrdiff_t FindKey(Runtime::Impl* rt, DictionaryState* d, REALobject key) {
  for (size_t i = 0; i < d->entries.size(); ++i)
    if (rt->VariantsEqual(d->entries[i].first, key)) return static_cast<ptrdiff_t>(i);
  return -1;
}

REALobject DictionaryValue(REALobject dictionary, REALobject key) {
  Runtime::Impl* rt = EnterMethod(kValueGet);
  if (!rt) return nullptr;
  DictionaryState* d = DictionaryOf(rt, dictionary);
  if (!d) return nullptr;
  ptrdiff_t at = FindKey(rt, d, key);
  if (at < 0) {
    rt->RaiseNew("KeyNotFoundException", "");
    return nullptr;
  }
  // The caller receives a reference of its own, while the dictionary keeps its one. A stored nil
  // also returns null, but without an exception, which is what tells it from a missing key.
  REALobject value = d->entries[static_cast<size_t>(at)].second;
  if (value) rt->Lock(value);
  return value;
}

void DictionarySetValue(REALobject dictionary, REALobject key, REALobject value) {
  Runtime::Impl* rt = EnterMethod(kValueSet);
  if (!rt) return;
  DictionaryState* d = DictionaryOf(rt, dictionary);
  if (!d) return;
  if ((key && !rt->Record(key)) || (value && !rt->Record(value))) {
    rt->Problem("Dictionary value setter given a handle that is not a live object");
    return;
  }
  // The new value is locked before the old one is unlocked; if both are the same object, the
  // reverse order could destroy it in between.
  if (value) rt->Lock(value);
  ptrdiff_t at = FindKey(rt, d, key);
  if (at >= 0) {
    // An existing entry keeps its original key object and its position, so the key passed in gets
    // no lock on this path.
    REALobject old = std::exchange(d->entries[static_cast<size_t>(at)].second, value);
    if (old) rt->Unlock(old);
    return;
  }
  if (key) rt->Lock(key);
  d->entries.emplace_back(key, value);
}

REALobject DictionaryKey(REALobject dictionary, int32_t index) {
  Runtime::Impl* rt = EnterMethod(kKeyAt);
  if (!rt) return nullptr;
  DictionaryState* d = DictionaryOf(rt, dictionary);
  if (!d) return nullptr;
  // Indexes start at 0 and follow the order in which keys were added; replacing a value does not
  // move its key.
  if (index < 0 || static_cast<size_t>(index) >= d->entries.size()) {
    rt->RaiseNew("OutOfBoundsException", "");
    return nullptr;
  }
  REALobject key = d->entries[static_cast<size_t>(index)].first;
  if (key) rt->Lock(key);
  return key;
}

RBBoolean DictionaryHasKey(REALobject dictionary, REALobject key) {
  Runtime::Impl* rt = EnterMethod(kHasKey);
  if (!rt) return 0;
  DictionaryState* d = DictionaryOf(rt, dictionary);
  return d && FindKey(rt, d, key) >= 0;
}

void DictionaryRemove(REALobject dictionary, REALobject key) {
  Runtime::Impl* rt = EnterMethod(kRemove);
  if (!rt) return;
  DictionaryState* d = DictionaryOf(rt, dictionary);
  if (!d) return;
  ptrdiff_t at = FindKey(rt, d, key);
  if (at < 0) {
    rt->RaiseNew("KeyNotFoundException", "");
    return;
  }
  // The handles are copied out and the entry erased before either is unlocked, so the dictionary
  // no longer refers to an object that the unlock may destroy. Later entries move down by one
  // index.
  auto entry = d->entries[static_cast<size_t>(at)];
  d->entries.erase(d->entries.begin() + at);
  if (entry.first) rt->Unlock(entry.first);
  if (entry.second) rt->Unlock(entry.second);
}

// The index-th entry (from 1) of a folder, in name order, without resolving
// links; nil for anything else.
REALfolderItem FolderItemTrueItem(REALfolderItem item, int32_t index) {
  Runtime::Impl* rt = EnterMethod(kTrueItem);
  if (!rt) return nullptr;
  auto* f = rt->StateOf<FolderItemState>(item, Builtin::kFolderItem);
  if (!f) return nullptr;
  std::vector<std::string> names;
  // A folder that cannot be opened leaves the list empty, so each index then gives nil rather than
  // an exception.
  if (DIR* dir = ::opendir(f->path.c_str())) {
    while (dirent* e = ::readdir(dir)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    ::closedir(dir);
  }
  // readdir promises no order, so sorting is what gives an index its meaning. The comparison is by
  // bytes: "B" comes before "a". The list is read afresh on each call, so indexes shift when the
  // folder changes.
  std::sort(names.begin(), names.end());
  if (index < 1 || static_cast<size_t>(index) > names.size()) return nullptr;
  REALobject child = rt->Allocate(rt->FindClass("FolderItem"));
  if (child) {
    // The root is the one path that already ends in a slash, so it contributes nothing here.
    std::string base = f->path == "/" ? "" : f->path;
    rt->StateOf<FolderItemState>(child, Builtin::kFolderItem)->path = base + "/" + names[static_cast<size_t>(index - 1)];
  }
  return child;
}

int32_t GlobalVarType(REALobject value) {
  Runtime::Impl* rt = EnterMethod(kVarType);
  if (!rt) return 0;
  return rt->VarTypeOf(value);
}

int32_t GlobalLenB(REALstring s) {
  Runtime::Impl* rt = EnterMethod(kLenB);
  if (!rt) return 0;
  StringRep* rep = rt->Rep(s);
  // A handle without a string behind it, such as nil, counts as length 0.
  return rep ? static_cast<int32_t>(rep->size()) : 0;
}

struct HostMethod {
  Builtin owner;  // kNone: a global method
  const char* declaration;
  void* function;
};

// The functions are stored as bare pointers, so nothing checks them against their declarations. A
// changed parameter or result must be changed in both, since a plugin calls through the type it
// declared.
const HostMethod kHostMethods[] = {
    {Builtin::kDictionary, kValueGet, reinterpret_cast<void*>(&DictionaryValue)},
    {Builtin::kDictionary, kValueSet, reinterpret_cast<void*>(&DictionarySetValue)},
    {Builtin::kDictionary, kKeyAt, reinterpret_cast<void*>(&DictionaryKey)},
    {Builtin::kDictionary, kHasKey, reinterpret_cast<void*>(&DictionaryHasKey)},
    {Builtin::kDictionary, kRemove, reinterpret_cast<void*>(&DictionaryRemove)},
    {Builtin::kFolderItem, kTrueItem, reinterpret_cast<void*>(&FolderItemTrueItem)},
    {Builtin::kNone, kVarType, reinterpret_cast<void*>(&GlobalVarType)},
    {Builtin::kNone, kLenB, reinterpret_cast<void*>(&GlobalLenB)},
};

}  // namespace

// Counting by the normalized form lets spellings that normalize alike share one counter.
void Runtime::Impl::CountMethod(const char* declaration) { method_calls[NormalizeDeclaration(declaration)]++; }

// Searches from the object's own class upwards, and at each level looks at registered methods
// before built-in ones, so the most derived match wins. The whole normalized declaration must
// match; overloads are not weighed by argument types.
void* Runtime::Impl::LoadObjectMethod(REALobject object, const char* declaration) {
  ObjectRecord* r = Record(object);
  if (!r || !declaration) return nullptr;
  std::string wanted = NormalizeDeclaration(declaration);
  for (ClassInfo* c = r->cls; c; c = c->super) {
    for (const MethodEntry& m : c->methods)
      if (NormalizeDeclaration(m.info.declaration) == wanted) return reinterpret_cast<void*>(m.function);
    // Global methods are also marked kNone, so without this test a class that is not built in
    // would match VarType and LenB as its own methods. The loop still goes on to the superclass.
    if (c->builtin == Builtin::kNone) continue;
    for (const HostMethod& m : kHostMethods)
      if (m.owner == c->builtin && NormalizeDeclaration(m.declaration) == wanted) return m.function;
  }
  return nullptr;
}

void* Runtime::Impl::LoadGlobalMethod(const char* declaration) {
  if (!declaration) return nullptr;
  std::string wanted = NormalizeDeclaration(declaration);
  for (const HostMethod& m : kHostMethods)
    if (m.owner == Builtin::kNone && NormalizeDeclaration(m.declaration) == wanted) return m.function;
  return nullptr;
}

// Stores the exception in the innermost frame, or in stray_exception when no call is running, and
// takes a reference for that slot. It does not unwind anything: control returns to the code that
// raised it.
void Runtime::Impl::Raise(REALobject exception) {
  if (!Record(exception)) {
    Problem("RuntimeRaiseException given a handle that is not a live object");
    return;
  }
  REALobject& slot = frames.empty() ? stray_exception : frames.back().exception;
  // Leaving before the lock means that a later exception gains no reference here and stays its
  // raiser's to release.
  if (slot) return;  // the first exception of a call is the one the caller sees
  Lock(exception);
  slot = exception;
  if (frames.empty()) Problem("exception raised outside of any call");
}

void Runtime::Impl::RaiseNew(const char* class_name, std::string_view message) {
  REALobject e = Allocate(FindClass(class_name));
  if (!e) return;
  auto* state = StateOf<ExceptionState>(e, Builtin::kException);
  if (state && !message.empty()) state->message = NewString(message, kREALEncodingASCII);
  Raise(e);
  // Drops the reference from Allocate. If Raise kept the exception, its own lock holds it; if an
  // earlier one was already pending, the new object is let go here.
  Unlock(e);
}

}  // namespace zekrt
