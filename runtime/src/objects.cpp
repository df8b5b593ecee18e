// Host objects: allocation with the common header, reference counting,
// destruction (plugin destructors, sibling releases, built-in state), and
// the states of the built-in classes.
#include <cstdlib>
#include <cstring>

#include "internal.h"
#include "siblings.h"

namespace zekrt {

namespace {
std::atomic<Runtime::Impl*> g_current{nullptr};
}  // namespace

// The acquire load pairs with the release store below: a thread that sees the new pointer also
// sees what was written to the Impl before it was published.
Runtime::Impl* CurrentImpl() noexcept { return g_current.load(std::memory_order_acquire); }
void SetCurrentImpl(Runtime::Impl* impl) noexcept { g_current.store(impl, std::memory_order_release); }

// Takes the mutex, so it may be called from a thread other than the host thread.
void Runtime::Impl::Problem(std::string text) {
  std::lock_guard<std::mutex> lock(problems_mutex);
  problems.push_back(std::move(text));
}

ClassInfo* Runtime::Impl::FindClass(std::string_view name) const {
  auto it = class_by_name.find(Lower(name));
  return it == class_by_name.end() ? nullptr : it->second;
}

ClassInfo* Runtime::Impl::AddClass(std::unique_ptr<ClassInfo> cls) {
  ClassInfo* raw = cls.get();
  // A second class with the same name, ignoring case, takes over the lookup. The earlier ClassInfo
  // stays in classes, so pointers to it from objects and subclasses remain valid.
  class_by_name[Lower(raw->name)] = raw;
  classes.push_back(std::move(cls));
  return raw;
}

ObjectRecord* Runtime::Impl::Record(REALobject object) const {
  if (!object) return nullptr;
  // The handle is only used as a key and not dereferenced, which is what lets Lock and Unlock
  // report a dead or foreign handle instead of reading through it.
  auto it = objects.find(object);
  return it == objects.end() ? nullptr : it->second.get();
}

// StateOf casts the state statically by the Builtin kind, so each kind must get exactly the struct
// its callers ask for.
static std::unique_ptr<State> NewState(Builtin kind) {
  switch (kind) {
    case Builtin::kVariant: return std::make_unique<VariantState>();
    case Builtin::kDictionary: return std::make_unique<DictionaryState>();
    case Builtin::kDate: return std::make_unique<DateState>();
    case Builtin::kFolderItem: return std::make_unique<FolderItemState>();
    case Builtin::kMemoryBlock: return std::make_unique<MemoryBlockState>();
    case Builtin::kArray: return std::make_unique<ArrayState>();
    case Builtin::kException: return std::make_unique<ExceptionState>();
    case Builtin::kNone:
    case Builtin::kObject: return nullptr;
  }
  return nullptr;
}

REALobject Runtime::Impl::Allocate(ClassInfo* cls) {
  // A machine word of slack after the data: a direct "Integer" field read as a
  // word may reach 4 bytes past a 32-bit-sized record.
  // Room for the data of every class up the chain, each at its own offset.
  size_t size = sizeof(ObjectHeader);
  // On a 64-bit machine a class with data_offset 24 and data_size 12 needs 24 + 12 + 8 = 44 bytes;
  // the largest need along the chain wins.
  for (ClassInfo* c = cls; c; c = c->super)
    size = std::max<size_t>(size, size_t{c->data_offset} + c->data_size + sizeof(void*));
  // Zeroed memory matters: SetProperty reads the old handle from a string or object field and
  // releases it unless it is nil.
  void* block = std::calloc(1, size);
  if (!block) return nullptr;
  auto handle = static_cast<REALobject>(block);
  auto record = std::make_unique<ObjectRecord>();
  record->handle = handle;
  record->cls = cls;
  record->refs = 1;
  record->serial = next_serial++;
  for (ClassInfo* c = cls; c; c = c->super) {
    // The nearest built-in ancestor decides, so a plugin class derived from a date class gets a
    // DateState of its own.
    if (c->builtin != Builtin::kNone) {
      record->state = NewState(c->builtin);
      break;
    }
  }
  auto* header = static_cast<ObjectHeader*>(block);
  header->cls = cls;
  header->record = record.get();
  // ArrayResize reaches the header's storage word through owner, so it must be set before the
  // first resize. For an object without state the cast simply yields null.
  if (auto* array = dynamic_cast<ArrayState*>(record->state.get())) array->owner = handle;
  // The object is registered before any initialiser runs, since an initialiser may lock the handle
  // or read its properties, and both go through Record.
  objects.emplace(handle, std::move(record));

  if (cls->sibling == SiblingKind::kCFWrapper) {
    uint32_t tag = config.faults.wrapper_tag.value_or(kREALWrapperReadyTag);
    std::memcpy(static_cast<char*>(block) + kREALWrapperTagOffset, &tag, sizeof tag);
  }
  // Plugin class initialisers (record field 6), base class first.
  std::vector<ClassInfo*> chain;
  // Inserting at the front reverses the walk, which goes from the derived class to the base.
  for (ClassInfo* c = cls; c; c = c->super) chain.insert(chain.begin(), c);
  for (ClassInfo* c : chain)
    if (c->kind == ClassKind::kPlugin && c->constructor) reinterpret_cast<void (*)(REALobject)>(c->constructor)(handle);
  return handle;
}

void Runtime::Impl::Lock(REALobject object) {
  ObjectRecord* r = Record(object);
  if (!r) {
    Problem("REALLockObject on a handle that is not a live object");
    return;
  }
  ++r->refs;
}

void Runtime::Impl::Unlock(REALobject object) {
  ObjectRecord* r = Record(object);
  if (!r) {
    Problem("REALUnlockObject on a handle that is not a live object");
    return;
  }
  // The count is 0 while an object is being destroyed, so a surplus unlock from its own destructor
  // ends here and does not push the count below zero.
  if (r->refs <= 0) {
    Problem("REALUnlockObject on an object of class " + r->cls->name + " that holds no reference");
    return;
  }
  // A destructor may lock and unlock its own object, taking the count from 0 to 1 and back to 0.
  // Without the dying test that would enter Destroy again and free the block twice.
  if (--r->refs == 0 && !r->dying) Destroy(r);
}

// Plugin destructors and the sibling release run while the handle is still registered and its
// memory intact. State, record and block go after them, in that order.
void Runtime::Impl::Destroy(ObjectRecord* record) {
  record->dying = true;
  // Handle and class are copied out because erasing the map entry further down frees the record.
  REALobject handle = record->handle;
  ClassInfo* cls = record->cls;
  // Plugin destructors (record field 7), most derived first.
  for (ClassInfo* c = cls; c; c = c->super)
    if (c->kind == ClassKind::kPlugin && c->destructor) reinterpret_cast<void (*)(REALobject)>(c->destructor)(handle);
  if (cls->sibling != SiblingKind::kNone) ReleaseSiblingReference(cls, handle);
  record->state.reset();  // may release contained objects and strings
  if (record->refs > 0)
    Problem("object of class " + cls->name + " locked by its destructor and destroyed anyway");
  destroyed_by_class[cls->name]++;
  objects.erase(handle);
  std::free(handle);
}

void Runtime::Impl::DestroyAll() {
  // Starts from begin() each time, since destroying one object can release and erase others, which
  // would invalidate a running iterator.
  while (!objects.empty()) {
    ObjectRecord* r = objects.begin()->second.get();
    // Objects that were still referenced at shutdown are forced to 0, so Destroy reports only
    // locks taken by destructors.
    r->refs = 0;
    Destroy(r);
  }
  // Strings go last, because the states destroyed above still unlock the ones they hold. Whatever
  // is left is freed without regard to its count.
  for (StringRep* s : strings) {
    std::free(s->buffer);
    delete s;
  }
  strings.clear();
  for (const void* p : string_data) std::free(const_cast<void*>(p));
  string_data.clear();
}

// ---- Built-in states --------------------------------------------------------

VariantState::~VariantState() {
  if (s)
    if (auto* rt = CurrentImpl()) rt->UnlockString(s);
}

DictionaryState::~DictionaryState() {
  auto* rt = CurrentImpl();
  if (!rt) return;
  // Unlocking may run plugin destructors, so the entries are moved to a local first and the loop
  // does not depend on the member.
  auto held = std::move(entries);
  for (auto& [key, value] : held) {
    if (key) rt->Unlock(key);
    if (value) rt->Unlock(value);
  }
}

ArrayState::~ArrayState() {
  auto* rt = CurrentImpl();
  if (rt && HoldsHandles()) {
    for (int32_t i = 0; i < count; ++i) {
      void* h = nullptr;
      // Elements are found at index times width and copied out as raw handles; nil slots own
      // nothing.
      std::memcpy(&h, storage + static_cast<size_t>(i) * width, sizeof h);
      if (!h) continue;
      if (HoldsStrings())
        rt->UnlockString(static_cast<REALstring>(h));
      else
        rt->Unlock(static_cast<REALobject>(h));
    }
  }
  std::free(storage);
}

ExceptionState::~ExceptionState() {
  if (message)
    if (auto* rt = CurrentImpl()) rt->UnlockString(message);
}

// ---- Arrays -----------------------------------------------------------------

static size_t ElementWidth(int32_t element_type) {
  // Handles take the default of one machine word, as does any code not listed.
  switch (element_type) {
    case kREALTypeInt32:
    case kREALTypeSingle: return 4;
    case kREALTypeInt64:
    case kREALTypeDouble: return 8;
    case kREALTypeBoolean: return 1;
    default: return sizeof(void*);
  }
}

REALobject Runtime::Impl::NewArray(int32_t element_type, int32_t count) {
  ClassInfo* cls = FindClass("Array");
  // Allocate dereferences the class, so the built-in classes must have been registered before the
  // first array is made.
  REALobject handle = Allocate(cls);
  if (!handle) return nullptr;
  auto* a = static_cast<ArrayState*>(Record(handle)->state.get());
  a->element_type = element_type;
  a->width = ElementWidth(element_type);
  ArrayResize(a, count < 0 ? 0 : count);
  return handle;
}

void Runtime::Impl::ArrayResize(ArrayState* a, int32_t count) {
  // At least one slot is kept, so even an empty array has storage that is not null.
  size_t needed = static_cast<size_t>(count > 0 ? count : 1);
  if (needed > a->capacity) {
    // Doubling keeps repeated appends cheap. Going from capacity 4 to 5 elements of width 4 gives
    // max(5, 8) = 8 slots: 32 zeroed bytes, of which the first 16 are copied over.
    size_t capacity = std::max(needed, a->capacity * 2);
    auto* grown = static_cast<unsigned char*>(std::calloc(capacity, a->width));
    if (a->storage) std::memcpy(grown, a->storage, a->capacity * a->width);
    std::free(a->storage);
    a->storage = grown;
    a->capacity = capacity;
  }
  // Only bytes are cleared and no reference is released, so whoever shrinks an array of handles
  // has to unlock the dropped ones beforehand.
  if (count < a->count)  // clear what falls off so a later growth starts from nil
    std::memset(a->storage + static_cast<size_t>(count) * a->width, 0,
                static_cast<size_t>(a->count - count) * a->width);
  a->count = count;
  auto* header = reinterpret_cast<ObjectHeader*>(a->owner);
  // Written after every resize, because growth moves the buffer and the header would otherwise
  // point at freed memory.
  header->storage = config.faults.nil_array_storage_word ? nullptr : a->storage;
}

}  // namespace zekrt
