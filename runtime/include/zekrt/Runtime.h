// zekrt: our host runtime. It loads a plugin bundle (or a .so, or an entry
// point linked into the caller), answers every host service through the
// resolver, keeps the classes the plugin registers, makes and counts host
// objects and strings, and calls plugin methods by their declaration strings
// through libffi, the way the BASIC host would.
//
// One Runtime is alive per process at a time: the resolver handed to the
// plugin is a plain function pointer and answers for that runtime. Everything
// here runs on the host thread, the thread that made the Runtime; a call from
// another thread is refused.
//
// Typical use in a test:
//
//   zekrt::HostConfig config;
//   config.version = 2013.03;
//   auto loaded = zekrt::Runtime::Load(ZEK_BUILD_DIR "/plugin/ZEKImageIO.bundle", config);
//   ASSERT_TRUE(loaded) << loaded.error();
//   zekrt::Runtime& rt = **loaded;
//   auto made = rt.CallShared("CGImageSourceZEK", "CreateWithFile", {rt.MakeFolderItem(path)});
//   ASSERT_TRUE(made.ok()) << made.error;
//   ...
//   EXPECT_EQ(rt.LeakReport(), "");   // after every Value is dropped
#ifndef ZEKRT_RUNTIME_H
#define ZEKRT_RUNTIME_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "zek_sdk/abi.h"

// The library is built with hidden visibility; this marks its interface.
#define ZEKRT_API __attribute__((visibility("default")))

namespace zekrt {

class Runtime;
struct MethodEntry;

// ---- Results ----------------------------------------------------------------

// A value or an error text (std::expected is C++23).
template <typename T>
class Expected {
 public:
  Expected(T value) : value_(std::move(value)) {}  // NOLINT: implicit on purpose
  static Expected Error(std::string text) {
    Expected e;
    e.error_ = std::move(text);
    return e;
  }
  explicit operator bool() const noexcept { return value_.has_value(); }
  T& operator*() { return *value_; }
  const T& operator*() const { return *value_; }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }
  const std::string& error() const noexcept { return error_; }

 private:
  Expected() = default;
  std::optional<T> value_;
  std::string error_;
};

// ---- Configuration ----------------------------------------------------------

// Faults a test switches on to drive the plugin's fallback paths. They may be
// changed between calls through Runtime::config().
struct Faults {
  // "REALGetPropValue*" answers false for these property names (e.g. "Minute").
  std::set<std::string> failing_property_reads;
  // New CoreFoundation wrapper objects carry this tag instead of
  // kREALWrapperReadyTag.
  std::optional<uint32_t> wrapper_tag;
  // "RuntimeArrayDirectGetGetProc"/"...SetProc"/"...InsertProc" answer nil.
  bool nil_array_accessors = false;
  // Arrays made from now on show nil in their storage word (machine word 2);
  // their elements are then reachable only through the accessors.
  bool nil_array_storage_word = false;
};

// Where a plugin class's instance data lies in its objects. Called once per
// class at registration with the class name and its registration index
// (0 for the first plugin class). Must be a multiple of 8 and at least 24.
using DataOffsetPolicy = std::function<uint32_t(std::string_view class_name, int index)>;

struct HostConfig {
  // What "REALGetRBVersion" reports; nullopt: the host has no such service.
  std::optional<double> version = 2013.03;
  // Services answered as absent (nil) by the resolver, by exact name.
  std::set<std::string> absent_services;
  // Classes that "PluginNewInstance" (and Runtime::NewInstance) cannot make.
  std::set<std::string> unmakeable_classes;
  // Sibling classes (CGImageZEK, CFObjectZEK, CFDictionaryZEK, CGRectZEK, ...)
  // are registered unless `siblings` is false; single ones are left out by
  // name. A subclass whose base is left out is still registered, rootless.
  bool siblings = true;
  std::set<std::string> absent_siblings;
  // Default: 48 + 16 * index, so never 24 and different for every class.
  DataOffsetPolicy instance_data_offset;
  // Run inside every "REALYieldToRB" call, on the host thread. The hook may
  // call into the plugin again (nested calls are allowed) and drop references.
  std::function<void(Runtime&)> yield_hook;
  // Registration of a declaration the parser cannot read makes Load fail.
  // Off: Load succeeds and RegistrationErrors() lists the problems.
  bool reject_bad_declarations = true;
  Faults faults;
};

// ---- References and values --------------------------------------------------

// One counted reference to a host object (REALobject), released when dropped.
// Adopt takes over a +1 reference; Retain takes a reference of its own.
class ZEKRT_API ObjectRef {
 public:
  ObjectRef() noexcept = default;
  [[nodiscard]] static ObjectRef Adopt(REALobject object) noexcept;
  [[nodiscard]] static ObjectRef Retain(REALobject object) noexcept;
  ObjectRef(const ObjectRef& other) noexcept;
  ObjectRef(ObjectRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  ObjectRef& operator=(ObjectRef other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~ObjectRef();

  REALobject get() const noexcept { return object_; }                                 // still ours
  [[nodiscard]] REALobject release() noexcept { return std::exchange(object_, nullptr); }  // now yours
  explicit operator bool() const noexcept { return object_ != nullptr; }
  bool operator==(const ObjectRef& other) const noexcept { return object_ == other.object_; }

 private:
  explicit ObjectRef(REALobject object) noexcept : object_(object) {}
  REALobject object_ = nullptr;
};

// One counted reference to a host string (REALstring).
class ZEKRT_API StringRef {
 public:
  StringRef() noexcept = default;
  [[nodiscard]] static StringRef Adopt(REALstring s) noexcept;
  [[nodiscard]] static StringRef Retain(REALstring s) noexcept;
  StringRef(const StringRef& other) noexcept;
  StringRef(StringRef&& other) noexcept : string_(std::exchange(other.string_, nullptr)) {}
  StringRef& operator=(StringRef other) noexcept {
    std::swap(string_, other.string_);
    return *this;
  }
  ~StringRef();

  REALstring get() const noexcept { return string_; }
  [[nodiscard]] REALstring release() noexcept { return std::exchange(string_, nullptr); }
  explicit operator bool() const noexcept { return string_ != nullptr; }

  // The stored bytes (not counting the trailing zero) and encoding number;
  // empty and kREALEncodingRawBytes for a nil string.
  std::string bytes() const;
  uint32_t encoding() const;

 private:
  explicit StringRef(REALstring s) noexcept : string_(s) {}
  REALstring string_ = nullptr;
};

// A host value as a method argument or result. Strings and objects hold their
// own reference. A Single is a float, distinct from a Double.
class ZEKRT_API Value {
 public:
  enum class Kind { kNil, kInt32, kInt64, kSingle, kDouble, kBoolean, kString, kObject };

  Value() = default;  // nil
  static Value Int32(int32_t v) { return Value(Payload(std::in_place_index<1>, v)); }
  static Value Int64(int64_t v) { return Value(Payload(std::in_place_index<2>, v)); }
  static Value Single(float v) { return Value(Payload(std::in_place_index<3>, v)); }
  static Value Double(double v) { return Value(Payload(std::in_place_index<4>, v)); }
  static Value Boolean(bool v) { return Value(Payload(std::in_place_index<5>, v)); }
  Value(StringRef s);  // NOLINT: a nil StringRef gives a nil Value
  Value(ObjectRef o);  // NOLINT: a nil ObjectRef gives a nil Value

  Kind kind() const noexcept { return static_cast<Kind>(payload_.index()); }
  bool is_nil() const noexcept { return kind() == Kind::kNil; }
  int32_t int32() const { return std::get<1>(payload_); }
  int64_t int64() const { return std::get<2>(payload_); }
  float single() const { return std::get<3>(payload_); }
  double dbl() const { return std::get<4>(payload_); }
  bool boolean() const { return std::get<5>(payload_); }
  const StringRef& string() const { return std::get<6>(payload_); }
  const ObjectRef& object() const { return std::get<7>(payload_); }

  // Text for messages: "nil", "int32 5", "string \"abc\" (0x8000100)", "object Dictionary".
  std::string Describe() const;

 private:
  using Payload = std::variant<std::monostate, int32_t, int64_t, float, double, bool, StringRef, ObjectRef>;
  explicit Value(Payload p) : payload_(std::move(p)) {}
  Payload payload_;
};

// ---- Registered classes -----------------------------------------------------

// One parameter of a declaration: "key As Variant", "Assigns _value As Variant",
// "options as dictionary = nil". `type` is lower-cased ("integer", "string",
// "cgimagezek"); `array` marks "name() as T".
struct Param {
  std::string name;
  std::string type;
  bool array = false;
  bool assigns = false;
  std::optional<std::string> default_value;  // text after "=", trimmed ("nil", "1")
};

// A parsed declaration "Name(params) As Type", "Name As Type", "Name".
struct Signature {
  std::string name;
  std::vector<Param> params;
  std::optional<std::string> result_type;  // lower-cased; nullopt: no result
  bool result_array = false;               // "As String()"
  ZEKRT_API bool IsConstructor() const;              // name is "Constructor" (any case)
};

// Parses one declaration, or says why it cannot.
ZEKRT_API Expected<Signature> ParseDeclaration(std::string_view declaration);
// Lower-cased, whitespace collapsed and dropped around "(", ")", ",", "=":
// the form in which declarations are compared.
ZEKRT_API std::string NormalizeDeclaration(std::string_view declaration);

struct MethodInfo {
  std::string declaration;  // as registered
  Signature signature;
  uint32_t flags = 0;
  bool has_setter = false;  // a setter function was registered beside it
};

struct PropertyInfo {
  std::string name;
  std::string type;  // as registered ("Integer")
  uint32_t flags = 0;
  bool direct = false;  // all-ones getter and setter: the host reads the field
  intptr_t param = 0;   // for direct access: byte offset within instance data
};

enum class ClassKind { kBuiltin, kSibling, kPlugin };

// A class as the runtime keeps it. For plugin classes: what the record said
// and what the runtime wrote back.
struct ClassView {
  std::string name;
  std::string super_name;  // empty: none
  ClassKind kind = ClassKind::kBuiltin;
  uint32_t interface_version = 0;  // field 1 of the record at registration
  int record_fields = 0;           // 25 (interface 9) or 29
  uint32_t data_size = 0;          // field 4 as registered
  uint32_t data_offset = 0;        // written into field 5 (24 for siblings)
  std::vector<PropertyInfo> properties;
  std::vector<MethodInfo> methods;         // in registration order
  std::vector<std::string> constants;      // declarations, in order
  std::vector<MethodInfo> shared_methods;  // in registration order
};

// ---- Calls ------------------------------------------------------------------

// What a plugin call gives back. `error` is the runtime's own failure (no such
// method, arguments that fit no overload, wrong thread); the plugin was not
// called then. `exception` is what the plugin raised through
// "RuntimeRaiseException" during the call (the first one), or nil.
struct CallResult {
  Value value;
  ObjectRef exception;
  std::string error;
  bool ok() const noexcept { return error.empty(); }
};

// A raised exception, read from its properties.
struct ExceptionView {
  std::string class_name;
  std::string message;  // "Message" bytes as stored
  uint32_t message_encoding = kREALEncodingRawBytes;
  bool message_nil = true;
  int32_t error_number = 0;  // "ErrorNumber"
};

// ---- The runtime ------------------------------------------------------------

using PluginMainFn = void (*)(REALResolver);

class ZEKRT_API Runtime {
 public:
  // Loads a plugin bundle folder (reads CFBundleExecutable from
  // Contents/Info.plist, loads Contents/Linux/<executable>) or a .so file,
  // and runs its REALPluginMain. Every load maps a private copy of the
  // module, so its statics are fresh. Fails while another Runtime is alive.
  static Expected<std::unique_ptr<Runtime>> Load(const std::string& path, HostConfig config = {});
  // The same for an entry point linked into the caller (bridge unit tests):
  // runs `entry` with Resolver(). Statics of a linked-in plugin are not fresh.
  static Expected<std::unique_ptr<Runtime>> Start(PluginMainFn entry, HostConfig config = {});
  // A runtime with its built-in and sibling classes and no plugin, for tests
  // that set a linked-in plugin's resolver themselves.
  static Expected<std::unique_ptr<Runtime>> Create(HostConfig config = {});

  // The resolver of the runtime alive now, as a plain function pointer (what a
  // plugin keeps in gResolver). Answers nil when no runtime is alive.
  static REALResolver Resolver() noexcept;
  // The runtime alive now, or nullptr.
  static Runtime* Current() noexcept;

  // Destroys every object still alive (plugin destructors run), after which
  // handles are dead. Drop every Value first.
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Mutable between calls: faults, absent services, yield hook, ...
  HostConfig& config() noexcept;

  // Plugin facts.
  std::optional<int32_t> AnnouncedInterfaceVersion() const;  // "RegisterPluginVersion"
  std::vector<std::string> ClassNames() const;               // plugin classes, in order
  const ClassView* FindClass(std::string_view name) const;   // any class, case-insensitive
  const std::vector<std::string>& RegistrationErrors() const;

  // Resolver of this runtime, honouring absent_services; counts lookups.
  void* Resolve(const char* service_name);

  // ---- Making host values ---------------------------------------------------
  StringRef MakeString(std::string_view bytes, uint32_t encoding = kREALEncodingUTF8);
  ObjectRef MakeDictionary(const std::vector<std::pair<Value, Value>>& entries = {});
  ObjectRef MakeDate(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second);
  ObjectRef MakeFolderItem(const std::string& path);  // existing or not
  // `reported_size` overrides what "memoryBlockGetSize" answers (negative sizes too).
  ObjectRef MakeMemoryBlock(std::string_view bytes, std::optional<int32_t> reported_size = std::nullopt);
  // An array whose element type is a variant type code: kREALTypeInt32,
  // kREALTypeInt64, kREALTypeSingle, kREALTypeDouble, kREALTypeBoolean,
  // kREALTypeString, kREALTypeDate, kREALTypeObject. Its VarType is 4096 + code.
  Expected<ObjectRef> MakeArray(int32_t element_type, const std::vector<Value>& elements);
  // A variant box of a scalar: Int32/Int64/Single/Double/Boolean/String values
  // give type codes 2/3/4/5/11/8. Nil gives nil; an object is its own variant.
  ObjectRef MakeVariant(const Value& value);
  // A box reporting any type code: kREALTypeCurrency (payload Double),
  // kREALTypeColor (payload Int32, 0xAARRGGBB), or a code outside the table
  // (negative ones included) whose payload is its string form.
  ObjectRef MakeVariantOfType(int32_t type_code, const Value& payload);
  // A new instance as "PluginNewInstance" makes it: no Constructor runs. Nil
  // for unknown or unmakeable classes.
  ObjectRef NewInstance(std::string_view class_name);
  // A sibling object (CFObjectZEK, CGImageZEK, ...) wrapping `reference`; the
  // object takes over one reference (the runtime's destructor releases it).
  ObjectRef MakeSibling(std::string_view class_name, const void* reference_adopted);
  // CGRectZEK (4 values), CGSizeZEK / CGPointZEK (2 values).
  ObjectRef MakeGeometry(std::string_view class_name, const std::vector<double>& values);

  // ---- Reading host values --------------------------------------------------
  std::string ClassOf(REALobject object) const;  // "" for nil or dead handles
  bool IsA(REALobject object, std::string_view class_name) const;  // subclasses count
  int32_t VarType(REALobject variant) const;                       // as "VarType" answers
  // A variant box as a scalar Value (strings as StringRef); objects stay objects.
  Value Unbox(const Value& variant) const;
  std::vector<std::pair<Value, Value>> DictionaryEntries(REALobject dictionary) const;  // in insertion order
  // The value under `key` (compared as the Dictionary compares), or nil.
  Value DictionaryLookup(REALobject dictionary, const Value& key) const;
  std::vector<Value> ArrayElements(REALobject array) const;
  int32_t ArrayElementType(REALobject array) const;  // variant code of the elements; -1 if not an array
  std::optional<std::string> FolderItemPath(REALobject item) const;
  std::optional<std::string> MemoryBlockBytes(REALobject block) const;
  std::optional<std::array<int32_t, 6>> DateFields(REALobject date) const;
  // Sibling layout: the machine word at byte 24, the 32-bit tag at byte 32,
  // the doubles of CGRectZEK / CGSizeZEK / CGPointZEK from byte 24.
  const void* WrappedReference(REALobject sibling) const;
  uint32_t WrapperTag(REALobject sibling) const;
  std::vector<double> GeometryValues(REALobject sibling) const;
  // Address of a plugin object's instance data (object + its class's offset).
  void* InstanceData(REALobject object) const;

  // Properties by name, as "REALGetPropValue*" / "REALSetPropValue*" see them
  // (built-in tables, and plugin class properties; direct-access Integer
  // properties such as Handle read the machine word at their offset, as Int64).
  Expected<Value> GetProperty(REALobject object, std::string_view name) const;
  std::string SetProperty(REALobject object, std::string_view name, const Value& value);  // "" on success

  ExceptionView DescribeException(REALobject exception) const;

  // ---- Calling the plugin ---------------------------------------------------
  // `method` is a method name (overloads chosen by argument count and kinds) or
  // a whole declaration string (matched after NormalizeDeclaration). The
  // receiver is held for the duration of the call.
  CallResult Call(const ObjectRef& self, std::string_view method, const std::vector<Value>& args = {});
  CallResult CallShared(std::string_view class_name, std::string_view method, const std::vector<Value>& args = {});
  // A new instance with its "Constructor(...)" overload run (none needed for
  // no arguments). The result value is the instance.
  CallResult New(std::string_view class_name, const std::vector<Value>& args = {});

  // ---- Accounting -----------------------------------------------------------
  uint64_t ServiceCalls(std::string_view service) const;    // calls into the service
  uint64_t ServiceLookups(std::string_view service) const;  // resolver questions
  void ResetCounters();
  size_t LiveObjects() const;
  size_t LiveStrings() const;
  size_t LiveStringData() const;  // "PluginGetStringData" records not yet disposed
  size_t DestroyedCount(std::string_view class_name) const;  // objects of that class destroyed so far
  // Empty when no host object, string or string data record is alive;
  // otherwise one line per live thing with class name and reference count.
  std::string LeakReport() const;
  // The CoreFoundation objects alive in the process, as the platform's
  // ledger lists them: a count line, then one line per object. Empty when
  // none is alive, or when the platform keeps no ledger (only ours does).
  static std::string CoreFoundationLeakReport();
  // Misuse seen at the host boundary (unlocking a dead handle, a service
  // called from another thread, ...), one text each, in order.
  const std::vector<std::string>& Problems() const;

  struct Impl;

 private:
  explicit Runtime(std::unique_ptr<Impl> impl);
  static Expected<std::unique_ptr<Runtime>> Make(HostConfig config);
  CallResult Invoke(const MethodEntry& method, REALobject self, const std::vector<Value>& args);
  std::unique_ptr<Impl> impl_;
};

}  // namespace zekrt

#endif  // ZEKRT_RUNTIME_H
