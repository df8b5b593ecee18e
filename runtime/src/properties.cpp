// Properties by name: the built-in classes' tables and the plugin classes'
// registered properties (direct field access or accessor functions).
#include <sys/stat.h>

#include <cstring>

#include "internal.h"
#include "variant_convert.h"

namespace zekrt {

namespace {

// The order matches DateState::fields, so an index found here is also the index of the field.
constexpr const char* kDateFields[6] = {"Year", "Month", "Day", "Hour", "Minute", "Second"};

// Reals lose their fraction toward zero: 2.9 gives 2 and -2.9 gives -2. Strings, objects and other
// kinds give nothing, which callers take as a refusal.
std::optional<int64_t> AsInteger(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::kInt32: return v.int32();
    case Value::Kind::kInt64: return v.int64();
    case Value::Kind::kBoolean: return v.boolean() ? 1 : 0;
    case Value::Kind::kSingle: return static_cast<int64_t>(v.single());
    case Value::Kind::kDouble: return static_cast<int64_t>(v.dbl());
    default: return std::nullopt;
  }
}

std::optional<double> AsReal(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::kSingle: return v.single();
    case Value::Kind::kDouble: return v.dbl();
    default: {
      // Integers and booleans go through AsInteger, so true becomes 1.0.
      auto i = AsInteger(v);
      if (i) return static_cast<double>(*i);
      return std::nullopt;
    }
  }
}

std::string Leaf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  // The part after the last slash: /a/b gives b, a path ending in a slash gives an empty name, and
  // one without a slash is returned whole.
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

const PropertyInfo* FindPluginProperty(const ClassInfo* cls, std::string_view name, const ClassInfo** owner,
                                       size_t* index) {
  // Walking from the derived class up lets a subclass property hide one of the same name in its
  // base. The outputs are set only on a hit; owner is the class that declares the property, whose
  // data offset and accessor lists apply rather than those of the object's own class.
  for (const ClassInfo* c = cls; c; c = c->super) {
    for (size_t i = 0; i < c->properties.size(); ++i) {
      if (EqualsIgnoreCase(c->properties[i].name, name)) {
        *owner = c;
        *index = i;
        return &c->properties[i];
      }
    }
  }
  return nullptr;
}

}  // namespace

std::optional<Value> Runtime::Impl::GetProperty(REALobject object, std::string_view name) {
  ObjectRecord* r = Record(object);
  if (!r) return std::nullopt;

  // Plugin class properties first: they may shadow the generic ones.
  const ClassInfo* owner = nullptr;
  size_t index = 0;
  if (const PropertyInfo* p = FindPluginProperty(r->cls, name, &owner, &index)) {
    // For a direct property param is a byte offset within the owner's data: data_offset 24 and
    // param 8 give byte 32 of the object. For an accessor property param is just the argument
    // handed to the function, and this address is not used.
    char* field = reinterpret_cast<char*>(object) + owner->data_offset + p->param;
    std::string type = Lower(p->type);
    void* getter = owner->property_getters[index];
    if (!p->direct) {
      // A property that has no getter reads as absent, and the search does not go on to the
      // built-in names.
      if (!getter) return std::nullopt;
      // Accessor functions take (instance, param).
      if (type == "integer" || type == "int32")
        return Value::Int32(reinterpret_cast<int32_t (*)(REALobject, intptr_t)>(getter)(object, p->param));
      if (type == "boolean")
        return Value::Boolean(reinterpret_cast<RBBoolean (*)(REALobject, intptr_t)>(getter)(object, p->param) != 0);
      if (type == "double")
        return Value::Double(reinterpret_cast<double (*)(REALobject, intptr_t)>(getter)(object, p->param));
      // Adopt takes over the reference that comes with the returned handle, as it does for a fresh
      // NewString result. Direct fields further down use Retain instead, because the object keeps
      // its own reference.
      if (type == "string")
        return Value(StringRef::Adopt(reinterpret_cast<REALstring (*)(REALobject, intptr_t)>(getter)(object, p->param)));
      return Value(ObjectRef::Adopt(reinterpret_cast<REALobject (*)(REALobject, intptr_t)>(getter)(object, p->param)));
    }
    // Direct access: an "Integer" field is a machine word (it holds a reference).
    if (type == "integer" || type == "ptr" || type == "int64" || type == "uint64") {
      intptr_t word;
      // memcpy is used for field reads because a plugin's offset need not suit the alignment of
      // the type, and it avoids aliasing trouble. The same holds for the reads and writes below.
      std::memcpy(&word, field, sizeof word);
      return Value::Int64(static_cast<int64_t>(word));
    }
    if (type == "int32") {
      int32_t v;
      std::memcpy(&v, field, sizeof v);
      return Value::Int32(v);
    }
    if (type == "boolean") return Value::Boolean(*field != 0);
    if (type == "double") {
      double v;
      std::memcpy(&v, field, sizeof v);
      return Value::Double(v);
    }
    if (type == "single") {
      float v;
      std::memcpy(&v, field, sizeof v);
      return Value::Single(v);
    }
    // Every type name not matched above is held as a handle, either a string or an object.
    void* handle;
    std::memcpy(&handle, field, sizeof handle);
    if (type == "string") return Value(StringRef::Retain(static_cast<REALstring>(handle)));
    return Value(ObjectRef::Retain(static_cast<REALobject>(handle)));
  }

  // A variant answers from this block alone: an unknown name returns nothing here and does not
  // reach the generic checks below. Its Type is the code of the boxed value.
  if (auto* b = Box(object)) {
    if (EqualsIgnoreCase(name, "Type")) return Value::Int32(b->type);
    // The narrower names keep the low 32 bits of the 64-bit value, so 4294967297 reads as 1.
    if (EqualsIgnoreCase(name, "Int32Value") || EqualsIgnoreCase(name, "IntegerValue"))
      return Value::Int32(static_cast<int32_t>(BoxInt64(*b)));
    if (EqualsIgnoreCase(name, "LongValue") || EqualsIgnoreCase(name, "Int64Value")) return Value::Int64(BoxInt64(*b));
    if (EqualsIgnoreCase(name, "SingleValue")) return Value::Single(static_cast<float>(BoxDouble(*b)));
    if (EqualsIgnoreCase(name, "DoubleValue")) return Value::Double(BoxDouble(*b));
    if (EqualsIgnoreCase(name, "BooleanValue")) return Value::Boolean(BoxInt64(*b) != 0);
    if (EqualsIgnoreCase(name, "StringValue")) {
      // A string variant hands out the very string it holds, with a further reference. Other codes
      // get a new string made from their text, in the encoding of the payload string if there is
      // one and otherwise in UTF-8.
      if (b->s && b->type == kREALTypeString) return Value(StringRef::Retain(b->s));
      return Value(StringRef::Adopt(NewString(BoxText(*b), b->s ? reinterpret_cast<StringRep*>(b->s)->encoding()
                                                                   : uint32_t{kREALEncodingUTF8})));
    }
    return std::nullopt;
  }
  // Unlike the variant block, this one and those after it fall through on an unknown name, so such
  // objects still reach the Type answer at the end.
  if (auto* d = StateOf<DateState>(object, Builtin::kDate)) {
    for (int i = 0; i < 6; ++i)
      if (EqualsIgnoreCase(name, kDateFields[i])) return Value::Int32(d->fields[i]);
  }
  if (auto* d = StateOf<DictionaryState>(object, Builtin::kDictionary)) {
    if (EqualsIgnoreCase(name, "Count")) return Value::Int32(static_cast<int32_t>(d->entries.size()));
  }
  if (auto* f = StateOf<FolderItemState>(object, Builtin::kFolderItem)) {
    struct stat st;
    // The path is looked up afresh on each query, so the answer follows changes on disk. stat
    // follows symbolic links, so a link to a folder counts as a folder and a dangling link as
    // missing.
    bool exists = ::stat(f->path.c_str(), &st) == 0;
    if (EqualsIgnoreCase(name, "Exists")) return Value::Boolean(exists);
    // st is filled in only when stat succeeded, so exists has to be tested before the mode is
    // read.
    if (EqualsIgnoreCase(name, "Directory")) return Value::Boolean(exists && S_ISDIR(st.st_mode));
    if (EqualsIgnoreCase(name, "NativePath") || EqualsIgnoreCase(name, "ShellPath"))
      return Value(StringRef::Adopt(NewString(f->path, kREALEncodingUTF8)));
    if (EqualsIgnoreCase(name, "Name")) return Value(StringRef::Adopt(NewString(Leaf(f->path), kREALEncodingUTF8)));
  }
  // A reported_size that has been set takes the place of the real byte count, even when the two
  // differ.
  if (auto* m = StateOf<MemoryBlockState>(object, Builtin::kMemoryBlock)) {
    if (EqualsIgnoreCase(name, "Size"))
      return Value::Int32(m->reported_size.value_or(static_cast<int32_t>(m->bytes.size())));
  }
  if (auto* e = StateOf<ExceptionState>(object, Builtin::kException)) {
    if (EqualsIgnoreCase(name, "Message")) return Value(StringRef::Retain(e->message));
    if (EqualsIgnoreCase(name, "ErrorNumber")) return Value::Int32(e->error_number);
  }
  // Every object answers its variant type code.
  if (EqualsIgnoreCase(name, "Type")) return Value::Int32(VarTypeOf(object));
  return std::nullopt;
}

// Returns false for a dead handle, an unknown or read-only name, and a value of the wrong kind.
// Each conversion is checked before anything is written, so a refused call leaves the property as
// it was.
bool Runtime::Impl::SetProperty(REALobject object, std::string_view name, const Value& value) {
  ObjectRecord* r = Record(object);
  if (!r) return false;

  const ClassInfo* owner = nullptr;
  size_t index = 0;
  // Once a plugin property matches, every path in this block returns, so the built-in properties
  // below are reached only when no registered name fits.
  if (const PropertyInfo* p = FindPluginProperty(r->cls, name, &owner, &index)) {
    char* field = reinterpret_cast<char*>(object) + owner->data_offset + p->param;
    std::string type = Lower(p->type);
    void* setter = owner->property_setters[index];
    // Accessor properties can be set for integer and string types only; other types are refused
    // even when a setter is registered.
    if (!p->direct) {
      if (!setter) return false;
      if (type == "integer" || type == "int32") {
        auto i = AsInteger(value);
        if (!i) return false;
        reinterpret_cast<void (*)(REALobject, intptr_t, int32_t)>(setter)(object, p->param, static_cast<int32_t>(*i));
        return true;
      }
      if (type == "string") {
        if (value.kind() != Value::Kind::kString && !value.is_nil()) return false;
        // No reference is taken on the setter's behalf: the handle is lent from value for the
        // call, so a setter that stores it must lock it itself. A nil value is passed as a null
        // handle.
        reinterpret_cast<void (*)(REALobject, intptr_t, REALstring)>(setter)(
            object, p->param, value.is_nil() ? nullptr : value.string().get());
        return true;
      }
      return false;
    }
    if (type == "integer" || type == "ptr" || type == "int64" || type == "uint64") {
      auto i = AsInteger(value);
      if (!i) return false;
      // The field is one machine word, so a 32-bit build keeps just the low 32 bits of the value.
      intptr_t word = static_cast<intptr_t>(*i);
      std::memcpy(field, &word, sizeof word);
      return true;
    }
    if (type == "int32") {
      auto i = AsInteger(value);
      if (!i) return false;
      // Larger values wrap to the low 32 bits, so 4294967297 is stored as 1.
      int32_t v = static_cast<int32_t>(*i);
      std::memcpy(field, &v, sizeof v);
      return true;
    }
    if (type == "boolean") {
      // Only a real boolean is accepted. The conversion works one way: a numeric property takes
      // true as 1, but a boolean property does not take 1.
      if (value.kind() != Value::Kind::kBoolean) return false;
      *field = value.boolean() ? 1 : 0;
      return true;
    }
    if (type == "double" || type == "single") {
      auto d = AsReal(value);
      if (!d) return false;
      if (type == "double") {
        std::memcpy(field, &*d, sizeof(double));
      } else {
        // The value must be narrowed before the copy, since the field is 4 bytes wide and copying
        // the double would overwrite what follows it.
        float f = static_cast<float>(*d);
        std::memcpy(field, &f, sizeof f);
      }
      return true;
    }
    void* old;
    // The old handle is saved before the field is overwritten, because the field owns a reference
    // that has to be given back.
    std::memcpy(&old, field, sizeof old);
    if (type == "string") {
      if (value.kind() != Value::Kind::kString && !value.is_nil()) return false;
      REALstring s = value.is_nil() ? nullptr : value.string().get();
      // The new string is locked before the old one is released. If both are the same string with
      // a single reference, the reverse order would free it and leave the field pointing at dead
      // memory.
      if (s) LockString(s);
      std::memcpy(field, &s, sizeof s);
      if (old) UnlockString(static_cast<REALstring>(old));
      return true;
    }
    if (value.kind() != Value::Kind::kObject && !value.is_nil()) return false;
    REALobject o = value.is_nil() ? nullptr : value.object().get();
    if (o) Lock(o);
    std::memcpy(field, &o, sizeof o);
    // Released last, after the field holds the new handle: this unlock may destroy the old object
    // and run plugin destructors, which must not find the old handle still in the field.
    if (old) Unlock(static_cast<REALobject>(old));
    return true;
  }

  if (auto* d = StateOf<DateState>(object, Builtin::kDate)) {
    for (int i = 0; i < 6; ++i) {
      if (EqualsIgnoreCase(name, kDateFields[i])) {
        auto v = AsInteger(value);
        if (!v) return false;
        // No range check or carry takes place: setting Month to 13 leaves 13 there and the Year
        // unchanged.
        d->fields[i] = static_cast<int32_t>(*v);  // a Date holds its fields as given
        return true;
      }
    }
  }
  if (auto* e = StateOf<ExceptionState>(object, Builtin::kException)) {
    if (EqualsIgnoreCase(name, "Message")) {
      if (value.kind() != Value::Kind::kString && !value.is_nil()) return false;
      REALstring s = value.is_nil() ? nullptr : value.string().get();
      // Locked before the old message is released, so assigning the message an exception already
      // holds does not free it in between. Nil clears the message.
      if (s) LockString(s);
      if (e->message) UnlockString(e->message);
      e->message = s;
      return true;
    }
    if (EqualsIgnoreCase(name, "ErrorNumber")) {
      auto v = AsInteger(value);
      if (!v) return false;
      e->error_number = static_cast<int32_t>(*v);
      return true;
    }
  }
  // Names that can be read but not set end up here, for instance Count, Exists, Size and the
  // generic Type.
  return false;
}

}  // namespace zekrt
