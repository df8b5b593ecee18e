// The runtime's inner model: classes, objects with their memory layout,
// strings with the older-host record, and the Impl behind zekrt::Runtime.
#ifndef ZEKRT_INTERNAL_H
#define ZEKRT_INTERNAL_H

#include <ffi.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "zekrt/Runtime.h"
#include "service_ids.h"

namespace zekrt {

// A number or boolean value as a double; nothing for the other kinds.
std::optional<double> NumericValue(const Value& v);

// ---- Classes ----------------------------------------------------------------

enum class Builtin { kNone, kObject, kVariant, kDictionary, kDate, kFolderItem, kMemoryBlock, kArray, kException };
enum class SiblingKind { kNone, kCFWrapper, kCGImage, kGeometry, kForeign };

struct FfiSignature;  // ffi_call.h

struct MethodEntry {
  MethodInfo info;
  REALproc function = nullptr;
  REALproc setter = nullptr;
  bool instance = true;
  std::shared_ptr<FfiSignature> ffi;  // prepared once at registration
};

struct ClassInfo {
  std::string name;
  ClassInfo* super = nullptr;
  ClassKind kind = ClassKind::kBuiltin;
  Builtin builtin = Builtin::kNone;
  SiblingKind sibling = SiblingKind::kNone;
  int geometry_values = 0;          // CGRectZEK 4, CGSizeZEK/CGPointZEK 2
  bool makeable_by_name = true;     // variants and arrays are not
  uint32_t data_offset = 0;         // where instance data begins
  uint32_t data_size = 0;
  REALproc constructor = nullptr;   // plugin record field 6
  REALproc destructor = nullptr;    // plugin record field 7
  std::vector<PropertyInfo> properties;
  std::vector<void*> property_getters;  // parallel to properties (plugin classes)
  std::vector<void*> property_setters;
  std::vector<MethodEntry> methods;
  std::vector<MethodEntry> shared_methods;
  ClassView view;
  bool IsA(const ClassInfo* other) const {
    for (const ClassInfo* c = this; c; c = c->super)
      if (c == other) return true;
    return false;
  }
};

// ---- Objects ----------------------------------------------------------------

// Every host object starts with these three machine words. Word 2 is the
// array storage word; sibling instance data follows at byte 24; plugin class
// instance data lies at its class's offset.
// On a 32-bit machine the three words end at byte 12; the rest up to byte 24
// is reserved so that sibling data lies at the same byte in every build.
struct ObjectRecord;
template <size_t kBytes>
struct HeaderPadding {
  unsigned char reserved[kBytes];
};
template <>
struct HeaderPadding<0> {};
struct ObjectHeader {
  ClassInfo* cls;
  ObjectRecord* record;
  void* storage;
  [[no_unique_address]] HeaderPadding<kREALSiblingDataOffset - 3 * sizeof(void*)> padding;
};
static_assert(sizeof(ObjectHeader) == kREALSiblingDataOffset, "sibling data begins after the header");
static_assert(offsetof(ObjectHeader, storage) == kREALArrayStorageWord * sizeof(void*), "array storage word");

// Host-side state of the built-in classes.
struct State {
  virtual ~State() = default;
};

struct ObjectRecord {
  REALobject handle = nullptr;
  ClassInfo* cls = nullptr;
  int64_t refs = 0;
  uint64_t serial = 0;
  bool dying = false;
  std::unique_ptr<State> state;
};

// A variant box: a scalar or string value with its type code.
struct VariantState : State {
  int32_t type = kREALTypeNil;
  int64_t i = 0;        // int32, int64, boolean, colour, currency (ten-thousandths)
  double d = 0;         // double
  float f = 0;          // single
  REALstring s = nullptr;  // string (own reference), also the payload of other codes
  ~VariantState() override;
};

struct DictionaryState : State {
  std::vector<std::pair<REALobject, REALobject>> entries;  // own references
  ~DictionaryState() override;
};

struct DateState : State {
  int32_t fields[6] = {1904, 1, 1, 0, 0, 0};  // Year Month Day Hour Minute Second
};

struct FolderItemState : State {
  std::string path;
};

struct MemoryBlockState : State {
  std::vector<unsigned char> bytes;
  std::optional<int32_t> reported_size;
};

struct ArrayState : State {
  int32_t element_type = kREALTypeObject;  // variant code of the elements
  size_t width = sizeof(void*);
  int32_t count = 0;
  size_t capacity = 0;
  unsigned char* storage = nullptr;  // malloc'ed; handles hold a reference each
  REALobject owner = nullptr;
  ~ArrayState() override;
  bool HoldsStrings() const { return element_type == kREALTypeString; }
  bool HoldsHandles() const {
    return element_type == kREALTypeString || element_type == kREALTypeObject || element_type == kREALTypeDate;
  }
};

struct ExceptionState : State {
  REALstring message = nullptr;  // own reference or nil
  int32_t error_number = 0;
  ~ExceptionState() override;
};

// ---- Strings ----------------------------------------------------------------

// The handle points at the older-host record, so old plugins can read it:
// word 1 is one before the bytes, word 3 the byte count. Word 0 holds the
// reference count and word 2 the encoding.
struct StringRep {
  REALstringRecordOld record;
  uint64_t serial;
  char* buffer;  // [pad byte][bytes][4 zero bytes]
  intptr_t& refs() { return reinterpret_cast<intptr_t&>(record.word0); }  // one machine word
  uint32_t encoding() const { return static_cast<uint32_t>(record.word2); }
  void set_encoding(uint32_t e) { record.word2 = e; }
  const char* bytes() const { return record.bytes_minus_one + 1; }
  size_t size() const { return static_cast<size_t>(record.byte_count); }
  std::string_view view() const { return {bytes(), size()}; }
};
static_assert(offsetof(StringRep, record) == 0, "the handle is the record");

// ---- The runtime ------------------------------------------------------------

struct CallFrame {
  REALobject exception = nullptr;  // own reference
};

struct Runtime::Impl {
  Runtime* owner = nullptr;
  HostConfig config;
  std::thread::id host_thread;

  // Classes: all of them by lower-cased name, plugin classes in order.
  std::vector<std::unique_ptr<ClassInfo>> classes;
  std::unordered_map<std::string, ClassInfo*> class_by_name;
  std::vector<ClassInfo*> plugin_classes;
  std::vector<std::string> registration_errors;
  std::optional<int32_t> announced_version;

  // Objects and strings alive.
  std::unordered_map<REALobject, std::unique_ptr<ObjectRecord>> objects;
  std::unordered_set<StringRep*> strings;
  std::unordered_set<const void*> string_data;
  uint64_t next_serial = 1;
  std::map<std::string, size_t> destroyed_by_class;

  // Calls in progress, innermost last.
  std::vector<CallFrame> frames;
  REALobject stray_exception = nullptr;

  // Accounting; atomics since a refused call from another thread counts too.
  std::atomic<uint64_t> service_calls[kServiceCount] = {};
  std::atomic<uint64_t> service_lookups[kServiceCount] = {};
  std::map<std::string, uint64_t> method_calls;  // host methods by normalized declaration
  mutable std::mutex problems_mutex;
  std::vector<std::string> problems;

  void* plugin_handle = nullptr;

  // ---- helpers (objects.cpp, strings.cpp) ----
  bool OnHostThread() const { return std::this_thread::get_id() == host_thread; }
  void Problem(std::string text);
  ClassInfo* FindClass(std::string_view name) const;
  ClassInfo* AddClass(std::unique_ptr<ClassInfo> cls);
  ObjectRecord* Record(REALobject object) const;  // nil for nil or dead handles
  REALobject Allocate(ClassInfo* cls);            // one reference for the caller
  void Lock(REALobject object);
  void Unlock(REALobject object);
  void Destroy(ObjectRecord* record);
  void DestroyAll();

  StringRep* Rep(REALstring s) const;  // nil for nil or dead handles
  REALstring NewString(std::string_view bytes, uint32_t encoding);  // one reference
  void LockString(REALstring s);
  void UnlockString(REALstring s);

  // Values (values.cpp)
  REALobject NewVariant(int32_t type);  // an empty box of that code
  VariantState* Box(REALobject object) const;
  REALobject BoxValue(const Value& value);  // +1; objects are retained; nil stays nil
  Value UnboxHandle(REALobject object) const;
  int32_t VarTypeOf(REALobject object) const;
  bool VariantsEqual(REALobject a, REALobject b) const;
  template <typename S>
  S* StateOf(REALobject object, Builtin kind) const {
    ObjectRecord* r = Record(object);
    if (!r) return nullptr;
    for (ClassInfo* c = r->cls; c; c = c->super)
      if (c->builtin == kind) return static_cast<S*>(r->state.get());
    return nullptr;
  }
  REALobject NewArray(int32_t element_type, int32_t count);  // +1
  void ArrayResize(ArrayState* a, int32_t count);

  // Properties (properties.cpp)
  std::optional<Value> GetProperty(REALobject object, std::string_view name);
  bool SetProperty(REALobject object, std::string_view name, const Value& value);

  // Host methods by declaration (host_methods.cpp)
  void* LoadObjectMethod(REALobject object, const char* declaration);
  void* LoadGlobalMethod(const char* declaration);
  void CountMethod(const char* normalized);

  // Exceptions
  void Raise(REALobject exception);  // takes a reference of its own
  void RaiseNew(const char* class_name, std::string_view message);

  // Registration (registration.cpp)
  void RegisterClass(REALclassDefinition* record);
  void AddBuiltinClasses();
  void AddSiblingClasses();
};

// The runtime alive now (nil between runtimes).
Runtime::Impl* CurrentImpl() noexcept;
void SetCurrentImpl(Runtime::Impl* impl) noexcept;

std::string Lower(std::string_view s);
bool EqualsIgnoreCase(std::string_view a, std::string_view b);

}  // namespace zekrt

#endif  // ZEKRT_INTERNAL_H
