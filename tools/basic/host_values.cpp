/*
 * Carries values between the script's own representation and the host runtime's. ToHost and
 * FromHost translate by kind and recurse through arrays, while ToVariant boxes a value for host
 * calls that take a Variant. Text and number conversions, Dictionary access and memory blocks go
 * through host functions looked up at run time and cast to the pointer types below. When such a
 * lookup fails, the methods fall back to an empty, zero or nil result, or to the unconverted
 * bytes, instead of raising an error.
 */
#include "host_values.h"

namespace basic {

namespace {

using VariantToStringFn = REALstring (*)(REALobject);
using VariantToDoubleFn = double (*)(REALobject);
using VariantToInt64Fn = int64_t (*)(REALobject);
using ConvertStringFn = REALstring (*)(REALstring, uint32_t);
using LoadObjectMethodFn = void* (*)(REALobject, const char*);
using MemoryBlockPtrFn = void* (*)(REALmemoryBlock);
using MemoryBlockSizeFn = int32_t (*)(REALmemoryBlock);

using ValueGetter = REALobject (*)(REALdictionary, REALobject);
using ValueSetter = void (*)(REALdictionary, REALobject, REALobject);
using KeyGetter = REALobject (*)(REALdictionary, int32_t);
using HasKeyFn = RBBoolean (*)(REALdictionary, REALobject);
using RemoveFn = void (*)(REALdictionary, REALobject);

// The host finds each method by this declaration text. The text must agree with the function type
// its result is cast to, since the cast checks nothing: a getter returns an object, a setter takes
// the key before the value.
constexpr const char* kValueGet = "Value(key As Variant) As Variant";
constexpr const char* kValueSet = "Value(key As Variant, Assigns _value As Variant)";
constexpr const char* kKeyAt = "Key(index As Integer) As Variant";
constexpr const char* kHasKey = "HasKey(key As Variant) As Boolean";
constexpr const char* kRemove = "Remove(key As Variant)";

// Expects lower-cased names. The narrow integer types share the 32-bit code, while uint32 needs 64
// bits because 4294967295 does not fit a signed 32-bit integer. Every other name, "variant"
// included, becomes an object array.
int32_t ElementCode(const std::string& type) {
  if (type == "integer" || type == "int32" || type == "int8" || type == "int16" || type == "uint8" ||
      type == "byte" || type == "uint16")
    return kREALTypeInt32;
  if (type == "int64" || type == "uint32" || type == "uint64") return kREALTypeInt64;
  if (type == "double") return kREALTypeDouble;
  if (type == "single") return kREALTypeSingle;
  if (type == "boolean") return kREALTypeBoolean;
  if (type == "string") return kREALTypeString;
  return kREALTypeObject;
}

}  // namespace

zekrt::Value HostValues::ToHost(const Value& v) {
  switch (v.kind) {
    case Value::Kind::kNil:
    case Value::Kind::kClass:
    case Value::Kind::kStream: return {};
    case Value::Kind::kInteger:
      // The unsigned 32-bit kind travels as 64 bits for the same reason as in ElementCode; the
      // remaining kinds are narrowed to 32.
      if (v.int_kind == IntKind::kInt64 || v.int_kind == IntKind::kUInt64 || v.int_kind == IntKind::kUInt32)
        return zekrt::Value::Int64(v.i);
      return zekrt::Value::Int32(static_cast<int32_t>(v.i));
    case Value::Kind::kDouble: return zekrt::Value::Double(v.d);
    case Value::Kind::kSingle: return zekrt::Value::Single(static_cast<float>(v.d));
    case Value::Kind::kBoolean: return zekrt::Value::Boolean(v.i != 0);
    // A colour passes as a plain number here; ToVariant is the path that keeps its colour type.
    case Value::Kind::kColor: return zekrt::Value::Int64(v.i);
    case Value::Kind::kString:  // the host hands an empty string over as nil
      return v.s.empty() ? zekrt::Value() : zekrt::Value(rt_.MakeString(v.s, v.encoding));
    case Value::Kind::kObject: return zekrt::Value(v.object);
    case Value::Kind::kArray: {
      int32_t code = ElementCode(v.array->element_type);
      std::vector<zekrt::Value> items;
      for (const Value& item : v.array->items) {
        // Object arrays hold variants, so their items are boxed one by one; typed arrays take the
        // bare values. An Integer array of 1, 2 passes two Int32 values, a Variant array two
        // boxes.
        if (code == kREALTypeObject) {
          items.emplace_back(ToVariant(item));
        } else {
          items.push_back(ToHost(item));
        }
      }
      auto made = rt_.MakeArray(code, items);
      return made ? zekrt::Value(*made) : zekrt::Value();
    }
  }
  return {};
}

// The boxed mark tells later code that the value came out of a Variant. Nil returns early and does
// not carry it.
Value HostValues::FromHost(const zekrt::Value& v, bool from_variant) {
  Value out;
  switch (v.kind()) {
    case zekrt::Value::Kind::kNil: return out;
    case zekrt::Value::Kind::kInt32: out = Value::Integer(v.int32()); break;
    case zekrt::Value::Kind::kInt64: out = Value::Integer(v.int64(), IntKind::kInt64); break;
    case zekrt::Value::Kind::kSingle: out = Value::Single(v.single()); break;
    case zekrt::Value::Kind::kDouble: out = Value::Double(v.dbl()); break;
    case zekrt::Value::Kind::kBoolean: out = Value::Boolean(v.boolean()); break;
    case zekrt::Value::Kind::kString: out = Value::String(v.string().bytes(), v.string().encoding()); break;
    case zekrt::Value::Kind::kObject: {
      REALobject o = v.object().get();
      std::string cls = rt_.ClassOf(o);
      if (cls == "Variant") {
        // Asked before unboxing, so that the result keeps its Color kind. The mask leaves the 24
        // bits of RRGGBB.
        if (rt_.VarType(o) == kREALTypeColor) {
          out = Value::Color(static_cast<uint32_t>(Int64Of(Value::Object(v.object()))) & 0xFFFFFFu);
          out.boxed = true;
          return out;
        }
        zekrt::Value inner = rt_.Unbox(v);
        // If unboxing gives a Variant again, the object is kept as it is; recursing on it might
        // never end.
        if (inner.kind() == zekrt::Value::Kind::kObject && rt_.ClassOf(inner.object().get()) == "Variant") {
          out = Value::Object(v.object());  // a box of a kind the script has no word for
          break;
        }
        return FromHost(inner, true);
      }
      // The script gets its own copy, so changes to it do not reach the host's array. Element
      // types without a name here become "variant", and items of an object array are marked boxed.
      if (cls == "Array") {
        auto data = std::make_shared<ArrayData>();
        int32_t code = rt_.ArrayElementType(o);
        data->element_type = code == kREALTypeString ? "string"
                             : code == kREALTypeInt32 ? "integer"
                             : code == kREALTypeInt64 ? "int64"
                             : code == kREALTypeDouble ? "double"
                             : code == kREALTypeSingle ? "single"
                             : code == kREALTypeBoolean ? "boolean"
                                                        : "variant";
        for (const zekrt::Value& item : rt_.ArrayElements(o)) data->items.push_back(FromHost(item, code == kREALTypeObject));
        out = Value::Array(std::move(data));
        break;
      }
      out = Value::Object(v.object());
      break;
    }
  }
  out.boxed = from_variant;
  return out;
}

zekrt::ObjectRef HostValues::ToVariant(const Value& v) {
  switch (v.kind) {
    case Value::Kind::kNil:
    case Value::Kind::kClass:
    case Value::Kind::kStream: return {};
    case Value::Kind::kObject: return v.object;
    // The type is given explicitly, because the bare number would otherwise be boxed as an
    // integer.
    case Value::Kind::kColor: return rt_.MakeVariantOfType(kREALTypeColor, zekrt::Value::Int32(static_cast<int32_t>(v.i)));
    case Value::Kind::kArray: {
      zekrt::Value array = ToHost(v);
      return array.kind() == zekrt::Value::Kind::kObject ? array.object() : zekrt::ObjectRef();
    }
    // Does not go through ToHost, which would turn an empty string into nil.
    case Value::Kind::kString: return rt_.MakeVariant(zekrt::Value(rt_.MakeString(v.s, v.encoding)));
    default: return rt_.MakeVariant(ToHost(v));
  }
}

std::string HostValues::TextOf(const Value& v) {
  if (v.kind == Value::Kind::kString) return Utf8(v);
  if (v.kind == Value::Kind::kColor) {  // the dialect writes colours as &cRRGGBB
    char buf[16];
    std::snprintf(buf, sizeof buf, "&c%06X", static_cast<unsigned>(v.i & 0xFFFFFF));
    return buf;
  }
  // The value is stored in a signed field, so it is cast back before printing: stored bits of -1
  // print as 18446744073709551615.
  if (v.kind == Value::Kind::kInteger && v.int_kind == IntKind::kUInt64) return std::to_string(static_cast<uint64_t>(v.i));
  zekrt::ObjectRef box = ToVariant(v);
  if (!box) return "";
  auto fn = reinterpret_cast<VariantToStringFn>(rt_.Resolve("VariantToString"));
  if (!fn) return "";
  // Adopt takes over the reference the call returns, so it is released with the wrapper.
  zekrt::StringRef s = zekrt::StringRef::Adopt(fn(box.get()));
  return s ? s.bytes() : "";
}

// Numbers are answered directly; the rest is boxed and left to the host's conversion. Nil has no
// box and gives 0.
double HostValues::DoubleOf(const Value& v) {
  if (v.kind == Value::Kind::kInteger) return IntegerAsDouble(v);
  if (v.kind == Value::Kind::kDouble || v.kind == Value::Kind::kSingle) return v.d;
  zekrt::ObjectRef box = ToVariant(v);
  auto fn = reinterpret_cast<VariantToDoubleFn>(rt_.Resolve("VariantToDouble"));
  return box && fn ? fn(box.get()) : 0;
}

// For an unsigned 64-bit integer this is the stored bit pattern, which can be negative.
int64_t HostValues::Int64Of(const Value& v) {
  if (v.kind == Value::Kind::kInteger || v.kind == Value::Kind::kBoolean || v.kind == Value::Kind::kColor) return v.i;
  zekrt::ObjectRef box = ToVariant(v);
  auto fn = reinterpret_cast<VariantToInt64Fn>(rt_.Resolve("VariantToInt64"));
  return box && fn ? fn(box.get()) : 0;
}

// Raw bytes name no character set to convert from, so they pass unchanged like UTF-8 and ASCII. If
// the conversion is unavailable or fails, the original bytes are returned.
std::string HostValues::Utf8(const Value& v) {
  if (v.encoding == kREALEncodingUTF8 || v.encoding == kREALEncodingASCII || v.encoding == kREALEncodingRawBytes)
    return v.s;
  zekrt::StringRef s = rt_.MakeString(v.s, v.encoding);
  auto fn = reinterpret_cast<ConvertStringFn>(rt_.Resolve("REALConvertString"));
  if (!fn) return v.s;
  zekrt::StringRef converted = zekrt::StringRef::Adopt(fn(s.get(), kREALEncodingUTF8));
  return converted ? converted.bytes() : v.s;
}

// Looked up anew on each call, for the object given. May return null, so callers test the pointer
// before using it.
void* HostValues::Method(const zekrt::ObjectRef& object, const char* declaration) {
  auto load = reinterpret_cast<LoadObjectMethodFn>(rt_.Resolve("REALLoadObjectMethod"));
  return load ? load(object.get(), declaration) : nullptr;
}

// A method that cannot be found counts as an absent key.
bool HostValues::DictionaryHasKey(const zekrt::ObjectRef& d, const Value& key) {
  auto fn = reinterpret_cast<HasKeyFn>(Method(d, kHasKey));
  zekrt::ObjectRef k = ToVariant(key);
  return fn && fn(d.get(), k.get());
}

Value HostValues::DictionaryValue(const zekrt::ObjectRef& d, const Value& key) {
  auto fn = reinterpret_cast<ValueGetter>(Method(d, kValueGet));
  if (!fn) return {};
  // The named references keep the boxes alive until the host call has returned; only raw pointers
  // are passed.
  zekrt::ObjectRef k = ToVariant(key);
  zekrt::ObjectRef v = zekrt::ObjectRef::Adopt(fn(d.get(), k.get()));
  return FromHost(zekrt::Value(v), true);
}

void HostValues::DictionarySet(const zekrt::ObjectRef& d, const Value& key, const Value& value) {
  auto fn = reinterpret_cast<ValueSetter>(Method(d, kValueSet));
  if (!fn) return;
  zekrt::ObjectRef k = ToVariant(key);
  // A Nil value has no box, so the host receives a null pointer for it.
  zekrt::ObjectRef v = ToVariant(value);
  fn(d.get(), k.get(), v.get());
}

void HostValues::DictionaryRemove(const zekrt::ObjectRef& d, const Value& key) {
  auto fn = reinterpret_cast<RemoveFn>(Method(d, kRemove));
  zekrt::ObjectRef k = ToVariant(key);
  if (fn) fn(d.get(), k.get());
}

int32_t HostValues::DictionaryCount(const zekrt::ObjectRef& d) {
  // Count is read as a property, not called by declaration like the methods above.
  auto count = rt_.GetProperty(d.get(), "Count");
  return count && count->kind() == zekrt::Value::Kind::kInt32 ? count->int32() : 0;
}

Value HostValues::DictionaryKey(const zekrt::ObjectRef& d, int32_t index) {
  auto fn = reinterpret_cast<KeyGetter>(Method(d, kKeyAt));
  if (!fn) return {};
  zekrt::ObjectRef k = zekrt::ObjectRef::Adopt(fn(d.get(), index));
  return FromHost(zekrt::Value(k), true);
}

uint8_t* HostValues::MemoryBlockBytes(const zekrt::ObjectRef& m, int32_t& size) {
  auto ptr = reinterpret_cast<MemoryBlockPtrFn>(rt_.Resolve("memoryBlockGetPtr"));
  auto sz = reinterpret_cast<MemoryBlockSizeFn>(rt_.Resolve("memoryBlockGetSize"));
  // Set before the checks, so a null result comes with size 0.
  size = 0;
  if (!ptr || !sz || !m) return nullptr;
  size = sz(m.get());
  return static_cast<uint8_t*>(ptr(m.get()));
}

// An unknown class falls back to RuntimeException, so the error can still be raised. The result is
// null only if that cannot be created either. An empty message leaves the property untouched.
zekrt::ObjectRef HostValues::NewException(const std::string& class_name, const std::string& message) {
  zekrt::ObjectRef e = rt_.NewInstance(class_name);
  if (!e) e = rt_.NewInstance("RuntimeException");
  if (e && !message.empty()) rt_.SetProperty(e.get(), "Message", zekrt::Value(rt_.MakeString(message, kREALEncodingUTF8)));
  return e;
}

}  // namespace basic
