// A small plugin of our own that exercises the host runtime from the plugin's
// side: it registers "Probe" (and "ProbeChild") with methods of every argument
// and result type, in the short record layout on hosts that do not tell their
// version and the long one otherwise, and each method drives some host
// services and reports what it saw as text or values.
#include <CoreFoundation/CoreFoundation.h>
#include <CoreServices/CoreServices.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "zek_sdk/abi.h"

namespace {

// Lets a plugin probe its host: each registered method calls some host services and returns what
// it saw as a value or as text. REALPluginMain stores the resolver here before anything else,
// because each service wrapper looks its function up through it. A wrapper returns a function
// pointer, so calls read Name()(args), and a missing service shows up as a null pointer. The
// tables near the end tie script declarations to the functions, and Register hands them to the
// host in the layout it expects. Per-object state lives in ProbeData, reached through DataOf.
REALResolver gResolver = nullptr;

// Typed lookups from the one service list, asked again while nil.
#define HOST_SERVICE(Name, Ret, Params)                                     \
  using Name##Fn = Ret(*) Params;                                           \
  Name##Fn Name() {                                                         \
    static Name##Fn cached = nullptr;                                       \
    if (!cached && gResolver) cached = reinterpret_cast<Name##Fn>(gResolver(#Name)); \
    return cached;                                                          \
  }
#include "zek_sdk/services.def"
#undef HOST_SERVICE

// Declared ahead of their definitions because the methods need the data offsets, while the
// definitions need tables that list those same methods.
extern REALclassDefinition ProbeClass;
extern REALclassDefinition ProbeChildClass;

// The block of plugin data in each object. ProbeProperties describes it to the host by byte
// offset, with "Handle" at offset 0, so handle must stay the first field.
struct ProbeData {
  intptr_t handle;  // "Handle", read by the host as a machine word
  int32_t counter;  // "Counter"
  // Fills the struct out to 16 bytes where intptr_t takes eight, in place of unnamed tail padding.
  int32_t pad;
};

// Adds the class's forSystemUse, taken as a byte offset, to the object's address. The class
// argument selects the block: Probe and ProbeChild each have their own offset, so passing the
// wrong one reads another class's data. No function here computes the offset, so it means
// something only once the class is registered.
ProbeData* DataOf(REALobject self, const REALclassDefinition& cls) {
  return reinterpret_cast<ProbeData*>(reinterpret_cast<char*>(self) + cls.forSystemUse);
}

// Builds a host string and labels it with an encoding; the bytes are not converted. The caller
// owns the returned reference and must either return it to the host or unlock it, as
// ProbeMakeVariants does.
REALstring Text(const std::string& s, uint32_t encoding = kREALEncodingUTF8) {
  REALstring out = REALBuildString()(s.data(), static_cast<int32_t>(s.size()));
  if (out) REALSetStringEncoding()(out, encoding);
  return out;
}

// Copies a host string's bytes without converting them. Nil and unreadable strings become visible
// markers instead of failures, so a report can show them, but a string whose text is "(nil)" looks
// the same as nil. The caller's reference is left untouched.
std::string BytesOf(REALstring s) {
  if (!s) return "(nil)";
  REALstringData data{};
  if (!PluginGetStringData()(s, kREALEncodingRawBytes, &data)) return "(no data)";
  std::string out(static_cast<const char*>(data.data), static_cast<size_t>(data.length));
  // The copy above has to come first, since data.data is gone after this. A host without the
  // dispose service leaves the buffer to be released with free.
  if (auto dispose = PluginDisposeStringData())
    dispose(&data);
  else
    std::free(const_cast<void*>(data.data));
  return out;
}

// ---- Every argument and result type -----------------------------------------

void ProbeConstructor0(REALobject self) { DataOf(self, ProbeClass)->counter = 100; }
// Stores the argument where the parameterless constructor stores 100, so the counter tells which
// of the two overloads ran.
void ProbeConstructor1(REALobject self, int32_t start) { DataOf(self, ProbeClass)->counter = start; }
int32_t ProbeEcho32(REALobject, int32_t v) { return v; }
int64_t ProbeEcho64(REALobject, int64_t v) { return v; }
float ProbeEchoSingle(REALobject, float v) { return v; }
double ProbeEchoDouble(REALobject, double v) { return v; }
RBBoolean ProbeNot(REALobject, RBBoolean v) { return v ? 0 : 1; }
REALstring ProbeEchoString(REALobject, REALstring s) {
  if (s) REALLockString()(s);  // a result is a reference for the host
  return s;
}
REALobject ProbeEchoVariant(REALobject, REALobject v) {
  if (v) REALLockObject()(v);
  return v;
}
REALdictionary ProbeEchoDictionary(REALobject, REALdictionary d) {
  if (d) REALLockObject()(d);
  return d;
}
// Mixed integer and floating arguments land in different registers.
REALstring ProbeMix(REALobject, int32_t a, double b, RBBoolean c, REALstring d, float e, int64_t f) {
  // The buffer bounds the whole report: snprintf cuts longer text at 199 characters plus the
  // terminator. For 1, 2.5, true, "x", 0.5 and 7 the result is "1|2.5|1|x|0.5|7".
  char buf[200];
  std::snprintf(buf, sizeof buf, "%d|%g|%d|%s|%g|%lld", a, b, c, BytesOf(d).c_str(), static_cast<double>(e),
                static_cast<long long>(f));
  return Text(buf);
}
int32_t ProbeSum(REALobject, int32_t a, int32_t b) { return a + b; }
int32_t ProbeCounter(REALobject self) { return DataOf(self, ProbeClass)->counter; }
void ProbeSetHandle(REALobject self, int64_t v) { DataOf(self, ProbeClass)->handle = static_cast<intptr_t>(v); }
// Reports the offset DataOf adds for Probe, so a caller can find the data block in an object by
// itself.
int64_t ProbeDataOffset(REALobject) { return static_cast<int64_t>(ProbeClass.forSystemUse); }
// Reads the counter in ProbeChild's own block, not the one the Probe constructors write, so it
// shows whether the two blocks are kept apart.
int32_t ProbeChildTag(REALobject self) { return DataOf(self, ProbeChildClass)->counter; }

// ---- Exceptions and services ----------------------------------------------------

void ProbeRaise(REALobject, REALstring cls, REALstring message) {
  std::string name = BytesOf(cls);
  REALobject e = PluginNewInstance()(name.c_str());
  // An unknown class name falls back to RuntimeException, so the script still gets an exception
  // with the message. If that cannot be made either, the method returns without raising.
  if (!e) e = PluginNewInstance()("RuntimeException");
  if (!e) return;
  REALSetPropValueString()(e, "Message", message);
  REALSetPropValueInt()(e, "ErrorNumber", 7);
  RuntimeRaiseException()(e);
  // Drops the reference from PluginNewInstance. It comes after the raise because the exception has
  // to be alive while it is handed over.
  REALUnlockObject()(e);
}

// Asks the resolver directly and not through a wrapper, so any name can be tried, including ones
// services.def does not list, and nothing is cached.
RBBoolean ProbeHasService(REALobject, REALstring name) { return gResolver(BytesOf(name).c_str()) != nullptr; }

// Drops the only reference to a new string on purpose, which gives the host a leak to find.
void ProbeLeakString(REALobject, REALstring s) { (void)Text(BytesOf(s)); }

void ProbeYield(REALobject) { REALYieldToRB()(); }

// ---- Dictionaries, variants, arrays ------------------------------------------------

using ValueGetter = REALobject (*)(REALobject, REALobject);
using ValueSetter = void (*)(REALobject, REALobject, REALobject);
using KeyGetter = REALobject (*)(REALobject, int32_t);

// The lookup takes the full declaration because the getter and the setter share the name "Value".
// The function found takes the dictionary as its first argument, and its result goes to the host
// unchanged, with no extra lock. A failed lookup gives nil.
REALobject ProbeDictGet(REALobject, REALdictionary d, REALobject key) {
  auto get = reinterpret_cast<ValueGetter>(REALLoadObjectMethod()(d, "Value(key As Variant) As Variant"));
  return get ? get(d, key) : nullptr;
}
// Here the key comes before the value, unlike the array setter in ProbeMakeVariants, which takes
// the value before the index. The casts hide a swapped order from the compiler.
void ProbeDictSet(REALobject, REALdictionary d, REALobject key, REALobject value) {
  auto set = reinterpret_cast<ValueSetter>(REALLoadObjectMethod()(d, "Value(key As Variant, Assigns _value As Variant)"));
  if (set) set(d, key, value);
}
REALobject ProbeDictKey(REALobject, REALdictionary d, int32_t index) {
  auto key = reinterpret_cast<KeyGetter>(REALLoadObjectMethod()(d, "Key(index As Integer) As Variant"));
  return key ? key(d, index) : nullptr;
}
// Returns -1 when the property cannot be read, so a failure stands apart from an empty
// dictionary's 0.
int32_t ProbeDictCount(REALobject, REALdictionary d) {
  int32_t n = -1;
  return REALGetPropValueInt()(d, "Count", &n) ? n : -1;
}

// The receiver is unused, which lets ProbeReadArray call this with a null one. A result of -1
// means the global method was not found.
int32_t ProbeVarType(REALobject, REALobject v) {
  auto f = reinterpret_cast<int32_t (*)(REALobject)>(REALLoadGlobalMethod()(nullptr, "VarType(value As Variant) As Int32"));
  return f ? f(v) : -1;
}
int32_t ProbeLenB(REALobject, REALstring s) {
  auto f = reinterpret_cast<int32_t (*)(REALstring)>(REALLoadGlobalMethod()(nullptr, "LenB( s as string ) as integer"));
  return f ? f(s) : -1;
}

REALstring ProbeVariantText(REALobject, REALobject v) { return VariantToString()(v); }
// Runs one variant through all four numeric conversions, in the order Int32, Int64, Single,
// Double, so their rounding and range can be compared side by side.
REALstring ProbeVariantNumbers(REALobject, REALobject v) {
  char buf[160];
  std::snprintf(buf, sizeof buf, "%d %lld %g %g", VariantToInt32()(v), static_cast<long long>(VariantToInt64()(v)),
                static_cast<double>(VariantToSingle()(v)), VariantToDouble()(v));
  return Text(buf);
}
// The properties the plugin falls back on when the VarType and VariantTo*
// services are missing.
REALstring ProbeVariantProps(REALobject, REALobject v) {
  int32_t type = -1, i32 = -1;
  int64_t i64 = -1;
  float f = -1;
  double d = -1;
  REALstring s = nullptr;
  // The chain stops at the first property that fails. Values after that point keep their -1 and
  // the string stays nil, so the report shows how far the reads got. If only "StringValue" fails,
  // the numbers are real and the last field is "(nil)".
  bool ok = REALGetPropValueInt()(v, "Type", &type) && REALGetPropValueInt()(v, "Int32Value", &i32) &&
            REALGetPropValueInt64()(v, "LongValue", &i64) && REALGetPropValueSingle()(v, "SingleValue", &f) &&
            REALGetPropValueDouble()(v, "DoubleValue", &d) && REALGetPropValueString()(v, "StringValue", &s);
  char buf[200];
  std::snprintf(buf, sizeof buf, "%s %d %d %lld %g %g %s", ok ? "ok" : "failed", type, i32, static_cast<long long>(i64),
                static_cast<double>(f), d, BytesOf(s).c_str());
  // The string read from the property is a reference owned here, released only after its bytes are
  // in buf.
  if (s) REALUnlockString()(s);
  return Text(buf);
}

// An array of variants filled through the setter (array, value, index).
REALobject ProbeMakeVariants(REALobject) {
  // The bound is the last index, not the count: 4 makes room for the five values below.
  REALarray a = RuntimeArrayCreateSingleDimBoundedArray()(kREALArrayOfObjects, 4);
  if (!a) return nullptr;
  auto set = reinterpret_cast<void (*)(REALarray, REALobject, int32_t)>(RuntimeArrayDirectGetSetProc()(a));
  REALstring hello = Text("hello");
  // One value for each conversion service. 1 << 40 does not fit in 32 bits, so a host that narrows
  // Int64 would lose it entirely.
  REALobject values[5] = {Int32ToVariant()(-7), Int64ToVariant()(int64_t{1} << 40), DoubleToVariant()(2.5),
                          BooleanToVariant()(1), StringToVariant()(hello)};
  // The variant has to hold its own reference to the text by now, because this gives up the local
  // one.
  REALUnlockString()(hello);
  for (int32_t i = 0; i < 5; ++i) {
    if (set) set(a, values[i], i);
    // Runs even when there is no setter, so the variants do not leak. When there is one, the array
    // must have taken its own reference in the call above.
    REALUnlockObject()(values[i]);
  }
  return a;
}

// The older hosts' way: write handles into the storage word's elements.
REALobject ProbeVariantsViaStorage(REALobject, int32_t n) {
  // An n of 0 gives the bound -1, an empty array, and the loop does not run. With n = 3 the
  // elements become 0, 10 and 20.
  REALarray a = RuntimeArrayCreateSingleDimBoundedArray()(kREALArrayOfObjects, n - 1);
  if (!a) return nullptr;
  // Treats the array handle as a row of pointers, one of which points to the elements. If that
  // pointer is null, the loop uses the setter instead.
  auto** storage = reinterpret_cast<REALobject**>(a)[kREALArrayStorageWord];
  auto set = reinterpret_cast<void (*)(REALarray, REALobject, int32_t)>(RuntimeArrayDirectGetSetProc()(a));
  for (int32_t i = 0; i < n; ++i) {
    REALobject v = Int32ToVariant()(i * 10);
    if (storage) {
      // A direct write bypasses the host's reference counting, so it is done by hand: the slot
      // gets its own reference, the old occupant loses its one, and then the handle is stored. The
      // unlock at the end of the loop drops only the local reference.
      REALLockObject()(v);
      if (storage[i]) REALUnlockObject()(storage[i]);
      storage[i] = v;
    } else if (set) {
      set(a, v, i);
    }
    REALUnlockObject()(v);
  }
  return a;
}

// A string array filled through the insert function (array, index, value).
REALobject ProbeStringArray(REALobject, REALstring first, REALstring second) {
  // A bound of -1 starts the array empty, so its whole length comes from the inserts.
  REALarray a = RuntimeArrayCreateSingleDimBoundedArray()(kREALArrayOfStrings, -1);
  if (!a) return nullptr;
  auto insert = reinterpret_cast<void (*)(REALarray, int32_t, REALstring)>(RuntimeArrayDirectGetInsertProc()(a));
  if (insert) {
    insert(a, 0, second);
    insert(a, 0, first);  // moves `second` up to index 1
    // Index 2 is one past the last element, so this tests inserting at the end, and with a nil
    // string. The result is first, second, nil.
    insert(a, 2, nullptr);
  }
  return a;
}

// Reads an array both ways: through the getter and through the storage word.
template <typename T>
std::string ReadBoth(REALarray a, int32_t count, const char* format) {
  std::string out;
  auto get = reinterpret_cast<T (*)(REALarray, int32_t)>(RuntimeArrayDirectGetGetProc()(a));
  T* storage = reinterpret_cast<T**>(a)[kREALArrayStorageWord];
  char buf[64];
  for (int32_t i = 0; i < count; ++i) {
    // Both readings are widened to double so one format serves each element type, and -1 stands
    // for a missing getter or storage. An Int32 element 3 prints as "3/3,". With %g only six
    // significant digits show, so 1234567 appears as 1.23457e+06.
    std::snprintf(buf, sizeof buf, format, get ? static_cast<double>(get(a, i)) : -1.0,
                  storage ? static_cast<double>(storage[i]) : -1.0);
    out += buf;
  }
  return out;
}

// Returns the type code, a colon and then the elements. Numbers, booleans and strings are read by
// getter and by storage; other types go through the getter only, as variants turned into text.
REALstring ProbeReadArray(REALobject, REALobject a) {
  // An empty array has the upper bound -1, which gives a count of 0 and leaves nothing after the
  // colon.
  int32_t count = RuntimeUBound()(a) + 1;
  int32_t type = ProbeVarType(nullptr, a);
  std::string out = std::to_string(type) + ":";
  // The array's type code is the element type plus a flag, so subtracting the flag leaves the
  // element type. The -1 of a failed lookup matches none of the cases and ends up in the default
  // branch.
  switch (type - kREALTypeArrayFlag) {
    case kREALTypeInt32: out += ReadBoth<int32_t>(a, count, "%g/%g,"); break;
    case kREALTypeInt64: out += ReadBoth<int64_t>(a, count, "%g/%g,"); break;
    case kREALTypeSingle: out += ReadBoth<float>(a, count, "%g/%g,"); break;
    case kREALTypeDouble: out += ReadBoth<double>(a, count, "%g/%g,"); break;
    case kREALTypeBoolean: out += ReadBoth<RBBoolean>(a, count, "%g/%g,"); break;
    case kREALTypeString: {
      auto get = reinterpret_cast<REALstring (*)(REALarray, int32_t)>(RuntimeArrayDirectGetGetProc()(a));
      auto** storage = reinterpret_cast<REALstring**>(a)[kREALArrayStorageWord];
      for (int32_t i = 0; i < count; ++i) {
        REALstring s = get ? get(a, i) : nullptr;
        out += BytesOf(s) + "/" + (storage ? BytesOf(storage[i]) : std::string("-")) + ",";
        // The getter's result is a reference to release. The handle read from storage is borrowed
        // from the array and must not be unlocked.
        if (s) REALUnlockString()(s);
      }
      break;
    }
    default: {
      auto get = reinterpret_cast<REALobject (*)(REALarray, int32_t)>(RuntimeArrayDirectGetGetProc()(a));
      for (int32_t i = 0; i < count; ++i) {
        // A nil element is not passed to VariantToString; it stays nil and prints as "(nil)".
        REALobject v = get ? get(a, i) : nullptr;
        REALstring s = v ? VariantToString()(v) : nullptr;
        out += BytesOf(s) + ",";
        if (s) REALUnlockString()(s);
        if (v) REALUnlockObject()(v);
      }
    }
  }
  return Text(out);
}

// ---- Strings ---------------------------------------------------------------

// What an old plugin reads straight from the record, and the services' view.
REALstring ProbeStringInfo(REALobject, REALstring s) {
  REALLockString()(s);
  const auto* record = reinterpret_cast<const REALstringRecordOld*>(s);
  // The text starts one byte into bytes_minus_one, so the first byte is skipped. The length comes
  // from byte_count, not from a terminator, which keeps embedded zero bytes.
  std::string direct(record->bytes_minus_one + 1, static_cast<size_t>(record->byte_count));
  const char* c = StringGetCString()(s);
  // Looks at the byte just after the text, to tell whether the C string view ends where the
  // record's count says.
  bool terminated = c && c[record->byte_count] == '\0';
  REALUnlockString()(s);
  char buf[64];
  std::snprintf(buf, sizeof buf, "|%zd|0x%X|%s|", static_cast<ssize_t>(record->byte_count),
                REALGetStringEncoding()(s), terminated ? "terminated" : "open");
  return Text(direct + buf + BytesOf(s));
}

// Returns nil when the host lacks the conversion service, so the method can still be called there.
REALstring ProbeConvert(REALobject, REALstring s, int32_t encoding) {
  auto convert = REALConvertString();
  return convert ? convert(s, static_cast<uint32_t>(encoding)) : nullptr;
}

// The bytes the host hands out for an encoding, and whether four zero bytes
// follow them; freed with free when the host has no dispose service.
REALstring ProbeGetData(REALobject, REALstring s, int32_t encoding) {
  REALstringData data{};
  if (!PluginGetStringData()(s, static_cast<uint32_t>(encoding), &data)) return nullptr;
  const char* bytes = static_cast<const char*>(data.data);
  // Tested before the dispose below, while the buffer still exists. Four bytes are enough to end a
  // string in UTF-32, the widest common code unit.
  bool zeros = std::memcmp(bytes + data.length, "\0\0\0\0", 4) == 0;
  std::string out(bytes, static_cast<size_t>(data.length));
  char buf[48];
  std::snprintf(buf, sizeof buf, "|0x%X|%s", data.encoding, zeros ? "zeros" : "no zeros");
  if (auto dispose = PluginDisposeStringData())
    dispose(&data);
  else
    std::free(const_cast<void*>(data.data));
  // Labelled as raw bytes because the data may be in whatever encoding was asked for, followed by
  // a plain ASCII report.
  return Text(out + buf, kREALEncodingRawBytes);
}

// Negative results separate the failures: -2 means the service is missing, -1 that it returned no
// string. Otherwise the length counts UTF-16 units, not bytes, so an "é" stored as two UTF-8 bytes
// counts as 1.
int32_t ProbeCFLength(REALobject, REALstring s, RBBoolean strip) {
  auto f = REALGetStringCFString();
  if (!f) return -2;
  CFStringRef cf = f(s, strip);
  if (!cf) return -1;
  auto n = static_cast<int32_t>(CFStringGetLength(cf));
  // The service's result is treated as a reference owned by the caller, so it is released once
  // measured.
  CFRelease(cf);
  return n;
}

// ---- Folder items, dates, memory blocks -------------------------------------

std::string PathOf(const FSRef& ref) {
  UInt8 path[4096];
  return FSRefMakePath(&ref, path, sizeof path) == noErr ? reinterpret_cast<char*>(path) : "?";
}

REALstring ProbeFolderInfo(REALobject, REALfolderItem f) {
  std::string out;
  FSRef ref;
  // A null name asks for the item itself, while the second call passes a name and asks for the
  // parent folder plus the item's name. The first path is already in the text when ref is reused.
  bool own = REALFSRefFromFolderItem()(f, &ref, nullptr);
  out += own ? "self=" + PathOf(ref) : "self=no";
  HFSUniStr255 name{};
  bool parent = REALFSRefFromFolderItem()(f, &ref, &name);
  out += parent ? " parent=" + PathOf(ref) + " name=" + std::to_string(name.length) + ":" : " parent=no";
  // Prints each UTF-16 unit as four hex digits, so the name's exact form can be compared, composed
  // or decomposed. "ab" gives "name=2:00610062".
  for (int i = 0; parent && i < name.length; ++i) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04X", name.unicode[i]);
    out += buf;
  }
  FSSpec spec;
  out += REALFSSpecFromFolderItem()(&spec, f) ? " spec=yes" : " spec=no";
  return Text(out);
}

// Splits an item into parent and name and has the host rebuild it. An FSRef can only refer to
// something that exists, so this pair is how an item not yet on disk can be passed.
REALfolderItem ProbeFromParent(REALobject, REALfolderItem f) {
  FSRef ref;
  HFSUniStr255 name{};
  if (!REALFSRefFromFolderItem()(f, &ref, &name)) return nullptr;
  return REALFolderItemFromParentFSRef()(&ref, &name);
}

REALfolderItem ProbeViaSpec(REALobject, REALfolderItem f) {
  FSSpec spec;
  if (!REALFSSpecFromFolderItem()(&spec, f)) return nullptr;
  return FolderItemFromFSSpec()(&spec);
}

// Recognises a folder item by whether it has this method; the method found is not called.
RBBoolean ProbeIsFolderItem(REALobject, REALobject o) {
  return REALLoadObjectMethod()(o, "TrueItem(Index as integer) as Folderitem") != nullptr;
}

REALstring ProbeDateText(REALobject, REALdate d) {
  static const char* const kFields[] = {"Year", "Month", "Day", "Hour", "Minute", "Second"};
  std::string out;
  for (const char* field : kFields) {
    int32_t v = 0;
    // Stops at the first field that fails and names it. On success each number is followed by a
    // space, the last one too, as in "2000 1 2 3 4 5 ".
    if (!REALGetPropValueInt()(d, field, &v)) return Text(std::string("unreadable ") + field);
    out += std::to_string(v) + " ";
  }
  return Text(out);
}

REALstring ProbeMemoryText(REALobject, REALmemoryBlock m) {
  int32_t size = memoryBlockGetSize()(m);
  const char* p = static_cast<const char*>(memoryBlockGetPtr()(m));
  std::string out = std::to_string(size) + ":";
  // Appends by size, so zero bytes inside the block are kept. Without a pointer or with a size of
  // 0 or less, only the size and the colon are returned.
  if (p && size > 0) out.append(p, static_cast<size_t>(size));
  return Text(out);
}

// ---- Classes and siblings ----------------------------------------------------

RBBoolean ProbeIsa(REALobject, REALobject o, REALstring cls) {
  REALclassRef ref = pluginObjectType()(BytesOf(cls).c_str());
  // An unknown class name yields no class reference, and the answer is then false without asking
  // the host.
  return ref && RuntimeObjectIsa()(o, ref);
}

REALobject ProbeNewOf(REALobject, REALstring cls) { return PluginNewInstance()(BytesOf(cls).c_str()); }

// Reads the wrapped pointer and the tag straight from the object's memory at fixed offsets, so the
// object must not be nil and must have that layout.
REALstring ProbeSiblingInfo(REALobject, REALobject o) {
  const char* base = reinterpret_cast<const char*>(o);
  const void* word;
  uint32_t tag;
  std::memcpy(&word, base + kREALSiblingDataOffset, sizeof word);
  std::memcpy(&tag, base + kREALWrapperTagOffset, sizeof tag);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s 0x%08X", word ? "filled" : "empty", tag);
  return Text(buf);
}

// Fills a new wrapper, as the plugin does: only one whose tag says ready.
REALobject ProbeFillWrapper(REALobject, REALstring cls, REALstring text) {
  REALobject o = PluginNewInstance()(BytesOf(cls).c_str());
  if (!o) return nullptr;
  uint32_t tag;
  std::memcpy(&tag, reinterpret_cast<char*>(o) + kREALWrapperTagOffset, sizeof tag);
  if (tag != kREALWrapperReadyTag) {
    // An object with another tag may not have the slot that is filled below, so nothing is written
    // to it and the new reference is given back.
    REALUnlockObject()(o);
    return nullptr;
  }
  CFStringRef wrapped = CFStringCreateWithCString(nullptr, BytesOf(text).c_str(), kCFStringEncodingUTF8);
  // The created string's reference passes to the wrapper, so there is no CFRelease here. Text that
  // is not valid UTF-8 creates no string, and the slot is then null.
  std::memcpy(reinterpret_cast<char*>(o) + kREALSiblingDataOffset, &wrapped, sizeof wrapped);
  return o;
}

// ---- Shared methods ------------------------------------------------------------

int32_t ProbeTwice(int32_t x) { return 2 * x; }
REALstring ProbeGreeting(REALstring name) { return Text("hello " + BytesOf(name)); }
REALobject ProbeMakeProbe(int32_t start) {
  REALobject o = PluginNewInstance()("Probe");  // no Constructor runs
  // Adding to the counter instead of assigning it shows what was there before. With zeroed data
  // MakeProbe(5) gives 5; had the parameterless constructor run, it would give 105.
  if (o) DataOf(o, ProbeClass)->counter += start;
  return o;
}

// ---- Tables --------------------------------------------------------------------

#define FN(f) reinterpret_cast<REALproc>(&f)

// Both properties use direct access for reading and writing, so the host works on ProbeData at the
// given offset and no plugin code runs.
REALproperty ProbeProperties[] = {
    {nullptr, "Handle", "Integer", 6, kREALDirectAccess, kREALDirectAccess, 0, nullptr, 0, nullptr, 0, nullptr},
    {nullptr, "Counter", "Int32", 6, kREALDirectAccess, kREALDirectAccess, offsetof(ProbeData, counter), nullptr, 0,
     nullptr, 0, nullptr},
};

// The cast to REALproc discards each function's type, so the compiler cannot check it against its
// declaration text. Change the two together: the C function takes the receiver first, then the
// declared arguments in order.
REALmethodDefinition ProbeMethods[] = {
    {FN(ProbeConstructor0), nullptr, "Constructor()", 4, 0, nullptr},
    {FN(ProbeConstructor1), nullptr, "Constructor(start as integer)", 4, 0, nullptr},
    {FN(ProbeEcho32), nullptr, "Echo32(v as Integer) as Integer", 4, 0, nullptr},
    {FN(ProbeEcho64), nullptr, "Echo64(v as Int64) as Int64", 4, 0, nullptr},
    {FN(ProbeEchoSingle), nullptr, "EchoSingle(v as Single) as Single", 4, 0, nullptr},
    {FN(ProbeEchoDouble), nullptr, "EchoDouble(v as double) as double", 4, 0, nullptr},
    {FN(ProbeNot), nullptr, "Not(v as boolean) as boolean", 4, 0, nullptr},
    {FN(ProbeEchoString), nullptr, "EchoString(s as string) as string", 4, 0, nullptr},
    {FN(ProbeEchoVariant), nullptr, "EchoVariant(v as variant) as variant", 4, 0, nullptr},
    {FN(ProbeEchoDictionary), nullptr, "EchoDictionary(d as dictionary) as dictionary", 4, 0, nullptr},
    {FN(ProbeMix), nullptr, "Mix(a as integer, b as double, c as boolean, d as string, e as single, f as int64) as string",
     4, 0, nullptr},
    {FN(ProbeSum), nullptr, "Sum(a as integer, b as integer = 1) as integer", 4, 0, nullptr},
    {FN(ProbeCounter), nullptr, "Counter as integer", 4, 0, nullptr},
    {FN(ProbeSetHandle), nullptr, "SetHandle(v as Int64)", 4, 0, nullptr},
    {FN(ProbeDataOffset), nullptr, "DataOffset as Int64", 4, 0, nullptr},
    {FN(ProbeRaise), nullptr, "Raise(cls as string, message as string)", 4, 0, nullptr},
    {FN(ProbeHasService), nullptr, "HasService(name as string) as boolean", 4, 0, nullptr},
    {FN(ProbeLeakString), nullptr, "LeakString(s as string)", 4, 0, nullptr},
    {FN(ProbeYield), nullptr, "Yield", 4, 0, nullptr},
    {FN(ProbeDictGet), nullptr, "DictGet(d as dictionary, key as variant) as variant", 4, 0, nullptr},
    {FN(ProbeDictSet), nullptr, "DictSet(d as dictionary, key as variant, value as variant)", 4, 0, nullptr},
    {FN(ProbeDictKey), nullptr, "DictKey(d as dictionary, index as integer) as variant", 4, 0, nullptr},
    {FN(ProbeDictCount), nullptr, "DictCount(d as dictionary) as integer", 4, 0, nullptr},
    {FN(ProbeVarType), nullptr, "VarTypeOf(v as variant) as integer", 4, 0, nullptr},
    {FN(ProbeLenB), nullptr, "LenBOf(s as string) as integer", 4, 0, nullptr},
    {FN(ProbeVariantText), nullptr, "VariantText(v as variant) as string", 4, 0, nullptr},
    {FN(ProbeVariantNumbers), nullptr, "VariantNumbers(v as variant) as string", 4, 0, nullptr},
    {FN(ProbeVariantProps), nullptr, "VariantProps(v as variant) as string", 4, 0, nullptr},
    {FN(ProbeMakeVariants), nullptr, "MakeVariants as variant", 4, 0, nullptr},
    {FN(ProbeVariantsViaStorage), nullptr, "VariantsViaStorage(n as integer) as variant", 4, 0, nullptr},
    {FN(ProbeStringArray), nullptr, "StringArray(first as string, second as string) as string()", 4, 0, nullptr},
    {FN(ProbeReadArray), nullptr, "ReadArray(a as variant) as string", 4, 0, nullptr},
    {FN(ProbeStringInfo), nullptr, "StringInfo(s as string) as string", 4, 0, nullptr},
    {FN(ProbeConvert), nullptr, "Convert(s as string, encoding as integer) as string", 4, 0, nullptr},
    {FN(ProbeGetData), nullptr, "GetData(s as string, encoding as integer) as string", 4, 0, nullptr},
    {FN(ProbeCFLength), nullptr, "CFLength(s as string, strip as boolean = false) as integer", 4, 0, nullptr},
    {FN(ProbeFolderInfo), nullptr, "FolderInfo(f as folderitem) as string", 4, 0, nullptr},
    {FN(ProbeFromParent), nullptr, "FromParent(f as folderitem) as folderitem", 4, 0, nullptr},
    {FN(ProbeViaSpec), nullptr, "ViaSpec(f as folderitem) as folderitem", 4, 0, nullptr},
    {FN(ProbeIsFolderItem), nullptr, "IsFolderItem(o as variant) as boolean", 4, 0, nullptr},
    {FN(ProbeDateText), nullptr, "DateText(d as date) as string", 4, 0, nullptr},
    {FN(ProbeMemoryText), nullptr, "MemoryText(m as memoryblock) as string", 4, 0, nullptr},
    {FN(ProbeIsa), nullptr, "Isa(o as variant, cls as string) as boolean", 4, 0, nullptr},
    {FN(ProbeNewOf), nullptr, "NewOf(cls as string) as variant", 4, 0, nullptr},
    {FN(ProbeSiblingInfo), nullptr, "SiblingInfo(o as variant) as string", 4, 0, nullptr},
    {FN(ProbeFillWrapper), nullptr, "FillWrapper(cls as string, text as string) as variant", 4, 0, nullptr},
};

REALmethodDefinition ProbeSharedMethods[] = {
    {FN(ProbeTwice), nullptr, "Twice(x as integer) as integer", 4, 0, nullptr},
    {FN(ProbeGreeting), nullptr, "Greeting(name as string) as string", 4, 0, nullptr},
    {FN(ProbeMakeProbe), nullptr, "MakeProbe(start as integer) as Probe", 4, 0, nullptr},
};

// Name and value both sit in the declaration text; the numeric fields stay 0.
REALconstant ProbeConstants[] = {
    {"kAnswer = 42", 0, 0, 0, nullptr},
    {"kName = \"probe\"", 0, 0, 0, nullptr},
};

REALmethodDefinition ProbeChildMethods[] = {
    {FN(ProbeChildTag), nullptr, "ChildCounter as integer", 4, 0, nullptr},
};

// ProbeData owns nothing, so there is nothing to release, but the class still registers a
// destructor for the host to call.
void ProbeDestructor(REALobject) {}

#define COUNT(table) static_cast<uint32_t>(sizeof(table) / sizeof((table)[0]))

// The fields are filled by position, so a value added or left out shifts all that follow. The
// leading 12 is only a starting value: Register overwrites it with the interface in use.
REALclassDefinition ProbeClass = {
    12, "Probe", nullptr, sizeof(ProbeData), 0, nullptr, FN(ProbeDestructor),
    ProbeProperties, COUNT(ProbeProperties), ProbeMethods, COUNT(ProbeMethods), nullptr, 0, nullptr, 0, nullptr,
    nullptr, 0, ProbeConstants, COUNT(ProbeConstants), 4, nullptr, 0, ProbeSharedMethods, COUNT(ProbeSharedMethods),
    nullptr, 0, nullptr, 0};

// Names "Probe" as its parent and repeats the ProbeData size, which asks for a second block of its
// own. It has no constructor, destructor or properties.
REALclassDefinition ProbeChildClass = {
    12, "ProbeChild", "Probe", sizeof(ProbeData), 0, nullptr, nullptr, nullptr, 0,
    ProbeChildMethods, COUNT(ProbeChildMethods), nullptr, 0, nullptr, 0, nullptr, nullptr, 0, nullptr, 0, 4, nullptr, 0,
    nullptr, 0, nullptr, 0, nullptr, 0};

// The short layout of interface 9: tables of short entries (kept for the
// life of the process) copied over the first 25 fields of the record.
template <typename Short, typename Long, typename Copy>
void* Shorten(void* table, uint32_t count, Copy copy) {
  // An empty table stays null, so no zero-sized block is allocated for it.
  if (!table || count == 0) return nullptr;
  auto* out = static_cast<Short*>(std::calloc(count, sizeof(Short)));
  for (uint32_t i = 0; i < count; ++i) copy(out[i], static_cast<Long*>(table)[i]);
  return out;
}

// Changes the global record in place, then passes its address to the host. Call it once per
// record: after a pass for interface 9 the table pointers lead to short entries, and a second pass
// would read them as long ones.
void Register(REALclassDefinition& record, int32_t version) {
  record.version = static_cast<uint32_t>(version);
  if (version == 9) {
    record.properties = Shorten<REALproperty9, REALproperty>(record.properties, record.propertyCount,
                                                             [](REALproperty9& s, const REALproperty& l) {
                                                               // Copies only as many bytes as the short entry has,
                                                               // which works because its fields are the leading
                                                               // fields of the long one. The later fields are
                                                               // dropped.
                                                               std::memcpy(&s, &l, sizeof s);
                                                             });
    auto methods = [](REALmethodDefinition9& s, const REALmethodDefinition& l) { std::memcpy(&s, &l, sizeof s); };
    record.methods = Shorten<REALmethodDefinition9, REALmethodDefinition>(record.methods, record.methodCount, methods);
    record.sharedMethods =
        Shorten<REALmethodDefinition9, REALmethodDefinition>(record.sharedMethods, record.sharedMethodCount, methods);
    record.constants = Shorten<REALconstant9, REALconstant>(record.constants, record.constantCount,
                                                            [](REALconstant9& s, const REALconstant& l) {
                                                              std::memcpy(&s, &l, sizeof s);
                                                            });
  }
  if (auto reg = PluginRegisterClass()) reg(&record);
}

}  // namespace

#ifdef ZEKRT_PROBE_USES_HELPER
extern "C" int ZekProbeHelperWantsChildClass();
#endif

extern "C" __attribute__((visibility("default"))) void REALPluginMain(REALResolver resolver) {
  gResolver = resolver;
  double host_version = 0;
  // A host without the version service leaves the value at 0, which selects interface 9 below. A
  // reported 2011.4 also gives 9, while 2012.1 gives 12.
  if (auto version = REALGetRBVersion()) host_version = version();
  int32_t interface = host_version >= 2012.0 ? 12 : 9;
  RegisterPluginVersion()(interface);
  // The parent goes first, since ProbeChild refers to it by name.
  Register(ProbeClass, interface);
#ifdef ZEKRT_PROBE_USES_HELPER
  if (ZekProbeHelperWantsChildClass()) Register(ProbeChildClass, interface);
#else
  Register(ProbeChildClass, interface);
#endif
}
