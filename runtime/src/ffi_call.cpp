/*
 * Calls plugin functions whose C signature is known only from a declaration at run time.
 * PrepareSignature maps the declared types to libffi types through HostTypeOf and prepares the
 * ffi_cif once; Invoke then uses it for each call. Invoke fills in defaults, has Marshal put each
 * value into a slot, calls the function and lets Unmarshal turn the raw result back into a Value.
 * Marshal asks Accepts first, so overload choice and the call itself share one rule for what fits
 * a parameter.
 */
#include "ffi_call.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace zekrt {

namespace {

struct HostTypeRow {
  const char* name;
  HostKind kind;
  ffi_type* ffi;
};

// Rows hold the address of libffi's type descriptors, which are globals, so the pointers stay
// valid in any HostType copied from here.
const HostTypeRow kHostTypes[] = {
#define HOST_TYPE(name, kind, ffi) {name, HostKind::kind, &ffi},
#include "host_types.def"
#undef HOST_TYPE
};

bool IsIntegral(HostKind k) {
  switch (k) {
    case HostKind::kInt8:
    case HostKind::kInt16:
    case HostKind::kInt32:
    case HostKind::kInt64:
    case HostKind::kUInt8:
    case HostKind::kUInt16:
    case HostKind::kUInt32:
    case HostKind::kUInt64:
    case HostKind::kCurrency:
    case HostKind::kColor: return true;
    default: return false;
  }
}

bool IsNumber(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::kInt32:
    case Value::Kind::kInt64:
    case Value::Kind::kSingle:
    case Value::Kind::kDouble: return true;
    default: return false;
  }
}

double NumberOf(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::kInt32: return v.int32();
    case Value::Kind::kInt64: return static_cast<double>(v.int64());
    case Value::Kind::kSingle: return v.single();
    case Value::Kind::kDouble: return v.dbl();
    default: return 0;
  }
}

// Int64 is read directly, because a detour through double would lose digits above 2^53. Fractions
// are cut towards zero (2.9 gives 2, -2.9 gives -2); infinities and NaN give 0.
int64_t IntegerOf(const Value& v) {
  if (v.kind() == Value::Kind::kInt64) return v.int64();
  if (v.kind() == Value::Kind::kInt32) return v.int32();
  double d = NumberOf(v);
  return std::isfinite(d) ? static_cast<int64_t>(d) : 0;
}

// One argument's storage, wide enough for any C type we pass.
union Slot {
  int8_t i8;
  int16_t i16;
  int32_t i32;
  int64_t i64;
  uint8_t u8;
  uint16_t u16;
  uint32_t u32;
  uint64_t u64;
  float f;
  double d;
  void* p;
};

// The declared default as a value: nil, true/false, numbers, "text", &hFF.
std::optional<Value> DefaultValue(Runtime::Impl* rt, const std::string& text) {
  std::string lower = Lower(text);
  if (lower == "nil") return Value();
  if (lower == "true") return Value::Boolean(true);
  if (lower == "false") return Value::Boolean(false);
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
    return Value(StringRef::Adopt(rt->NewString(text.substr(1, text.size() - 2), kREALEncodingUTF8)));
  // "&hFF" gives 255. The value is read unsigned, so sixteen F digits give -1 as an Int64. The
  // size check refuses a bare "&h", which strtoull would otherwise accept as a fully consumed
  // empty text.
  if (lower.rfind("&h", 0) == 0) {
    char* end = nullptr;
    uint64_t v = std::strtoull(lower.c_str() + 2, &end, 16);
    if (end && *end == '\0' && lower.size() > 2) return Value::Int64(static_cast<int64_t>(v));
    return std::nullopt;
  }
  char* end = nullptr;
  // Integers are tried first to keep all 64 bits exact. For "1.5" strtoll stops at the point, so
  // end is not at the terminator and strtod gets its turn.
  long long i = std::strtoll(text.c_str(), &end, 10);
  if (end && *end == '\0') return Value::Int64(i);
  double d = std::strtod(text.c_str(), &end);
  if (end && *end == '\0') return Value::Double(d);
  return std::nullopt;
}

// Puts `value` into `slot` as `type`; boxes made for variant parameters go
// into `temps` (released after the call). Returns an error text or "".
std::string Marshal(Runtime::Impl* rt, const HostType& type, const Value& value, Slot& slot,
                    std::vector<REALobject>& temps) {
  // The accessors below rely on this check: for example, value.object() is reached only for a
  // nil-checked object, never for a number.
  if (!Accepts(rt, type, value)) return "cannot pass " + value.Describe();
  if (type.array) {
    slot.p = value.is_nil() ? nullptr : value.object().get();
    return "";
  }
  switch (type.kind) {
    case HostKind::kInt8: slot.i8 = static_cast<int8_t>(IntegerOf(value)); break;
    case HostKind::kInt16: slot.i16 = static_cast<int16_t>(IntegerOf(value)); break;
    // The narrowing casts keep the low bits without a range check: 300 passed as an Int8 arrives
    // as 44, and -1 as a UInt32 as 0xFFFFFFFF.
    case HostKind::kInt32: slot.i32 = static_cast<int32_t>(IntegerOf(value)); break;
    case HostKind::kInt64: slot.i64 = IntegerOf(value); break;
    case HostKind::kUInt8: slot.u8 = static_cast<uint8_t>(IntegerOf(value)); break;
    case HostKind::kUInt16: slot.u16 = static_cast<uint16_t>(IntegerOf(value)); break;
    case HostKind::kUInt32:
    case HostKind::kColor: slot.u32 = static_cast<uint32_t>(IntegerOf(value)); break;
    case HostKind::kUInt64: slot.u64 = static_cast<uint64_t>(IntegerOf(value)); break;
    // Currency crosses as a 64-bit count of ten-thousandths: 12.34 becomes 123400. Rounding keeps
    // a product that falls just below a whole number from losing a unit.
    case HostKind::kCurrency: slot.i64 = static_cast<int64_t>(std::llround(NumberOf(value) * 10000.0)); break;
    case HostKind::kSingle: slot.f = static_cast<float>(NumberOf(value)); break;
    case HostKind::kDouble: slot.d = NumberOf(value); break;
    case HostKind::kBoolean: slot.u8 = value.boolean() ? 1 : 0; break;
    case HostKind::kString: slot.p = value.is_nil() ? nullptr : value.string().get(); break;
    case HostKind::kVariant:
      // Objects and nil already have the form of a variant and pass as they are. Only boxes made
      // here go into temps, so the caller's own objects are not unlocked after the call.
      if (value.kind() == Value::Kind::kObject || value.is_nil()) {
        slot.p = value.is_nil() ? nullptr : value.object().get();
      } else {
        REALobject box = rt->BoxValue(value);
        temps.push_back(box);
        slot.p = box;
      }
      break;
    case HostKind::kPtr:
    case HostKind::kObject: slot.p = value.is_nil() ? nullptr : value.object().get(); break;
  }
  return "";
}

// Must agree with Unmarshal: the kinds listed here are the ones it reads from `real`, all others
// come from `word`.
bool ResultNeedsSlot(HostKind kind) {
  switch (kind) {
    case HostKind::kSingle:
    case HostKind::kDouble:
    case HostKind::kInt64:
    case HostKind::kUInt64:
    case HostKind::kCurrency: return true;
    default: return false;
  }
}

Value Unmarshal(Runtime::Impl* rt, const HostType& type, const ffi_arg& word, const Slot& real) {
  if (type.array || type.kind == HostKind::kObject || type.kind == HostKind::kVariant || type.kind == HostKind::kPtr) {
    auto handle = reinterpret_cast<REALobject>(static_cast<uintptr_t>(word));
    // A Ptr result is handed on as a plain number, before the record check, since it need not be
    // an object handle.
    if (type.kind == HostKind::kPtr) return Value::Int64(static_cast<int64_t>(word));
    // An unknown handle is reported and replaced by nil before an ObjectRef can take it over. A
    // null handle skips the check.
    if (handle && !rt->Record(handle)) {
      rt->Problem("a method returned a handle that is not a live object");
      return Value();
    }
    return Value(ObjectRef::Adopt(handle));  // results pass to the host
  }
  switch (type.kind) {
    // The cast takes the low bits of the widened word and restores the sign: a low byte of 0xFF
    // gives -1 here, but 255 for kUInt8.
    case HostKind::kInt8: return Value::Int32(static_cast<int8_t>(word));
    case HostKind::kInt16: return Value::Int32(static_cast<int16_t>(word));
    case HostKind::kInt32: return Value::Int32(static_cast<int32_t>(word));
    case HostKind::kUInt8: return Value::Int32(static_cast<uint8_t>(word));
    case HostKind::kUInt16: return Value::Int32(static_cast<uint16_t>(word));
    case HostKind::kUInt32:
    // Widened to Int64 because the upper half of the range does not fit an Int32: 0xFFFFFFFF stays
    // 4294967295.
    case HostKind::kColor: return Value::Int64(static_cast<uint32_t>(word));
    case HostKind::kInt64: return Value::Int64(real.i64);
    // Values from 2^63 up come out negative, with the same bits.
    case HostKind::kUInt64: return Value::Int64(static_cast<int64_t>(real.u64));
    case HostKind::kCurrency: return Value::Double(static_cast<double>(real.i64) / 10000.0);
    // Only the low byte counts; higher bits of the word do not make the result true.
    case HostKind::kBoolean: return Value::Boolean(static_cast<uint8_t>(word) != 0);
    case HostKind::kSingle: return Value::Single(real.f);
    case HostKind::kDouble: return Value::Double(real.d);
    case HostKind::kString: {
      auto s = reinterpret_cast<REALstring>(static_cast<uintptr_t>(word));
      if (s && !rt->Rep(s)) {
        rt->Problem("a method returned a handle that is not a live string");
        return Value();
      }
      return Value(StringRef::Adopt(s));
    }
    default: return Value();
  }
}

}  // namespace

// An array leaves at once with the defaults of HostType, an object kind passed as a pointer, and
// its element type is dropped. A name without a table row is taken as a class name, so this
// function has no failure case.
HostType HostTypeOf(const std::string& lower_name, bool array) {
  HostType t;
  t.array = array;
  if (array) return t;  // an array object
  for (const HostTypeRow& row : kHostTypes) {
    if (lower_name == row.name) {
      t.kind = row.kind;
      t.ffi = row.ffi;
      return t;
    }
  }
  t.kind = HostKind::kObject;
  t.class_name = lower_name;
  return t;
}

Expected<std::shared_ptr<FfiSignature>> PrepareSignature(const Signature& sig, bool instance) {
  auto s = std::make_shared<FfiSignature>();
  s->instance = instance;
  // The instance is the hidden first C argument, so arg_types is one longer than params for
  // instance methods.
  if (instance) s->arg_types.push_back(&ffi_type_pointer);
  for (const Param& p : sig.params) {
    s->params.push_back(HostTypeOf(p.type, p.array));
    s->arg_types.push_back(s->params.back().ffi);
  }
  ffi_type* rtype = &ffi_type_void;
  if (sig.result_type) {
    s->result = HostTypeOf(*sig.result_type, sig.result_array);
    rtype = s->result->ffi;
  }
  // libffi keeps the pointer to arg_types inside the cif instead of copying the array. The vector
  // must therefore be complete before this call and must not grow later; the shared_ptr keeps
  // struct and vector together on the heap.
  if (ffi_prep_cif(&s->cif, FFI_DEFAULT_ABI, static_cast<unsigned>(s->arg_types.size()), rtype,
                   s->arg_types.data()) != FFI_OK)
    return Expected<std::shared_ptr<FfiSignature>>::Error("libffi cannot prepare the call of \"" + sig.name + "\"");
  return s;
}

bool Accepts(Runtime::Impl* rt, const HostType& type, const Value& value) {
  if (type.array) {
    if (value.is_nil()) return true;
    return value.kind() == Value::Kind::kObject && rt->StateOf<ArrayState>(value.object().get(), Builtin::kArray);
  }
  // Currency and Color count as integral here, so any number fits, including a Double with a
  // fraction. Size and sign are not compared.
  if (IsIntegral(type.kind)) return IsNumber(value);
  switch (type.kind) {
    case HostKind::kSingle:
    case HostKind::kDouble: return IsNumber(value);
    // Booleans and numbers do not stand in for each other: 0 or 1 is refused here, as true is for
    // a number.
    case HostKind::kBoolean: return value.kind() == Value::Kind::kBoolean;
    case HostKind::kString: return value.is_nil() || value.kind() == Value::Kind::kString;
    case HostKind::kVariant: return true;
    case HostKind::kPtr:
    case HostKind::kObject: {
      if (value.is_nil()) return true;
      if (value.kind() != Value::Kind::kObject) return false;
      if (type.class_name.empty() || type.kind == HostKind::kPtr) return true;
      ClassInfo* wanted = rt->FindClass(type.class_name);
      ObjectRecord* r = rt->Record(value.object().get());
      if (!r) return false;
      return !wanted || r->cls->IsA(wanted);  // a class nobody registered takes any object
    }
    default: return false;
  }
}

// Failures before the call leave a text in out.error and the function is not run. A nil value
// without an error can also come from a method that declares no result.
void Invoke(Runtime::Impl* rt, const MethodEntry& method, REALobject self, const std::vector<Value>& args,
            CallResult& out) {
  const FfiSignature& sig = *method.ffi;
  const Signature& decl = method.info.signature;
  if (args.size() > sig.params.size()) {
    out.error = "too many arguments for \"" + method.info.declaration + "\"";
    return;
  }
  // Missing trailing arguments take their declared defaults.
  std::vector<Value> full(args);
  // Parameter and declaration share the index i. With three parameters and one argument, i runs
  // over 1 and 2, and the messages count from one.
  for (size_t i = args.size(); i < sig.params.size(); ++i) {
    const auto& dflt = decl.params[i].default_value;
    if (!dflt) {
      out.error = "argument " + std::to_string(i + 1) + " of \"" + method.info.declaration + "\" is missing";
      return;
    }
    auto v = DefaultValue(rt, *dflt);
    if (!v) {
      out.error = "cannot read the default \"" + *dflt + "\" of \"" + method.info.declaration + "\"";
      return;
    }
    // A numeric default given to a floating or boolean parameter keeps its meaning.
    full.push_back(std::move(*v));
  }

  // Sized once and not grown afterwards, because libffi receives the addresses of these slots.
  std::vector<Slot> slots(sig.arg_types.size());
  std::vector<void*> pointers(sig.arg_types.size());
  std::vector<REALobject> temps;
  size_t first = 0;
  if (sig.instance) {
    slots[0].p = self;
    first = 1;
  }
  for (size_t i = 0; i < sig.params.size(); ++i) {
    std::string problem = Marshal(rt, sig.params[i], full[i], slots[first + i], temps);
    if (!problem.empty()) {
      // Earlier arguments may already have been boxed, so their references are given back before
      // leaving.
      for (REALobject t : temps) rt->Unlock(t);
      out.error = "argument " + std::to_string(i + 1) + " of \"" + method.info.declaration + "\": " + problem;
      return;
    }
  }
  for (size_t i = 0; i < slots.size(); ++i) pointers[i] = &slots[i];

  // Small integral results come back widened in an ffi_arg; floating-point
  // and 64-bit results in a slot of their own, since an ffi_arg is only a
  // machine word (4 bytes on a 32-bit build).
  ffi_arg word = 0;
  Slot real{};
  void* result_at = &word;
  if (sig.result && !sig.result->array && ResultNeedsSlot(sig.result->kind)) result_at = &real;
  ffi_call(const_cast<ffi_cif*>(&sig.cif), method.function, result_at, pointers.data());

  // The boxes had to live through the call, since the slots hold bare handles without a reference
  // of their own.
  for (REALobject t : temps) rt->Unlock(t);
  if (sig.result) out.value = Unmarshal(rt, *sig.result, word, real);
}

}  // namespace zekrt
