// zekrt::Runtime: loading, making and reading host values, calling plugin
// methods, accounting.
#include <dlfcn.h>

#include <algorithm>
#include <cstring>

#include "ffi_call.h"
#include "internal.h"
#include "loader.h"

namespace zekrt {

// Implements the runtime's public calls over one Impl, which holds the classes, objects, strings,
// call frames and counters. Make installs that Impl as the process-wide current one, which is how
// the resolver given to a plugin finds its runtime; Start and Load build on Make and run the
// plugin's entry point. The makers return references that own what they allocated, and the readers
// turn handles back into plain values. Call, CallShared and New choose a method entry by name and
// arguments and meet in Invoke, which puts a frame around the foreign call to collect a raised
// exception.
void* ResolveService(Runtime::Impl* rt, const char* name);  // services.cpp

namespace {

// The plugin gets a bare function pointer with no context argument, so the runtime is found
// through the current Impl. Without one, lookups give null.
void* ResolverThunk(const char* name) {
  Runtime::Impl* rt = CurrentImpl();
  return rt ? ResolveService(rt, name) : nullptr;
}

using RuntimePtr = std::unique_ptr<Runtime>;

// The codes MakeArray has a slot format for. Currency and color, which MakeVariantOfType handles,
// are not among them.
bool IsElementType(int32_t code) {
  switch (code) {
    case kREALTypeInt32:
    case kREALTypeInt64:
    case kREALTypeSingle:
    case kREALTypeDouble:
    case kREALTypeBoolean:
    case kREALTypeString:
    case kREALTypeDate:
    case kREALTypeObject: return true;
    default: return false;
  }
}

// A 64-bit integer is taken directly, as a value like 9007199254740993 would not survive a trip
// through a double. Other numbers are cast, which cuts 2.9 to 2, and a value with no numeric
// reading gives 0.
int64_t Integer(const Value& v) {
  if (v.kind() == Value::Kind::kInt64) return v.int64();
  return static_cast<int64_t>(NumericValue(v).value_or(0));
}

// Picks the first overload that takes these arguments.
const MethodEntry* ChooseOverload(Runtime::Impl* rt, const std::vector<const MethodEntry*>& candidates,
                                  const std::vector<Value>& args) {
  // First fit, not best fit, so the order of the candidates decides between overloads that both
  // accept the arguments.
  for (const MethodEntry* m : candidates) {
    const auto& params = m->info.signature.params;
    if (args.size() > params.size()) continue;
    bool fits = true;
    // Parameters beyond the given arguments need a default. With two parameters and one argument,
    // only the second is tested here, and the first is left to Accepts.
    for (size_t i = args.size(); i < params.size() && fits; ++i) fits = params[i].default_value.has_value();
    for (size_t i = 0; i < args.size() && fits; ++i) fits = Accepts(rt, m->ffi->params[i], args[i]);
    if (fits) return m;
  }
  return nullptr;
}

// A wanted text with a parenthesis or " as " is treated as a full declaration and picks one
// overload; a bare name matches all overloads of that name, whatever the case.
bool NameMatches(const MethodEntry& m, std::string_view wanted) {
  if (wanted.find('(') != std::string_view::npos || Lower(wanted).find(" as ") != std::string::npos)
    return NormalizeDeclaration(m.info.declaration) == NormalizeDeclaration(wanted);
  return EqualsIgnoreCase(m.info.signature.name, wanted);
}

}  // namespace

Runtime::Runtime(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// The order matters: the stray exception's reference is given back while its object still exists,
// and the current Impl is cleared last, so a service lookup made during DestroyAll still reaches
// this runtime.
Runtime::~Runtime() {
  if (impl_->stray_exception) impl_->Unlock(std::exchange(impl_->stray_exception, nullptr));
  impl_->DestroyAll();
  SetCurrentImpl(nullptr);
}

Expected<RuntimePtr> Runtime::Make(HostConfig config) {
  // The resolver cannot tell two runtimes apart, so a second one is refused until the first is
  // destroyed.
  if (CurrentImpl()) return Expected<RuntimePtr>::Error("another zekrt::Runtime is alive in this process");
  auto impl = std::make_unique<Runtime::Impl>();
  impl->config = std::move(config);
  impl->host_thread = std::this_thread::get_id();
  // The built-ins are in place before an entry point runs, so plugin classes can name them as
  // superclass.
  impl->AddBuiltinClasses();
  impl->AddSiblingClasses();
  // Stays valid after the move below, which changes the owner of the Impl and not its address.
  Runtime::Impl* raw = impl.get();
  RuntimePtr rt(new Runtime(std::move(impl)));
  raw->owner = rt.get();
  SetCurrentImpl(raw);
  return rt;
}

Expected<RuntimePtr> Runtime::Create(HostConfig config) { return Make(std::move(config)); }

Expected<RuntimePtr> Runtime::Start(PluginMainFn entry, HostConfig config) {
  if (!entry) return Expected<RuntimePtr>::Error("no entry point");
  auto made = Make(std::move(config));
  if (!made) return made;
  RuntimePtr rt = std::move(*made);
  // The new runtime is already the current one, which the entry point depends on to resolve
  // services.
  entry(&ResolverThunk);
  // Without reject_bad_declarations the runtime starts anyway and the texts stay readable through
  // RegistrationErrors. With it, rt is destroyed on the error return, which clears the current
  // Impl so that another runtime can be made.
  if (rt->impl_->config.reject_bad_declarations && !rt->impl_->registration_errors.empty()) {
    std::string text = "the plugin registered what the host cannot read:";
    for (const std::string& e : rt->impl_->registration_errors) text += "\n  " + e;
    return Expected<RuntimePtr>::Error(text);
  }
  return rt;
}

Expected<RuntimePtr> Runtime::Load(const std::string& path, HostConfig config) {
  // Make tests this again, but testing here keeps a refused call from loading a module first.
  if (CurrentImpl()) return Expected<RuntimePtr>::Error("another zekrt::Runtime is alive in this process");
  auto module = ModulePathOf(path);
  if (!module) return Expected<RuntimePtr>::Error(module.error());
  auto handle = LoadPrivateCopy(*module);
  if (!handle) return Expected<RuntimePtr>::Error(handle.error());
  auto entry = reinterpret_cast<PluginMainFn>(::dlsym(*handle, "REALPluginMain"));
  if (!entry) return Expected<RuntimePtr>::Error(*module + " exports no REALPluginMain");
  auto started = Start(entry, std::move(config));
  // Stored after Start has returned, so plugin_handle is not yet set while the entry point runs.
  if (started) (*started)->impl_->plugin_handle = *handle;
  return started;
}

REALResolver Runtime::Resolver() noexcept { return &ResolverThunk; }
Runtime* Runtime::Current() noexcept {
  Impl* impl = CurrentImpl();
  return impl ? impl->owner : nullptr;
}

HostConfig& Runtime::config() noexcept { return impl_->config; }
std::optional<int32_t> Runtime::AnnouncedInterfaceVersion() const { return impl_->announced_version; }
const std::vector<std::string>& Runtime::RegistrationErrors() const { return impl_->registration_errors; }
void* Runtime::Resolve(const char* service_name) { return ResolveService(impl_.get(), service_name); }

// Listed in order of registration; the built-in classes are not part of plugin_classes.
std::vector<std::string> Runtime::ClassNames() const {
  std::vector<std::string> names;
  for (ClassInfo* c : impl_->plugin_classes) names.push_back(c->name);
  return names;
}

// The view sits inside the ClassInfo, so the pointer must not be used after the runtime is gone.
const ClassView* Runtime::FindClass(std::string_view name) const {
  ClassInfo* c = impl_->FindClass(name);
  return c ? &c->view : nullptr;
}

// ---- Making values --------------------------------------------------------------

StringRef Runtime::MakeString(std::string_view bytes, uint32_t encoding) {
  return StringRef::Adopt(impl_->NewString(bytes, encoding));
}

// A repeated key keeps its first position and takes the last value: a=1, b=2, a=3 ends as a=3,
// b=2. Whether keys are equal is decided by VariantsEqual on the boxed forms.
ObjectRef Runtime::MakeDictionary(const std::vector<std::pair<Value, Value>>& entries) {
  ObjectRef d = ObjectRef::Adopt(impl_->Allocate(impl_->FindClass("Dictionary")));
  auto* state = impl_->StateOf<DictionaryState>(d.get(), Builtin::kDictionary);
  for (const auto& [key, value] : entries) {
    REALobject k = impl_->BoxValue(key);
    REALobject v = impl_->BoxValue(value);
    auto same = std::find_if(state->entries.begin(), state->entries.end(),
                             [&](const auto& e) { return impl_->VariantsEqual(e.first, k); });
    if (same != state->entries.end()) {
      // The key already stored stays, so the new key's reference is given back, then that of the
      // replaced value. The new value moves in with the reference from BoxValue.
      if (k) impl_->Unlock(k);
      if (same->second) impl_->Unlock(same->second);
      same->second = v;
    } else {
      state->entries.emplace_back(k, v);
    }
  }
  return d;
}

ObjectRef Runtime::MakeDate(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second) {
  ObjectRef d = ObjectRef::Adopt(impl_->Allocate(impl_->FindClass("Date")));
  auto* state = impl_->StateOf<DateState>(d.get(), Builtin::kDate);
  // DateFields returns the six numbers in this same order. They are stored as given, with no range
  // check or carry here.
  int32_t fields[6] = {year, month, day, hour, minute, second};
  std::copy(fields, fields + 6, state->fields);
  return d;
}

ObjectRef Runtime::MakeFolderItem(const std::string& path) {
  ObjectRef f = ObjectRef::Adopt(impl_->Allocate(impl_->FindClass("FolderItem")));
  impl_->StateOf<FolderItemState>(f.get(), Builtin::kFolderItem)->path = path;
  return f;
}

// The reported size is kept beside the bytes and does not alter them; MemoryBlockBytes returns the
// bytes whatever it says.
ObjectRef Runtime::MakeMemoryBlock(std::string_view bytes, std::optional<int32_t> reported_size) {
  ObjectRef m = ObjectRef::Adopt(impl_->Allocate(impl_->FindClass("MemoryBlock")));
  auto* state = impl_->StateOf<MemoryBlockState>(m.get(), Builtin::kMemoryBlock);
  state->bytes.reserve(bytes.size() + 1);  // a block of size 0 still has an address
  state->bytes.assign(bytes.begin(), bytes.end());
  state->reported_size = reported_size;
  return m;
}

Expected<ObjectRef> Runtime::MakeArray(int32_t element_type, const std::vector<Value>& elements) {
  if (!IsElementType(element_type))
    return Expected<ObjectRef>::Error("no array of element type " + std::to_string(element_type));
  // All elements are tested before the array is allocated, so a misfit leaves no partly filled
  // array, and the second pass can convert without further checks.
  for (size_t i = 0; i < elements.size(); ++i) {
    const Value& v = elements[i];
    bool fits = false;
    switch (element_type) {
      case kREALTypeString: fits = v.is_nil() || v.kind() == Value::Kind::kString; break;
      // A date slot takes nil or an object with Date state; StateOf gives null for objects of
      // another kind.
      case kREALTypeDate:
        fits = v.is_nil() || (v.kind() == Value::Kind::kObject &&
                              impl_->StateOf<DateState>(v.object().get(), Builtin::kDate));
        break;
      case kREALTypeObject: fits = true; break;  // scalars are boxed
      case kREALTypeBoolean: fits = v.kind() == Value::Kind::kBoolean; break;
      // The numeric types take whatever NumericValue can read, which is what allows the unchecked
      // dereferences when the slots are written.
      default: fits = NumericValue(v).has_value(); break;
    }
    if (!fits) return Expected<ObjectRef>::Error("element " + std::to_string(i) + " (" + v.Describe() + ") does not fit");
  }
  ObjectRef array = ObjectRef::Adopt(impl_->NewArray(element_type, static_cast<int32_t>(elements.size())));
  auto* a = impl_->StateOf<ArrayState>(array.get(), Builtin::kArray);
  for (size_t i = 0; i < elements.size(); ++i) {
    // With a width of 4, element 3 starts at byte 12. The slots are raw bytes, so values go in by
    // memcpy rather than through a typed pointer.
    unsigned char* slot = a->storage + i * a->width;
    const Value& v = elements[i];
    switch (element_type) {
      case kREALTypeInt32: {
        auto x = static_cast<int32_t>(Integer(v));
        std::memcpy(slot, &x, sizeof x);
        break;
      }
      case kREALTypeInt64: {
        int64_t x = Integer(v);
        std::memcpy(slot, &x, sizeof x);
        break;
      }
      case kREALTypeSingle: {
        auto x = static_cast<float>(*NumericValue(v));
        std::memcpy(slot, &x, sizeof x);
        break;
      }
      case kREALTypeDouble: {
        double x = *NumericValue(v);
        std::memcpy(slot, &x, sizeof x);
        break;
      }
      case kREALTypeBoolean: *slot = v.boolean() ? 1 : 0; break;
      case kREALTypeString: {
        REALstring s = v.is_nil() ? nullptr : v.string().get();
        // The array needs a reference of its own, since the one in the caller's Value goes away
        // with that Value.
        if (s) impl_->LockString(s);
        std::memcpy(slot, &s, sizeof s);
        break;
      }
      // Date and object slots take over the reference BoxValue returns, so no further lock is
      // needed here.
      default: {
        REALobject o = impl_->BoxValue(v);
        std::memcpy(slot, &o, sizeof o);
        break;
      }
    }
  }
  return array;
}

ObjectRef Runtime::MakeVariant(const Value& value) { return ObjectRef::Adopt(impl_->BoxValue(value)); }

// Fills the field that belongs to the type code and does not refuse a mismatch: a payload without
// a numeric reading gives 0 under a numeric code, and a payload that is no string gives an empty
// string in the default branch.
ObjectRef Runtime::MakeVariantOfType(int32_t type_code, const Value& payload) {
  REALobject v = impl_->NewVariant(type_code);
  VariantState* b = impl_->Box(v);
  switch (type_code) {
    case kREALTypeInt32:
    case kREALTypeInt64:
    case kREALTypeBoolean:
    case kREALTypeColor: b->i = Integer(payload); break;
    // Held as a whole number of ten-thousandths: 1.5 becomes 15000, and digits past the fourth
    // decimal are cut off.
    case kREALTypeCurrency: b->i = static_cast<int64_t>(NumericValue(payload).value_or(0) * 10000.0); break;
    case kREALTypeSingle: b->f = static_cast<float>(NumericValue(payload).value_or(0)); break;
    case kREALTypeDouble: b->d = NumericValue(payload).value_or(0); break;
    default:  // strings and codes outside the table carry their string form
      if (payload.kind() == Value::Kind::kString) {
        // The payload keeps its own reference, so the variant adds one. The string from NewString
        // below already comes with a reference for the variant.
        impl_->LockString(payload.string().get());
        b->s = payload.string().get();
      } else {
        b->s = impl_->NewString("", kREALEncodingUTF8);
      }
      break;
  }
  return ObjectRef::Adopt(v);
}

// Allocates without choosing or invoking a declared Constructor, unlike New. An unknown class, one
// not makeable by name and one listed in the config all give an empty reference.
ObjectRef Runtime::NewInstance(std::string_view class_name) {
  ClassInfo* cls = impl_->FindClass(class_name);
  if (!cls || !cls->makeable_by_name) return ObjectRef();
  for (const std::string& n : impl_->config.unmakeable_classes)
    if (EqualsIgnoreCase(n, class_name)) return ObjectRef();
  return ObjectRef::Adopt(impl_->Allocate(cls));
}

// Stores the pointer at the fixed sibling offset, where WrappedReference reads it back, and adds
// no reference to what it points at. Geometry classes are refused because they keep doubles in
// that place.
ObjectRef Runtime::MakeSibling(std::string_view class_name, const void* reference_adopted) {
  ClassInfo* cls = impl_->FindClass(class_name);
  if (!cls || cls->kind != ClassKind::kSibling || cls->sibling == SiblingKind::kGeometry) return ObjectRef();
  ObjectRef o = ObjectRef::Adopt(impl_->Allocate(cls));
  std::memcpy(reinterpret_cast<char*>(o.get()) + kREALSiblingDataOffset, &reference_adopted, sizeof(void*));
  return o;
}

ObjectRef Runtime::MakeGeometry(std::string_view class_name, const std::vector<double>& values) {
  ClassInfo* cls = impl_->FindClass(class_name);
  if (!cls || cls->sibling != SiblingKind::kGeometry) return ObjectRef();
  ObjectRef o = ObjectRef::Adopt(impl_->Allocate(cls));
  // Surplus values are dropped and a short list fills just the leading doubles: with
  // geometry_values of 4 and three values given, 24 bytes are copied.
  size_t n = std::min(values.size(), static_cast<size_t>(cls->geometry_values));
  std::memcpy(reinterpret_cast<char*>(o.get()) + kREALSiblingDataOffset, values.data(), n * sizeof(double));
  return o;
}

// ---- Reading values -------------------------------------------------------------

std::string Runtime::ClassOf(REALobject object) const {
  // Record gives null for a handle that is not a live object, and the name is then empty.
  ObjectRecord* r = impl_->Record(object);
  return r ? r->cls->name : std::string();
}

bool Runtime::IsA(REALobject object, std::string_view class_name) const {
  ObjectRecord* r = impl_->Record(object);
  ClassInfo* c = impl_->FindClass(class_name);
  return r && c && r->cls->IsA(c);
}

int32_t Runtime::VarType(REALobject variant) const { return impl_->VarTypeOf(variant); }

Value Runtime::Unbox(const Value& variant) const {
  if (variant.kind() != Value::Kind::kObject) return variant;
  return impl_->UnboxHandle(variant.object().get());
}

std::vector<std::pair<Value, Value>> Runtime::DictionaryEntries(REALobject dictionary) const {
  std::vector<std::pair<Value, Value>> out;
  // A handle that is not a dictionary gives an empty list, the same as a dictionary without
  // entries.
  if (auto* d = impl_->StateOf<DictionaryState>(dictionary, Builtin::kDictionary))
    for (const auto& [k, v] : d->entries) out.emplace_back(impl_->UnboxHandle(k), impl_->UnboxHandle(v));
  return out;
}

Value Runtime::DictionaryLookup(REALobject dictionary, const Value& key) const {
  auto* d = impl_->StateOf<DictionaryState>(dictionary, Builtin::kDictionary);
  if (!d) return Value();
  // VariantsEqual compares handles, so the key is boxed for the search; the ObjectRef releases the
  // box on either return.
  ObjectRef boxed = ObjectRef::Adopt(impl_->BoxValue(key));
  for (const auto& [k, v] : d->entries)
    if (impl_->VariantsEqual(k, boxed.get())) return impl_->UnboxHandle(v);
  return Value();
}

std::vector<Value> Runtime::ArrayElements(REALobject array) const {
  std::vector<Value> out;
  auto* a = impl_->StateOf<ArrayState>(array, Builtin::kArray);
  if (!a) return out;
  for (int32_t i = 0; i < a->count; ++i) {
    // Same slot arithmetic as in MakeArray; each case must read the type and width written there.
    const unsigned char* slot = a->storage + static_cast<size_t>(i) * a->width;
    switch (a->element_type) {
      case kREALTypeInt32: {
        int32_t x;
        std::memcpy(&x, slot, sizeof x);
        out.push_back(Value::Int32(x));
        break;
      }
      case kREALTypeInt64: {
        int64_t x;
        std::memcpy(&x, slot, sizeof x);
        out.push_back(Value::Int64(x));
        break;
      }
      case kREALTypeSingle: {
        float x;
        std::memcpy(&x, slot, sizeof x);
        out.push_back(Value::Single(x));
        break;
      }
      case kREALTypeDouble: {
        double x;
        std::memcpy(&x, slot, sizeof x);
        out.push_back(Value::Double(x));
        break;
      }
      case kREALTypeBoolean: out.push_back(Value::Boolean(*slot != 0)); break;
      case kREALTypeString: {
        REALstring s;
        std::memcpy(&s, slot, sizeof s);
        // The array keeps its own reference, so one is added for the Value. Adopting instead would
        // release the array's string when the Value goes away.
        out.push_back(Value(StringRef::Retain(s)));
        break;
      }
      default: {
        REALobject o;
        std::memcpy(&o, slot, sizeof o);
        out.push_back(impl_->UnboxHandle(o));
        break;
      }
    }
  }
  return out;
}

// The result -1 marks a handle that is not an array.
int32_t Runtime::ArrayElementType(REALobject array) const {
  auto* a = impl_->StateOf<ArrayState>(array, Builtin::kArray);
  return a ? a->element_type : -1;
}

std::optional<std::string> Runtime::FolderItemPath(REALobject item) const {
  auto* f = impl_->StateOf<FolderItemState>(item, Builtin::kFolderItem);
  if (!f) return std::nullopt;
  return f->path;
}

std::optional<std::string> Runtime::MemoryBlockBytes(REALobject block) const {
  auto* m = impl_->StateOf<MemoryBlockState>(block, Builtin::kMemoryBlock);
  if (!m) return std::nullopt;
  return std::string(m->bytes.begin(), m->bytes.end());
}

std::optional<std::array<int32_t, 6>> Runtime::DateFields(REALobject date) const {
  auto* d = impl_->StateOf<DateState>(date, Builtin::kDate);
  if (!d) return std::nullopt;
  std::array<int32_t, 6> f;
  std::copy(d->fields, d->fields + 6, f.begin());
  return f;
}

const void* Runtime::WrappedReference(REALobject sibling) const {
  ObjectRecord* r = impl_->Record(sibling);
  // Other classes need not have a reference at this offset, so they are turned away before the
  // memory is read.
  if (!r || r->cls->kind != ClassKind::kSibling) return nullptr;
  const void* word;
  std::memcpy(&word, reinterpret_cast<const char*>(sibling) + kREALSiblingDataOffset, sizeof word);
  return word;
}

// A result of 0 can also mean that the handle is not a live sibling object.
uint32_t Runtime::WrapperTag(REALobject sibling) const {
  ObjectRecord* r = impl_->Record(sibling);
  if (!r || r->cls->kind != ClassKind::kSibling) return 0;
  uint32_t tag;
  std::memcpy(&tag, reinterpret_cast<const char*>(sibling) + kREALWrapperTagOffset, sizeof tag);
  return tag;
}

std::vector<double> Runtime::GeometryValues(REALobject sibling) const {
  ObjectRecord* r = impl_->Record(sibling);
  if (!r || r->cls->sibling != SiblingKind::kGeometry) return {};
  // The count comes from the class, not from what MakeGeometry was given, so three values stored
  // in a class of four still read back as four.
  std::vector<double> values(static_cast<size_t>(r->cls->geometry_values));
  std::memcpy(values.data(), reinterpret_cast<const char*>(sibling) + kREALSiblingDataOffset,
              values.size() * sizeof(double));
  return values;
}

// Uses the offset of the object's own class. Data belonging to a base class lies at that base's
// data_offset instead.
void* Runtime::InstanceData(REALobject object) const {
  ObjectRecord* r = impl_->Record(object);
  return r ? reinterpret_cast<char*>(object) + r->cls->data_offset : nullptr;
}

Expected<Value> Runtime::GetProperty(REALobject object, std::string_view name) const {
  // Tested first so that a dead handle gets its own message and not a complaint about the
  // property.
  if (!impl_->Record(object)) return Expected<Value>::Error("not a live object");
  auto v = impl_->GetProperty(object, name);
  if (!v) return Expected<Value>::Error("class " + ClassOf(object) + " has no property \"" + std::string(name) + "\"");
  return std::move(*v);
}

// An empty string means success; any other result is the reason for the failure.
std::string Runtime::SetProperty(REALobject object, std::string_view name, const Value& value) {
  if (!impl_->Record(object)) return "not a live object";
  if (!impl_->SetProperty(object, name, value))
    return "cannot set \"" + std::string(name) + "\" of class " + ClassOf(object) + " to " + value.Describe();
  return "";
}

ExceptionView Runtime::DescribeException(REALobject exception) const {
  ExceptionView view;
  view.class_name = ClassOf(exception);
  if (auto* e = impl_->StateOf<ExceptionState>(exception, Builtin::kException)) {
    view.error_number = e->error_number;
    // The message fields are filled only when the handle leads to a string, so a nil message stays
    // distinguishable from an empty one through message_nil.
    if (StringRep* rep = impl_->Rep(e->message)) {
      view.message_nil = false;
      view.message = std::string(rep->view());
      view.message_encoding = rep->encoding();
    }
  }
  return view;
}

// ---- Calls ----------------------------------------------------------------------

static CallResult Refused(std::string text) {
  CallResult r;
  r.error = std::move(text);
  return r;
}

// Candidates are gathered from the object's class upwards, so with first fit a derived method is
// tried before its base's. A base overload can still be chosen when the derived ones do not take
// the arguments. Constructors are left out, as New runs those.
CallResult Runtime::Call(const ObjectRef& self, std::string_view method, const std::vector<Value>& args) {
  if (!impl_->OnHostThread()) return Refused("refused: the plugin is called from the host thread only");
  ObjectRecord* r = impl_->Record(self.get());
  if (!r) return Refused("the receiver is nil or not a live object");
  std::vector<const MethodEntry*> candidates;
  for (ClassInfo* c = r->cls; c; c = c->super)
    for (const MethodEntry& m : c->methods)
      if (!m.info.signature.IsConstructor() && NameMatches(m, method)) candidates.push_back(&m);
  if (candidates.empty()) return Refused("class " + r->cls->name + " has no method \"" + std::string(method) + "\"");
  const MethodEntry* chosen = ChooseOverload(impl_.get(), candidates, args);
  if (!chosen) return Refused("no overload of \"" + std::string(method) + "\" takes these arguments");
  return Invoke(*chosen, self.get(), args);
}

// Searches like Call, but starts at the named class, looks at the shared methods and passes no
// receiver.
CallResult Runtime::CallShared(std::string_view class_name, std::string_view method, const std::vector<Value>& args) {
  if (!impl_->OnHostThread()) return Refused("refused: the plugin is called from the host thread only");
  ClassInfo* cls = impl_->FindClass(class_name);
  if (!cls) return Refused("no class \"" + std::string(class_name) + "\"");
  std::vector<const MethodEntry*> candidates;
  for (ClassInfo* c = cls; c; c = c->super)
    for (const MethodEntry& m : c->shared_methods)
      if (NameMatches(m, method)) candidates.push_back(&m);
  if (candidates.empty()) return Refused("class " + cls->name + " has no shared method \"" + std::string(method) + "\"");
  const MethodEntry* chosen = ChooseOverload(impl_.get(), candidates, args);
  if (!chosen) return Refused("no overload of \"" + std::string(method) + "\" takes these arguments");
  return Invoke(*chosen, nullptr, args);
}

CallResult Runtime::New(std::string_view class_name, const std::vector<Value>& args) {
  if (!impl_->OnHostThread()) return Refused("refused: the plugin is called from the host thread only");
  ClassInfo* cls = impl_->FindClass(class_name);
  if (!cls || !cls->makeable_by_name) return Refused("no class \"" + std::string(class_name) + "\" to make");
  // The class's own constructors, or those of the nearest base that has some.
  std::vector<const MethodEntry*> candidates;
  // The walk stops at the first class that declares a Constructor, so base constructors are not
  // mixed in, even when none of the nearer ones fits.
  for (ClassInfo* c = cls; c && candidates.empty(); c = c->super)
    for (const MethodEntry& m : c->methods)
      if (m.info.signature.IsConstructor()) candidates.push_back(&m);
  const MethodEntry* chosen = ChooseOverload(impl_.get(), candidates, args);
  // With no arguments a missing or unfitting Constructor is accepted and the instance is made
  // without one. With arguments it is an error, since they would otherwise be dropped unnoticed.
  if (!chosen && !args.empty())
    return Refused("no Constructor of " + cls->name + " takes these arguments");
  ObjectRef instance = ObjectRef::Adopt(impl_->Allocate(cls));
  if (!instance) return Refused("out of memory");
  CallResult result;
  if (chosen) {
    result = Invoke(*chosen, instance.get(), args);
    // On failure the result carries no value, and the reference held by instance is released on
    // return.
    if (!result.ok()) return result;
  }
  result.value = Value(std::move(instance));
  return result;
}

CallResult Runtime::Invoke(const MethodEntry& method, REALobject self, const std::vector<Value>& args) {
  CallResult result;
  // The receiver lives until the call returns, whatever the program drops.
  if (self) impl_->Lock(self);
  // Frames form a stack, so a call made from inside a plugin method gets its own frame and its
  // exception does not land in the outer one.
  impl_->frames.push_back(CallFrame{});
  // The qualifier is needed: inside this member function a plain Invoke would find the member and
  // not the free function.
  zekrt::Invoke(impl_.get(), method, self, args, result);
  // Read before pop_back destroys the frame. Adopt then passes the frame's reference on to the
  // result, so no lock or unlock is needed.
  REALobject raised = impl_->frames.back().exception;
  impl_->frames.pop_back();
  result.exception = ObjectRef::Adopt(raised);
  // Comes after the frame is popped, so if this drops the last reference, whatever follows happens
  // outside this call's frame.
  if (self) impl_->Unlock(self);
  return result;
}

// ---- Accounting -----------------------------------------------------------------

uint64_t Runtime::ServiceCalls(std::string_view service) const {
  int id = ServiceIdOf(service);
  // A known service has a counter slot by id. Any other text is taken as a method declaration and
  // normalised, so spacing or case that NormalizeDeclaration evens out does not matter; one with
  // no recorded calls gives 0.
  if (id >= 0) return impl_->service_calls[id].load();
  auto it = impl_->method_calls.find(NormalizeDeclaration(service));
  return it == impl_->method_calls.end() ? 0 : it->second;
}

uint64_t Runtime::ServiceLookups(std::string_view service) const {
  int id = ServiceIdOf(service);
  return id >= 0 ? impl_->service_lookups[id].load() : 0;
}

// Clears calls and lookups only; the destroyed counts, the live objects and the list of problems
// stay as they are.
void Runtime::ResetCounters() {
  for (auto& c : impl_->service_calls) c = 0;
  for (auto& c : impl_->service_lookups) c = 0;
  impl_->method_calls.clear();
}

size_t Runtime::LiveObjects() const { return impl_->objects.size(); }
size_t Runtime::LiveStrings() const { return impl_->strings.size(); }
size_t Runtime::LiveStringData() const { return impl_->string_data.size(); }

size_t Runtime::DestroyedCount(std::string_view class_name) const {
  ClassInfo* c = impl_->FindClass(class_name);
  if (!c) return 0;
  // Counts are kept under the registered spelling, so the name goes through FindClass first. An
  // unknown class and one with nothing destroyed both give 0.
  auto it = impl_->destroyed_by_class.find(c->name);
  return it == impl_->destroyed_by_class.end() ? 0 : it->second;
}

std::string Runtime::LeakReport() const {
  // The serial is kept beside each line so that objects and strings can be sorted together
  // afterwards.
  std::vector<std::pair<uint64_t, std::string>> lines;
  for (const auto& [handle, r] : impl_->objects)
    lines.emplace_back(r->serial, "object #" + std::to_string(r->serial) + " " + r->cls->name +
                                      " (references: " + std::to_string(r->refs) + ")");
  for (StringRep* s : impl_->strings) {
    std::string text(s->view().substr(0, 40));
    // Both the cut at 40 and this replacement work on bytes, so a two-byte UTF-8 letter shows as
    // two dots and a control character cannot break the line.
    for (char& c : text)
      if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) c = '.';
    char enc[16];
    std::snprintf(enc, sizeof enc, "0x%X", s->encoding());
    lines.emplace_back(s->serial, "string #" + std::to_string(s->serial) + " \"" + text + "\" " + enc +
                                      " (references: " + std::to_string(s->refs()) + ")");
  }
  // Orders by serial number, which makes the report independent of the order in which the
  // containers are walked.
  std::sort(lines.begin(), lines.end());
  std::string report;
  for (const auto& [serial, line] : lines) report += line + "\n";
  // String data records appear as a total only. With nothing left alive the report is empty.
  if (!impl_->string_data.empty())
    report += std::to_string(impl_->string_data.size()) + " string data record(s) not disposed\n";
  return report;
}

const std::vector<std::string>& Runtime::Problems() const { return impl_->problems; }

}  // namespace zekrt
