// The object model: class registry, retain and release, equality, hashing,
// descriptions, the null object, allocators and the leak ledger.
#include "cf_internal.h"

#include <CoreFoundation/ZEKCFTestSupport.h>

#include <array>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <unordered_set>

namespace zek::cf {
namespace {

// Maps type IDs to class descriptors and sends finalizing, equality, hashing and description
// through the hooks found there. An object enters through StartLife with one reference and a place
// in the tally for its type. The CFRelease that drops the last reference hands it to Finalize,
// which undoes both. Immortal objects bypass the count, and their retains and releases move one
// shared balance instead. The ledger functions at the end read these tallies, and calling one of
// them also turns on the listing of objects created from then on.
constexpr CFTypeID kMaxTypes = 512;

// Built-in kinds are in place from the start; RegisterClass fills the rest.
constinit std::array<std::atomic<const ClassDescriptor*>, kMaxTypes> gClasses = {
    nullptr,           &kAllocatorClass, &kNullClass,       &kBooleanClass,
    &kNumberClass,     &kStringClass,    &kDataClass,       &kArrayClass,
    &kDictionaryClass, &kSetClass,       &kBagClass,        &kDateClass,
    &kTimeZoneClass,   &kURLClass,       &kAttributedStringClass, &kCharacterSetClass,
    &kBundleClass,     &kUUIDClass,      &kErrorClass,
};
// Read and written only under gRegisterMutex, so relaxed access is enough.
constinit std::atomic<CFTypeID> gNextType{kFirstRegisteredType};
constinit std::mutex gRegisterMutex;

// Live objects per type ID. Slot 0 also takes objects whose type was out of range in StartLife.
constinit std::array<std::atomic<CFIndex>, kMaxTypes> gLive{};
// Retains minus releases on immortal objects. It goes negative when releases outnumber retains.
constinit std::atomic<CFIndex> gImmortalBalance{0};

// The list of live objects exists only for ZEKCFDumpLiveObjects. It is kept
// from the first use of the ledger on (a test's SetUp), so ordinary
// processes pay nothing for it. Sharded to keep threads apart.
constexpr uint32_t kListed = 1u << 1;
// Goes from false to true and is not reset, so an object marked kListed can rely on its shard
// entry.
constinit std::atomic<bool> gListObjects{false};
struct Shard {
  std::mutex mutex;
  std::unordered_set<const Object*> objects;
};
constexpr size_t kShards = 16;
Shard* Shards() {
  static Shard* shards = new Shard[kShards];  // never freed: used until exit
  return shards;
}
// The shard follows from the address alone, so insert and erase for one object meet at the same
// lock.
Shard& ShardOf(const Object* obj) {
  return Shards()[MixHash(reinterpret_cast<uintptr_t>(obj)) % kShards];
}

void EnableObjectList() { gListObjects.store(true, std::memory_order_relaxed); }

// Null for ID 0 and for slots not yet registered, so callers check before using a hook.
const ClassDescriptor* ClassOf(CFTypeRef cf) {
  CFTypeID type = Header(cf)->type_id;
  return type < kMaxTypes ? gClasses[type].load(std::memory_order_acquire) : nullptr;
}

// The object leaves its shard before its contents go, because ZEKCFDumpLiveObjects reads listed
// objects under the same lock. The finalize hook must not free the memory itself, since that
// happens here right after it.
void Finalize(Object* obj) {
  const ClassDescriptor* cls = ClassOf(obj);
  // Copied out now because the tally is updated after the memory has been freed.
  CFTypeID type = obj->type_id;
  if ((obj->flags & kListed) != 0) {
    Shard& shard = ShardOf(obj);
    std::lock_guard lock(shard.mutex);
    shard.objects.erase(obj);
  }
  if (cls != nullptr && cls->finalize != nullptr) cls->finalize(obj);
  ::operator delete(static_cast<void*>(obj));
  gLive[type].fetch_sub(1, std::memory_order_relaxed);
}

}  // namespace

// Keeps the address of cls, so the descriptor must outlive every object of the type. The last ID
// handed out is 511; after that the result is 0, which is no class.
CFTypeID RegisterClass(const ClassDescriptor& cls) noexcept {
  std::lock_guard lock(gRegisterMutex);
  CFTypeID type = gNextType.load(std::memory_order_relaxed);
  if (type >= kMaxTypes) return 0;
  // Pairs with the acquire loads in ClassOf and ClassForTypeID: a thread that sees the pointer
  // also sees the descriptor's fields.
  gClasses[type].store(&cls, std::memory_order_release);
  gNextType.store(type + 1, std::memory_order_relaxed);
  return type;
}

const ClassDescriptor* ClassForTypeID(CFTypeID type) noexcept {
  return type < kMaxTypes ? gClasses[type].load(std::memory_order_acquire) : nullptr;
}

// A type of 512 or more is stored as 0, which has no descriptor, so such an object gets the
// default behaviour and every later index into gLive stays in range.
void StartLife(Object* obj, CFTypeID type) noexcept {
  obj->type_id = static_cast<uint32_t>(type < kMaxTypes ? type : 0);
  obj->retain_count.store(1, std::memory_order_relaxed);
  gLive[obj->type_id].fetch_add(1, std::memory_order_relaxed);
  if (gListObjects.load(std::memory_order_relaxed)) {
    // Recorded per object, so one created before listing began is not looked up in a shard when it
    // dies.
    obj->flags |= kListed;
    Shard& shard = ShardOf(obj);
    std::lock_guard lock(shard.mutex);
    shard.objects.insert(obj);
  }
}

// Takes the object out of the list and the live tally, so it no longer shows up as a leak. The
// early return keeps a second call from lowering the tally twice.
void MakeImmortal(CFTypeRef cf) noexcept {
  auto* obj = const_cast<Object*>(Header(cf));
  if ((obj->flags & Object::kImmortal) != 0) return;
  if ((obj->flags & kListed) != 0) {
    Shard& shard = ShardOf(obj);
    std::lock_guard lock(shard.mutex);
    shard.objects.erase(obj);
    obj->flags &= ~kListed;
  }
  obj->flags |= Object::kImmortal;
  gLive[obj->type_id].fetch_sub(1, std::memory_order_relaxed);
}

// Uses only the class name and the address and runs no class hook, so the dump can call it while
// holding a shard lock. Text beyond 95 characters is cut off.
std::string DefaultDescription(CFTypeRef cf) {
  const ClassDescriptor* cls = ClassOf(cf);
  char text[96];
  std::snprintf(text, sizeof text, "<%s %p>", cls != nullptr ? cls->name : "CFType", cf);
  return text;
}

std::string DescriptionOf(CFTypeRef cf) {
  if (cf == nullptr) return "(null)";
  CFStringRef description = CFCopyDescription(cf);
  std::string text = UTF8Of(description);
  CFRelease(description);
  return text;
}

}  // namespace zek::cf

using namespace zek::cf;

// ---- The object model ----

CFTypeID CFGetTypeID(CFTypeRef cf) { return cf != nullptr ? Header(cf)->type_id : 0; }

// The caller owns the returned string; an unregistered ID gives null.
CFStringRef CFCopyTypeIDDescription(CFTypeID type_id) {
  const ClassDescriptor* cls = ClassForTypeID(type_id);
  return cls != nullptr ? CreateStringFromUTF8(cls->name) : nullptr;
}

CFTypeRef CFRetain(CFTypeRef cf) {
  if (cf == nullptr) return nullptr;
  auto* obj = const_cast<Object*>(Header(cf));
  if ((obj->flags & Object::kImmortal) != 0) {
    gImmortalBalance.fetch_add(1, std::memory_order_relaxed);
    return cf;
  }
  // A new reference can only come from an existing one, so no ordering is
  // needed on the way up.
  obj->retain_count.fetch_add(1, std::memory_order_relaxed);
  return cf;
}

// fetch_sub returns the count before the decrement, so 1 means this call gave up the last
// reference. Going from 2 to 1 frees nothing.
void CFRelease(CFTypeRef cf) {
  if (cf == nullptr) return;
  auto* obj = const_cast<Object*>(Header(cf));
  if ((obj->flags & Object::kImmortal) != 0) {
    gImmortalBalance.fetch_sub(1, std::memory_order_relaxed);
    return;
  }
  // Release publishes this thread's writes to the one that frees; acquire
  // lets the freeing thread see every other thread's writes.
  if (obj->retain_count.fetch_sub(1, std::memory_order_acq_rel) == 1) Finalize(obj);
}

// Only a snapshot, since other threads may change the count at once. Immortal objects report
// LONG_MAX.
CFIndex CFGetRetainCount(CFTypeRef cf) {
  if (cf == nullptr) return 0;
  const Object* obj = Header(cf);
  if ((obj->flags & Object::kImmortal) != 0) return LONG_MAX;
  return static_cast<CFIndex>(obj->retain_count.load(std::memory_order_relaxed));
}

// An equal hook is only called with two different, non-null objects of the same type. Without a
// hook, equality is identity.
Boolean CFEqual(CFTypeRef cf1, CFTypeRef cf2) {
  if (cf1 == cf2) return true;
  if (cf1 == nullptr || cf2 == nullptr) return false;
  if (Header(cf1)->type_id != Header(cf2)->type_id) return false;
  const ClassDescriptor* cls = ClassOf(cf1);
  return cls != nullptr && cls->equal != nullptr && cls->equal(cf1, cf2);
}

// The address fallback matches the identity fallback in CFEqual. A class that supplies equal must
// supply hash too, or equal objects would hash differently.
CFHashCode CFHash(CFTypeRef cf) {
  if (cf == nullptr) return 0;
  const ClassDescriptor* cls = ClassOf(cf);
  if (cls != nullptr && cls->hash != nullptr) return cls->hash(cf);
  return MixHash(reinterpret_cast<uintptr_t>(cf));
}

CFStringRef CFCopyDescription(CFTypeRef cf) {
  if (cf == nullptr) return nullptr;
  const ClassDescriptor* cls = ClassOf(cf);
  if (cls != nullptr && cls->copy_description != nullptr) return cls->copy_description(cf);
  return CreateStringFromUTF8(DefaultDescription(cf));
}

CFAllocatorRef CFGetAllocator(CFTypeRef) { return kCFAllocatorDefault; }

CFTypeRef CFMakeCollectable(CFTypeRef cf) { return cf; }

// ---- The null object ----

struct ZEKCFNull : Object {
  using Object::Object;
};

namespace {
constinit ZEKCFNull gNull{kNullType, 0};
// Retained because callers release every copied description.
CFStringRef DescribeNull(CFTypeRef) { return static_cast<CFStringRef>(CFRetain(CFSTR("<CFNull>"))); }
}  // namespace

const ClassDescriptor zek::cf::kNullClass = {"CFNull", nullptr, nullptr, nullptr, &DescribeNull};
const CFNullRef kCFNull = &gNull;
CFTypeID CFNullGetTypeID(void) { return kNullType; }

// ---- Allocators ----
// Every allocator allocates with malloc; kCFAllocatorNull allocates nothing
// and frees nothing, which is what a "no copy" creation with it relies on.

struct ZEKCFAllocator : Object {
  constexpr ZEKCFAllocator(bool null_allocator, const char* allocator_name)
      : Object(kAllocatorType, 0), is_null(null_allocator), name(allocator_name) {}
  bool is_null;
  const char* name;
};

namespace {
constinit ZEKCFAllocator gSystemAllocator{false, "kCFAllocatorSystemDefault"};
constinit ZEKCFAllocator gMallocAllocator{false, "kCFAllocatorMalloc"};
constinit ZEKCFAllocator gNullAllocator{true, "kCFAllocatorNull"};
constinit ZEKCFAllocator gContextAllocator{false, "kCFAllocatorUseContext"};

CFStringRef DescribeAllocator(CFTypeRef cf) {
  return CreateStringFromUTF8(std::string("<CFAllocator ") + static_cast<const ZEKCFAllocator*>(cf)->name + ">");
}
}  // namespace

const ClassDescriptor zek::cf::kAllocatorClass = {"CFAllocator", nullptr, nullptr, nullptr, &DescribeAllocator};
// The default allocator is the null pointer itself, so the functions below test only for
// kCFAllocatorNull and send everything else to malloc.
const CFAllocatorRef kCFAllocatorDefault = nullptr;
const CFAllocatorRef kCFAllocatorSystemDefault = &gSystemAllocator;
const CFAllocatorRef kCFAllocatorMalloc = &gMallocAllocator;
const CFAllocatorRef kCFAllocatorNull = &gNullAllocator;
const CFAllocatorRef kCFAllocatorUseContext = &gContextAllocator;

CFTypeID CFAllocatorGetTypeID(void) { return kAllocatorType; }
CFAllocatorRef CFAllocatorGetDefault(void) { return &gSystemAllocator; }

void* CFAllocatorAllocate(CFAllocatorRef allocator, CFIndex size, CFOptionFlags) {
  if (allocator == kCFAllocatorNull || size <= 0) return nullptr;
  return std::malloc(static_cast<size_t>(size));
}

// A size of zero or less frees the block and returns null. When realloc fails, the result is also
// null but the old block is still valid, so the caller must keep ptr until it has checked.
void* CFAllocatorReallocate(CFAllocatorRef allocator, void* ptr, CFIndex newsize, CFOptionFlags) {
  if (allocator == kCFAllocatorNull) return nullptr;
  if (newsize <= 0) {
    std::free(ptr);
    return nullptr;
  }
  return std::realloc(ptr, static_cast<size_t>(newsize));
}

void CFAllocatorDeallocate(CFAllocatorRef allocator, void* ptr) {
  if (allocator != kCFAllocatorNull) std::free(ptr);
}

// ---- The leak ledger ----

CFIndex ZEKCFGetLiveObjectCount(void) {
  // Even a plain count switches listing on, so a baseline read at the start of a test lets a later
  // dump name what was created since.
  EnableObjectList();
  CFIndex total = 0;
  for (const auto& count : gLive) total += count.load(std::memory_order_relaxed);
  return total;
}

CFIndex ZEKCFGetLiveObjectCountOfType(CFTypeID type_id) {
  EnableObjectList();
  return type_id < kMaxTypes ? gLive[type_id].load(std::memory_order_relaxed) : 0;
}

// Zero means retains and releases matched; 3 means three retains were not released.
CFIndex ZEKCFGetImmortalRetainBalance(void) {
  EnableObjectList();
  return gImmortalBalance.load(std::memory_order_relaxed);
}

// Passing null still turns listing on. With 5 live objects of which 3 are listed, three lines are
// printed and the last line reports the other 2.
void ZEKCFDumpLiveObjects(FILE* out) {
  EnableObjectList();
  if (out == nullptr) return;
  CFIndex listed = 0;
  for (size_t i = 0; i < kShards; ++i) {
    Shard& shard = Shards()[i];
    // Held while printing: Finalize needs this lock before it can free a listed object, so none
    // disappears in the middle of a line.
    std::lock_guard lock(shard.mutex);
    for (const Object* obj : shard.objects) {
      ++listed;
      std::fprintf(out, "%p retain %lld %s\n", static_cast<const void*>(obj),
                   static_cast<long long>(obj->retain_count.load(std::memory_order_relaxed)),
                   DefaultDescription(obj).c_str());
    }
  }
  CFIndex total = 0;
  for (const auto& count : gLive) total += count.load(std::memory_order_relaxed);
  if (total > listed)
    std::fprintf(out, "%lld live objects made before the ledger was first read\n",
                 static_cast<long long>(total - listed));
}
