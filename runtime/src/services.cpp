// Every host service, by the name the host offers it under, and the resolver
// built from the one service list (zek_sdk/services.def): each entry is checked
// against the list's signature at compile time.
#include <CoreFoundation/CoreFoundation.h>
#include <unicode/ustring.h>

#include <cstdlib>
#include <cstring>

#include "encodings.h"
#include "folder_items.h"
#include "internal.h"
#include "variant_convert.h"

namespace zekrt {

namespace {

// Counts the call and checks the thread; nil when the call is refused.
Runtime::Impl* Enter(ServiceId id) {
  // The call is counted before the thread check, so a call refused for coming from the wrong
  // thread still shows up in service_calls. With no current runtime there is nothing to count on,
  // and the call is refused silently.
  Runtime::Impl* rt = CurrentImpl();
  if (!rt) return nullptr;
  rt->service_calls[id].fetch_add(1, std::memory_order_relaxed);
  if (!rt->OnHostThread()) {
    rt->Problem(std::string("\"") + ServiceName(id) + "\" called from a thread other than the host's");
    return nullptr;
  }
  return rt;
}

// Opens each service below: it declares the local rt that the rest of the body uses and returns
// `empty` when Enter refuses the call. Void services pass nothing for `empty`, which leaves a bare
// return. Since it declares a variable and may return, it has to stand as a statement of its own
// at the top of the body.
#define ENTER(Name, empty)                      \
  Runtime::Impl* rt = Enter(kSvc##Name);        \
  if (!rt) return empty

// The configuration can name properties whose reads must fail. Names match without regard to case,
// so an entry "Width" also covers a read of "width".
bool PropertyReadFails(Runtime::Impl* rt, const char* name) {
  for (const std::string& n : rt->config.faults.failing_property_reads)
    if (EqualsIgnoreCase(n, name)) return true;
  return false;
}

// A nil name and a configured fault both give nullopt, the result callers already treat as a
// property that cannot be read, so they need no separate path for either.
std::optional<Value> ReadProperty(Runtime::Impl* rt, REALobject object, const char* name) {
  if (!name || PropertyReadFails(rt, name)) return std::nullopt;
  return rt->GetProperty(object, name);
}

// A 64-bit integer is returned directly, because a detour through double loses exactness above
// 2^53: 9007199254740993 would come back as 9007199254740992. Other numbers go through
// NumericValue, and the cast drops any fraction, so 2.9 gives 2 and -2.9 gives -2.
std::optional<int64_t> IntegerOf(const Value& v) {
  if (v.kind() == Value::Kind::kInt64) return v.int64();
  auto d = NumericValue(v);
  if (!d) return std::nullopt;
  return static_cast<int64_t>(*d);
}

// Removes single ampersands and turns a doubled one into a literal one: "&Save && Quit" becomes
// "Save & Quit". Pairs are taken from the left, so "&&&x" becomes "&x", and a lone ampersand at
// the end is dropped.
std::string StripAmpersands(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&') {
      // The comma keeps both actions under the if: the second ampersand of a pair is skipped only
      // when the pair was written out as one.
      if (i + 1 < text.size() && text[i + 1] == '&') out.push_back('&'), ++i;
      continue;
    }
    out.push_back(text[i]);
  }
  return out;
}

// ---- Array accessors --------------------------------------------------------

template <typename T>
constexpr bool Holds(int32_t element_type) {
  // Ties each C++ element type to the type code an array stores. REALobject covers two codes,
  // objects and dates, since both are held as object handles. A T without a line here matches no
  // array.
  if constexpr (std::is_same_v<T, int32_t>) return element_type == kREALTypeInt32;
  if constexpr (std::is_same_v<T, int64_t>) return element_type == kREALTypeInt64;
  if constexpr (std::is_same_v<T, float>) return element_type == kREALTypeSingle;
  if constexpr (std::is_same_v<T, double>) return element_type == kREALTypeDouble;
  if constexpr (std::is_same_v<T, RBBoolean>) return element_type == kREALTypeBoolean;
  if constexpr (std::is_same_v<T, REALstring>) return element_type == kREALTypeString;
  if constexpr (std::is_same_v<T, REALobject>) return element_type == kREALTypeObject || element_type == kREALTypeDate;
  return false;
}

// Shared entry of the three accessors. Plugins call those through raw pointers and so bypass
// ENTER, which is why the runtime lookup, thread check and counting are repeated here. It sets rt
// for the caller and returns nullptr when the call must stop. A handle that is no array raises an
// exception, while a wrong thread or element type is reported as a problem.
template <typename T>
ArrayState* AccessorEnter(Runtime::Impl*& rt, REALarray array, const char* what) {
  rt = CurrentImpl();
  if (!rt) return nullptr;
  if (!rt->OnHostThread()) {
    rt->Problem(std::string("array ") + what + " called from a thread other than the host's");
    return nullptr;
  }
  rt->CountMethod(what);
  auto* a = rt->StateOf<ArrayState>(array, Builtin::kArray);
  if (!a) {
    rt->RaiseNew("NilObjectException", "");
    return nullptr;
  }
  // An accessor is fetched from one array but can be called with another. Without this check, a
  // getter for 8-byte elements would read across the slots of an array with 4-byte ones.
  if (!Holds<T>(a->element_type)) {
    rt->Problem(std::string("array ") + what + " of the wrong element type");
    return nullptr;
  }
  return a;
}

// Elements lie packed in raw storage, a->width bytes each: with width 8, index 3 starts at byte
// 24. No bounds are checked here, so callers must do that first.
template <typename T>
T* Slot(ArrayState* a, int32_t index) {
  return reinterpret_cast<T*>(a->storage + static_cast<size_t>(index) * a->width);
}

// Takes the reference that an array slot or a caller will own. For numbers and booleans both
// branches compile away, which lets one accessor body serve every element type. Drop is the
// counterpart.
template <typename T>
void Retain(Runtime::Impl* rt, T value) {
  if constexpr (std::is_same_v<T, REALstring>) {
    if (value) rt->LockString(value);
  } else if constexpr (std::is_same_v<T, REALobject>) {
    if (value) rt->Lock(value);
  }
}

template <typename T>
void Drop(Runtime::Impl* rt, T value) {
  if constexpr (std::is_same_v<T, REALstring>) {
    if (value) rt->UnlockString(value);
  } else if constexpr (std::is_same_v<T, REALobject>) {
    if (value) rt->Unlock(value);
  }
}

// Nil counts as live because a slot may hold it. Setters ask this before they change anything, so
// a dead handle leaves the array as it was.
template <typename T>
bool LiveHandle(Runtime::Impl* rt, T value) {
  if constexpr (std::is_same_v<T, REALstring>) return !value || rt->Rep(value);
  if constexpr (std::is_same_v<T, REALobject>) return !value || rt->Record(value);
  return true;
}

// getter (array, index) -> element; a handle comes with one reference.
template <typename T>
T ArrayGet(REALarray array, int32_t index) {
  Runtime::Impl* rt = nullptr;
  ArrayState* a = AccessorEnter<T>(rt, array, "ArrayGet");
  if (!a) return T{};
  if (index < 0 || index >= a->count) {
    rt->RaiseNew("OutOfBoundsException", "");
    return T{};
  }
  T value = *Slot<T>(a, index);
  // The slot keeps its own reference and the caller receives a second one, so the element outlives
  // a later overwrite of the slot for as long as the caller holds it.
  Retain(rt, value);
  return value;
}

// setter (array, value, index)
template <typename T>
void ArraySet(REALarray array, T value, int32_t index) {
  Runtime::Impl* rt = nullptr;
  ArrayState* a = AccessorEnter<T>(rt, array, "ArraySet");
  if (!a) return;
  if (index < 0 || index >= a->count) {
    rt->RaiseNew("OutOfBoundsException", "");
    return;
  }
  if (!LiveHandle(rt, value)) {
    rt->Problem("array setter given a handle that is not alive");
    return;
  }
  // The new value is retained before the old one is dropped. When a slot is set to the handle it
  // already holds, with a count of 1, the count goes to 2 and back to 1; the other order would
  // free the element while it is still stored.
  Retain(rt, value);
  T old = std::exchange(*Slot<T>(a, index), value);
  Drop(rt, old);
}

// insert (array, index, value): index 0 to count, later elements move up.
template <typename T>
void ArrayInsert(REALarray array, int32_t index, T value) {
  Runtime::Impl* rt = nullptr;
  ArrayState* a = AccessorEnter<T>(rt, array, "ArrayInsert");
  if (!a) return;
  // Unlike get and set, index may equal count, which appends.
  if (index < 0 || index > a->count) {
    rt->RaiseNew("OutOfBoundsException", "");
    return;
  }
  if (!LiveHandle(rt, value)) {
    rt->Problem("array insert given a handle that is not alive");
    return;
  }
  // The old count is kept because the resize changes a->count, and the slots are computed only
  // after the resize, since it may move the storage. With 3 elements and index 1, the two elements
  // at 1 and 2 move to 2 and 3. memmove is needed because the ranges overlap.
  int32_t old_count = a->count;
  rt->ArrayResize(a, old_count + 1);
  std::memmove(Slot<T>(a, index + 1), Slot<T>(a, index), static_cast<size_t>(old_count - index) * a->width);
  // The bits left in the opened slot are overwritten without a Drop: their reference moved up with
  // the element, so dropping it here would release it twice.
  Retain(rt, value);
  *Slot<T>(a, index) = value;
}

enum class Accessor { kGet, kSet, kInsert };

// The static_casts pin the exact signature a plugin will call, so a changed parameter order fails
// to compile instead of hiding behind the void pointer. Note that the setter takes the value
// before the index, and the insert takes it after.
template <typename T>
void* AccessorOf(Accessor which) {
  switch (which) {
    case Accessor::kGet: return reinterpret_cast<void*>(static_cast<T (*)(REALarray, int32_t)>(&ArrayGet<T>));
    case Accessor::kSet: return reinterpret_cast<void*>(static_cast<void (*)(REALarray, T, int32_t)>(&ArraySet<T>));
    case Accessor::kInsert:
      return reinterpret_cast<void*>(static_cast<void (*)(REALarray, int32_t, T)>(&ArrayInsert<T>));
  }
  return nullptr;
}

// Picks the accessor instance that matches the array's element type. The configuration can force
// nil here, which plugins see just as they would for a handle that is no array. Codes not listed
// fall to the object version, whose own type check admits only objects and dates.
void* ArrayAccessor(Runtime::Impl* rt, REALarray array, Accessor which) {
  if (rt->config.faults.nil_array_accessors) return nullptr;
  auto* a = rt->StateOf<ArrayState>(array, Builtin::kArray);
  if (!a) return nullptr;
  switch (a->element_type) {
    case kREALTypeInt32: return AccessorOf<int32_t>(which);
    case kREALTypeInt64: return AccessorOf<int64_t>(which);
    case kREALTypeSingle: return AccessorOf<float>(which);
    case kREALTypeDouble: return AccessorOf<double>(which);
    case kREALTypeBoolean: return AccessorOf<RBBoolean>(which);
    case kREALTypeString: return AccessorOf<REALstring>(which);
    default: return AccessorOf<REALobject>(which);
  }
}

}  // namespace

// ---- The services -------------------------------------------------------------

namespace svc {

void RegisterPluginVersion(int32_t version) {
  ENTER(RegisterPluginVersion, );
  rt->announced_version = version;
}

double REALGetRBVersion(void) {
  ENTER(REALGetRBVersion, 0.0);
  return rt->config.version.value_or(0.0);
}

void PluginRegisterClass(REALclassDefinition* record) {
  ENTER(PluginRegisterClass, );
  rt->RegisterClass(record);
}

// Nil covers several cases alike: no name, an unknown class, a class that cannot be made by name,
// and one the configuration lists as unmakeable. None of them is reported as a problem.
REALobject PluginNewInstance(const char* class_name) {
  ENTER(PluginNewInstance, nullptr);
  if (!class_name) return nullptr;
  ClassInfo* cls = rt->FindClass(class_name);
  if (!cls || !cls->makeable_by_name) return nullptr;
  for (const std::string& n : rt->config.unmakeable_classes)
    if (EqualsIgnoreCase(n, class_name)) return nullptr;
  return rt->Allocate(cls);
}

// The class reference is the address of the runtime's own ClassInfo, which RuntimeObjectIsa casts
// back. An unknown name gives nil.
REALclassRef pluginObjectType(const char* class_name) {
  ENTER(pluginObjectType, nullptr);
  if (!class_name) return nullptr;
  return reinterpret_cast<REALclassRef>(rt->FindClass(class_name));
}

RBBoolean RuntimeObjectIsa(REALobject object, REALclassRef cls) {
  ENTER(RuntimeObjectIsa, 0);
  ObjectRecord* r = rt->Record(object);
  if (!r || !cls) return 0;
  auto* wanted = reinterpret_cast<ClassInfo*>(cls);
  bool known = false;
  // The reference comes from the plugin as a bare pointer, so its address is compared with the
  // registered classes before anything is read through it.
  for (const auto& c : rt->classes) known = known || c.get() == wanted;
  if (!known) {
    rt->Problem("RuntimeObjectIsa given a class reference that is not a class");
    return 0;
  }
  return r->cls->IsA(wanted) ? 1 : 0;
}

// Nil is ignored in the four lock and unlock services; any other handle goes to the runtime, which
// does the counting.
void REALLockObject(REALobject object) {
  ENTER(REALLockObject, );
  if (object) rt->Lock(object);
}

void REALUnlockObject(REALobject object) {
  ENTER(REALUnlockObject, );
  if (object) rt->Unlock(object);
}

void REALLockString(REALstring s) {
  ENTER(REALLockString, );
  if (s) rt->LockString(s);
}

void REALUnlockString(REALstring s) {
  ENTER(REALUnlockString, );
  if (s) rt->UnlockString(s);
}

REALstring REALBuildString(const char* bytes, int32_t length) {
  ENTER(REALBuildString, nullptr);
  // Nil bytes are accepted with length 0 and give an empty string, not nil.
  if (length < 0 || (!bytes && length > 0)) {
    rt->Problem("REALBuildString given a negative length or nil bytes");
    return nullptr;
  }
  // A string built from bytes has no text encoding until one is set.
  return rt->NewString(std::string_view(bytes ? bytes : "", static_cast<size_t>(length)), kREALEncodingRawBytes);
}

// Sets the encoding on the string itself instead of making a new one, so every holder of the same
// handle sees the change. REALConvertString is the service that translates the bytes. A dead or
// nil handle is ignored.
void REALSetStringEncoding(REALstring s, uint32_t encoding) {
  ENTER(REALSetStringEncoding, );
  if (StringRep* rep = rt->Rep(s)) rep->set_encoding(encoding);
}

uint32_t REALGetStringEncoding(REALstring s) {
  ENTER(REALGetStringEncoding, kREALEncodingRawBytes);
  StringRep* rep = rt->Rep(s);
  return rep ? rep->encoding() : uint32_t{kREALEncodingRawBytes};
}

// The result is a new string whose single reference belongs to the caller, and the source keeps
// its own count. Nil means a dead handle or a conversion that failed.
REALstring REALConvertString(REALstring s, uint32_t encoding) {
  ENTER(REALConvertString, nullptr);
  StringRep* rep = rt->Rep(s);
  if (!rep) return nullptr;
  auto converted = ConvertBytes(rep->view(), rep->encoding(), encoding);
  if (!converted) return nullptr;
  return rt->NewString(*converted, encoding);
}

// The returned CFString follows the Core Foundation create rule: the caller owns it and must
// release it. It can also be nil when the bytes are not valid in their encoding.
CFStringRef REALGetStringCFString(REALstring s, RBBoolean strip_ampersands) {
  ENTER(REALGetStringCFString, nullptr);
  StringRep* rep = rt->Rep(s);
  if (!rep || rep->encoding() == kREALEncodingRawBytes) return nullptr;  // raw bytes are no text
  if (strip_ampersands) {
    // Stripping works byte by byte, so the text is turned into UTF-8 first. There the byte of '&'
    // never occurs inside another character, whereas in UTF-16 it can be half of one.
    auto utf8 = ConvertBytes(rep->view(), rep->encoding(), kREALEncodingUTF8);
    if (!utf8) return nullptr;
    std::string stripped = StripAmpersands(*utf8);
    return CFStringCreateWithBytes(kCFAllocatorDefault, reinterpret_cast<const UInt8*>(stripped.data()),
                                   static_cast<CFIndex>(stripped.size()), kCFStringEncodingUTF8, false);
  }
  return CFStringCreateWithBytes(kCFAllocatorDefault, reinterpret_cast<const UInt8*>(rep->bytes()),
                                 static_cast<CFIndex>(rep->size()), rep->encoding(), false);
}

RBBoolean PluginGetStringData(REALstring s, uint32_t encoding, REALstringData* out) {
  ENTER(PluginGetStringData, 0);
  StringRep* rep = rt->Rep(s);
  if (!rep || !out) return 0;
  std::string bytes;
  // A request for raw bytes, or for the encoding the string already has, copies the bytes as they
  // are, so it cannot fail on text that has no conversion.
  if (encoding == kREALEncodingRawBytes || encoding == rep->encoding()) {
    bytes.assign(rep->view());
  } else {
    auto converted = ConvertBytes(rep->view(), rep->encoding(), encoding);
    if (!converted) return 0;
    bytes = std::move(*converted);
  }
  // malloc'ed, with four zero bytes after the text, so a plugin that frees
  // it with free (where the dispose service is absent) stays correct.
  auto* data = static_cast<char*>(std::malloc(bytes.size() + 4));
  if (!data) return 0;
  std::memcpy(data, bytes.data(), bytes.size());
  std::memset(data + bytes.size(), 0, 4);
  out->data = data;
  // The length leaves out the four zero bytes: a 5-byte text takes a 9-byte block and reports 5.
  out->length = static_cast<int32_t>(bytes.size());
  out->encoding = encoding;
  // Only blocks that the dispose service will get back are remembered. When that service is
  // configured as absent, the plugin frees the block itself and an entry here would go stale.
  if (!rt->config.absent_services.count("PluginDisposeStringData")) rt->string_data.insert(data);
  return 1;
}

void PluginDisposeStringData(REALstringData* data) {
  ENTER(PluginDisposeStringData, );
  if (!data || !data->data) return;
  // The erase both checks and forgets the pointer, and it comes before the free. A second dispose
  // through another copy of the struct therefore finds no entry and is reported, not freed twice.
  if (!rt->string_data.erase(data->data)) {
    rt->Problem("PluginDisposeStringData given bytes that the host did not hand out");
    return;
  }
  std::free(const_cast<void*>(data->data));
  // Clearing the struct turns a repeated dispose of the same struct into a silent no-op at the
  // first check.
  data->data = nullptr;
  data->length = 0;
}

// Hands out a pointer into the string's own buffer and takes no reference, so it is good only
// while the caller keeps the string alive. It must not be freed.
const char* StringGetCString(REALstring s) {
  ENTER(StringGetCString, nullptr);
  StringRep* rep = rt->Rep(s);
  return rep ? rep->bytes() : nullptr;
}

// The numeric "REALGetPropValue*" services: read the property, convert it
// with `convert`, store it with the service's width. False when the property
// cannot be read or holds no number.
template <typename T, typename Convert>
RBBoolean ReadNumberProperty(Runtime::Impl* rt, REALobject object, const char* name, T* out, Convert convert) {
  auto v = ReadProperty(rt, object, name);
  // out is written only once a number has been found, so on a false result the caller's variable
  // keeps its earlier value.
  if (!v || !out) return 0;
  auto number = convert(*v);
  if (!number) return 0;
  *out = static_cast<T>(*number);
  return 1;
}

RBBoolean REALGetPropValueInt(REALobject object, const char* name, int32_t* out) {
  ENTER(REALGetPropValueInt, 0);
  return ReadNumberProperty(rt, object, name, out, IntegerOf);
}

RBBoolean REALGetPropValueInt64(REALobject object, const char* name, int64_t* out) {
  ENTER(REALGetPropValueInt64, 0);
  return ReadNumberProperty(rt, object, name, out, IntegerOf);
}

RBBoolean REALGetPropValueSingle(REALobject object, const char* name, float* out) {
  ENTER(REALGetPropValueSingle, 0);
  return ReadNumberProperty(rt, object, name, out, NumericValue);
}

RBBoolean REALGetPropValueDouble(REALobject object, const char* name, double* out) {
  ENTER(REALGetPropValueDouble, 0);
  return ReadNumberProperty(rt, object, name, out, NumericValue);
}

RBBoolean REALGetPropValueString(REALobject object, const char* name, REALstring* out) {
  ENTER(REALGetPropValueString, 0);
  auto v = ReadProperty(rt, object, name);
  if (!v || !out) return 0;
  // A nil value is a successful read that yields a nil string. Only an unreadable property or a
  // value of another kind returns false.
  if (v->is_nil()) {
    *out = nullptr;
    return 1;
  }
  if (v->kind() != Value::Kind::kString) return 0;
  // The value v gives up its reference when it leaves scope, so the caller's must be taken first;
  // otherwise the returned handle could already be dead.
  rt->LockString(v->string().get());  // the caller's reference
  *out = v->string().get();
  return 1;
}

RBBoolean REALSetPropValueInt(REALobject object, const char* name, int32_t value) {
  ENTER(REALSetPropValueInt, 0);
  if (!name) return 0;
  return rt->SetProperty(object, name, Value::Int32(value)) ? 1 : 0;
}

RBBoolean REALSetPropValueString(REALobject object, const char* name, REALstring value) {
  ENTER(REALSetPropValueString, 0);
  if (!name) return 0;
  // A nil value is let through and passed on to the property. Other handles are checked first, so
  // that StringRef::Retain below is not given a dead one.
  if (value && !rt->Rep(value)) {
    rt->Problem("REALSetPropValueString given a handle that is not a live string");
    return 0;
  }
  return rt->SetProperty(object, name, Value(StringRef::Retain(value))) ? 1 : 0;
}

REALobject StringToVariant(REALstring s) {
  ENTER(StringToVariant, nullptr);
  if (s && !rt->Rep(s)) {
    rt->Problem("StringToVariant given a handle that is not a live string");
    return nullptr;
  }
  REALobject v = rt->NewVariant(kREALTypeString);
  // A nil string boxes as the empty string.
  VariantState* b = rt->Box(v);
  // Either way the variant ends up owning one reference: a lock added to the caller's string, or
  // the initial one of the new empty string. The caller's own reference is not consumed.
  if (s) {
    rt->LockString(s);
    b->s = s;
  } else {
    b->s = rt->NewString("", kREALEncodingUTF8);
  }
  return v;
}

REALobject Int32ToVariant(int32_t value) {
  ENTER(Int32ToVariant, nullptr);
  return rt->BoxValue(Value::Int32(value));
}

REALobject Int64ToVariant(int64_t value) {
  ENTER(Int64ToVariant, nullptr);
  return rt->BoxValue(Value::Int64(value));
}

REALobject DoubleToVariant(double value) {
  ENTER(DoubleToVariant, nullptr);
  return rt->BoxValue(Value::Double(value));
}

REALobject BooleanToVariant(RBBoolean value) {
  ENTER(BooleanToVariant, nullptr);
  return rt->BoxValue(Value::Boolean(value != 0));
}

// Every non-nil result carries a reference that the caller must release, whether it is a lock
// added to the stored string or the first reference of a string built from BoxText.
REALstring VariantToString(REALobject variant) {
  ENTER(VariantToString, nullptr);
  VariantState* b = rt->Box(variant);
  if (!b) return nullptr;  // nil, or an object: no string form
  if (b->type == kREALTypeString && b->s) {
    rt->LockString(b->s);
    return b->s;
  }
  if (b->s) {  // other codes carry their string form
    rt->LockString(b->s);
    return b->s;
  }
  return rt->NewString(BoxText(*b), kREALEncodingUTF8);
}

// Zero stands both for a stored zero and for a handle that is no boxed value. The value is read at
// 64 bits and then narrowed, so 4294967297 comes out as 1.
int32_t VariantToInt32(REALobject variant) {
  ENTER(VariantToInt32, 0);
  VariantState* b = rt->Box(variant);
  return b ? static_cast<int32_t>(BoxInt64(*b)) : 0;
}

int64_t VariantToInt64(REALobject variant) {
  ENTER(VariantToInt64, 0);
  VariantState* b = rt->Box(variant);
  return b ? BoxInt64(*b) : 0;
}

float VariantToSingle(REALobject variant) {
  ENTER(VariantToSingle, 0.0f);
  VariantState* b = rt->Box(variant);
  return b ? static_cast<float>(BoxDouble(*b)) : 0.0f;
}

double VariantToDouble(REALobject variant) {
  ENTER(VariantToDouble, 0.0);
  VariantState* b = rt->Box(variant);
  return b ? BoxDouble(*b) : 0.0;
}

REALarray RuntimeArrayCreateSingleDimBoundedArray(int32_t element_type, int32_t upper_bound) {
  ENTER(RuntimeArrayCreateSingleDimBoundedArray, nullptr);
  // The bound is the last index, not a count: 4 makes five elements, -1 makes an empty array, and
  // anything lower gives nil.
  if (upper_bound < -1) return nullptr;
  int32_t code;
  // The element types of this service are a numbering of their own and are translated to the type
  // codes that ArrayState stores and Holds compares.
  switch (element_type) {
    case kREALArrayOfStrings: code = kREALTypeString; break;
    case kREALArrayOfObjects: code = kREALTypeObject; break;
    default:
      rt->Problem("RuntimeArrayCreateSingleDimBoundedArray given element type " + std::to_string(element_type) +
                  ", which the host does not make");
      return nullptr;
  }
  return rt->NewArray(code, upper_bound + 1);
}

// -1 is the answer for an empty array and also for a handle that is no array, so callers cannot
// tell the two apart by it.
int32_t RuntimeUBound(REALarray array) {
  ENTER(RuntimeUBound, -1);
  auto* a = rt->StateOf<ArrayState>(array, Builtin::kArray);
  return a ? a->count - 1 : -1;
}

void* RuntimeArrayDirectGetGetProc(REALarray array) {
  ENTER(RuntimeArrayDirectGetGetProc, nullptr);
  return ArrayAccessor(rt, array, Accessor::kGet);
}

void* RuntimeArrayDirectGetSetProc(REALarray array) {
  ENTER(RuntimeArrayDirectGetSetProc, nullptr);
  return ArrayAccessor(rt, array, Accessor::kSet);
}

void* RuntimeArrayDirectGetInsertProc(REALarray array) {
  ENTER(RuntimeArrayDirectGetInsertProc, nullptr);
  return ArrayAccessor(rt, array, Accessor::kInsert);
}

// Points straight into the block's storage without taking a reference, so the pointer depends on
// the block staying alive and its bytes staying in place.
void* memoryBlockGetPtr(REALmemoryBlock block) {
  ENTER(memoryBlockGetPtr, nullptr);
  auto* m = rt->StateOf<MemoryBlockState>(block, Builtin::kMemoryBlock);
  return m ? m->bytes.data() : nullptr;
}

int32_t memoryBlockGetSize(REALmemoryBlock block) {
  ENTER(memoryBlockGetSize, 0);
  auto* m = rt->StateOf<MemoryBlockState>(block, Builtin::kMemoryBlock);
  if (!m) return 0;
  // A reported_size that has been set takes precedence over the real byte count, so this answer
  // need not match the storage behind memoryBlockGetPtr.
  return m->reported_size.value_or(static_cast<int32_t>(m->bytes.size()));
}

RBBoolean REALFSRefFromFolderItem(REALfolderItem item, FSRef* ref, HFSUniStr255* name) {
  ENTER(REALFSRefFromFolderItem, 0);
  auto* f = rt->StateOf<FolderItemState>(item, Builtin::kFolderItem);
  if (!f || !ref) return 0;
  return FolderItemToFSRef(f->path, ref, name) ? 1 : 0;
}

RBBoolean REALFSSpecFromFolderItem(FSSpec* spec, REALfolderItem item) {
  ENTER(REALFSSpecFromFolderItem, 0);
  auto* f = rt->StateOf<FolderItemState>(item, Builtin::kFolderItem);
  if (!f || !spec) return 0;
  return FolderItemToFSSpec(f->path, spec) ? 1 : 0;
}

// Takes the optional path as the conversion functions return it, so a failed conversion turns into
// a nil item without a check in each caller.
static REALfolderItem NewFolderItem(Runtime::Impl* rt, std::optional<std::string> path) {
  if (!path) return nullptr;
  REALobject item = rt->Allocate(rt->FindClass("FolderItem"));
  if (item) rt->StateOf<FolderItemState>(item, Builtin::kFolderItem)->path = *path;
  return item;
}

REALfolderItem REALFolderItemFromParentFSRef(const FSRef* parent, const HFSUniStr255* name) {
  ENTER(REALFolderItemFromParentFSRef, nullptr);
  if (!parent) return nullptr;
  return NewFolderItem(rt, PathFromParentFSRef(parent, name));
}

REALfolderItem FolderItemFromFSSpec(const FSSpec* spec) {
  ENTER(FolderItemFromFSSpec, nullptr);
  if (!spec) return nullptr;
  return NewFolderItem(rt, PathFromFSSpec(spec));
}

void* REALLoadObjectMethod(REALobject object, const char* declaration) {
  ENTER(REALLoadObjectMethod, nullptr);
  return rt->LoadObjectMethod(object, declaration);
}

void* REALLoadGlobalMethod(const char* module, const char* declaration) {
  ENTER(REALLoadGlobalMethod, nullptr);
  (void)module;  // globals live in no module here
  return rt->LoadGlobalMethod(declaration);
}

void RuntimeRaiseException(REALobject exception) {
  ENTER(RuntimeRaiseException, );
  rt->Raise(exception);
}

void REALYieldToRB(void) {
  ENTER(REALYieldToRB, );
  if (rt->config.yield_hook) {
    auto hook = rt->config.yield_hook;  // the hook may replace itself
    hook(*rt->owner);
  }
}

}  // namespace svc

// ---- The resolver -------------------------------------------------------------

namespace {

struct ServiceRow {
  const char* name;
  void* entry;
};

// The rows come from the same list as ServiceId, in the same order, so an id is also the row
// index. The static_cast compiles only if the function in svc has exactly the listed signature.
const ServiceRow kServices[] = {
#define HOST_SERVICE(Name, Ret, Params) {#Name, reinterpret_cast<void*>(static_cast<Ret(*) Params>(&svc::Name))},
#include "zek_sdk/services.def"
#undef HOST_SERVICE
};
static_assert(sizeof(kServices) / sizeof(kServices[0]) == kServiceCount, "one row per service");

}  // namespace

const char* ServiceName(int id) noexcept {
  return id >= 0 && id < kServiceCount ? kServices[id].name : nullptr;
}

// The comparison is exact, including case. An unknown name gives -1, which callers must test
// before using it as an index.
int ServiceIdOf(std::string_view name) noexcept {
  for (int i = 0; i < kServiceCount; ++i)
    if (name == kServices[i].name) return i;
  return -1;
}

// Looks up an entry point for a plugin. A known name is counted even if the lookup is then
// refused, so service_lookups also shows requests for services configured as absent; unknown names
// are not counted.
void* ResolveService(Runtime::Impl* rt, const char* name) {
  if (!name) return nullptr;
  int id = ServiceIdOf(name);
  if (id < 0) return nullptr;
  rt->service_lookups[id].fetch_add(1, std::memory_order_relaxed);
  if (!rt->OnHostThread()) {
    rt->Problem(std::string("resolver asked for \"") + name + "\" from a thread other than the host's");
    return nullptr;
  }
  if (rt->config.absent_services.count(name)) return nullptr;
  if (id == kSvcREALGetRBVersion && !rt->config.version) return nullptr;  // a host that does not tell
  return kServices[id].entry;
}

}  // namespace zekrt
