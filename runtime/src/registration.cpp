// The built-in classes, and the registration of plugin classes from their
// definition records in either layout (interface 9: 25 fields and short
// entries; 10 to 12: 29 fields).
#include <algorithm>

#include "ffi_call.h"
#include "internal.h"

namespace zekrt {

namespace {

// Fills the runtime's class list from two sources: a fixed table of built-in classes and the
// records a plugin hands over. Both paths build a ClassInfo together with the ClassView shown to
// callers, then pass ownership to AddClass. FindClass links the steps: it resolves base names and
// detects duplicates, so a base has to be added before the classes derived from it. A plugin
// record is first checked as a whole and may be refused; after that its tables are read entry by
// entry, and a bad entry costs that entry alone. Failures collect as text in registration_errors.
struct BuiltinRow {
  const char* name;
  // Empty for no base; otherwise it must name an earlier row, because the base is looked up while
  // the table is still being added.
  const char* base;
  Builtin kind;
  // False for Variant and Array, which need a type code to be made, so New and NewInstance refuse
  // them by name.
  bool makeable;
};

// Exceptions derive from RuntimeException, as the host's do.
constexpr BuiltinRow kBuiltins[] = {
    {"Object", "", Builtin::kObject, true},
    {"Variant", "", Builtin::kVariant, false},
    {"Dictionary", "", Builtin::kDictionary, true},
    {"Date", "", Builtin::kDate, true},
    {"FolderItem", "", Builtin::kFolderItem, true},
    {"MemoryBlock", "", Builtin::kMemoryBlock, true},
    {"Array", "", Builtin::kArray, false},
    {"RuntimeException", "", Builtin::kException, true},
    {"NilObjectException", "RuntimeException", Builtin::kException, true},
    {"OutOfBoundsException", "RuntimeException", Builtin::kException, true},
    {"KeyNotFoundException", "RuntimeException", Builtin::kException, true},
    {"TypeMismatchException", "RuntimeException", Builtin::kException, true},
};

// Interface-9 records end after the shared method table.
constexpr int kShortRecordFields = 25;
// For versions 10 to 12. Both counts are only reported through the view; which entry layout is
// read depends on short_form.
constexpr int kLongRecordFields = 29;

// Gives 48, 64 and 80 for indexes 0, 1 and 2, so the result is a multiple of 16 and differs from
// class to class.
uint32_t DefaultDataOffset(int index) { return 48 + 16 * static_cast<uint32_t>(index); }

// The entry type sets the stride, so indexing the result is right only when Entry matches the
// layout of the record's version.
template <typename Entry>
const Entry* Table(void* p) {
  return static_cast<const Entry*>(p);
}

}  // namespace

void Runtime::Impl::AddBuiltinClasses() {
  for (const BuiltinRow& row : kBuiltins) {
    auto cls = std::make_unique<ClassInfo>();
    cls->name = row.name;
    cls->builtin = row.kind;
    cls->makeable_by_name = row.makeable;
    cls->super = *row.base ? FindClass(row.base) : nullptr;
    cls->data_offset = sizeof(ObjectHeader);
    cls->view.name = cls->name;
    cls->view.super_name = row.base;
    cls->view.data_offset = cls->data_offset;
    AddClass(std::move(cls));
  }
}

// The class joins the list in the last lines, so a return before that leaves no half-made class
// behind, just one line in registration_errors.
void Runtime::Impl::RegisterClass(REALclassDefinition* record) {
  auto fail = [this](const std::string& text) { registration_errors.push_back(text); };
  if (!record) return fail("PluginRegisterClass given nil");
  uint32_t version = record->version;
  if (version < 9 || version > 12) return fail("class record of unknown interface version " + std::to_string(version));
  // A version 9 record ends earlier than the struct it is read through, so a read of any of the
  // later fields would have to be guarded by this flag.
  bool short_form = version == 9;
  if (!record->name || !*record->name) return fail("class record without a name");
  std::string name = record->name;
  // Catches a clash with a built-in name too, since those classes sit in the same list.
  if (FindClass(name)) return fail("class \"" + name + "\" is registered twice");

  auto cls = std::make_unique<ClassInfo>();
  cls->name = name;
  cls->kind = ClassKind::kPlugin;
  if (record->superName && *record->superName) {
    // The superclass has to be registered already; a plugin that registers the derived class first
    // gets the error below.
    cls->super = FindClass(record->superName);
    if (!cls->super) return fail("class \"" + name + "\" names the unknown superclass \"" + record->superName + "\"");
  }
  // Counts the plugin classes accepted so far, so a refused record uses up no index.
  int index = static_cast<int>(plugin_classes.size());
  uint32_t offset = DefaultDataOffset(index);
  if (cls->super) {  // past the data of every base class
    // Each base's end is rounded up to 16. A base at 48 with 20 bytes of data ends at 68, which
    // rounds to 80; a derived class with index 1 then moves from its default of 64 to 80.
    for (ClassInfo* c = cls->super; c; c = c->super)
      offset = std::max(offset, (c->data_offset + c->data_size + 15u) & ~15u);
  }
  // The hook replaces the computed offset, including the room kept for base classes, so it has to
  // keep clear of their data itself.
  if (config.instance_data_offset) offset = config.instance_data_offset(name, index);
  // An offset inside the header would let plugin data overwrite it, and a multiple of 8 keeps
  // pointers and doubles aligned relative to the object's start.
  if (offset < sizeof(ObjectHeader) || offset % 8 != 0)
    return fail("instance data offset " + std::to_string(offset) + " for \"" + name + "\" is not allowed");
  cls->data_offset = offset;
  cls->data_size = record->dataSize;
  cls->constructor = record->constructor;
  cls->destructor = record->destructor;

  ClassView& view = cls->view;
  view.name = name;
  view.super_name = cls->super ? cls->super->name : "";
  view.kind = ClassKind::kPlugin;
  view.interface_version = version;
  view.record_fields = short_form ? kShortRecordFields : kLongRecordFields;
  view.data_size = record->dataSize;
  view.data_offset = offset;

  bool ok = true;
  // Answers whether there are entries to read. A count of 0 is fine with or without a table; a
  // positive count with a nil table is reported and the table skipped.
  auto table_ok = [&](const void* table, uint32_t count, const char* what) {
    if (count > 0 && !table) {
      fail("class \"" + name + "\": " + what + " table is nil but its count is " + std::to_string(count));
      ok = false;
      return false;
    }
    return count > 0;
  };

  // Properties: 12-field entries, or 10 in the short form.
  if (table_ok(record->properties, record->propertyCount, "property")) {
    for (uint32_t i = 0; i < record->propertyCount; ++i) {
      // The element address is computed with the stride of the real layout, then read through the
      // short type. This relies on the long entry beginning with the same fields as the short one.
      const REALproperty9* p = short_form ? &Table<REALproperty9>(record->properties)[i]
                                          : reinterpret_cast<const REALproperty9*>(
                                                &Table<REALproperty>(record->properties)[i]);
      PropertyInfo info;
      info.name = p->name ? p->name : "";
      info.type = p->type ? p->type : "";
      info.flags = p->flags;
      // The getter field may hold a marker instead of a function; param is then the byte offset of
      // the value within the instance data.
      info.direct = p->getter == kREALDirectAccess;
      info.param = p->param;
      if (info.name.empty() || info.type.empty()) {
        fail("class \"" + name + "\": property " + std::to_string(i) + " without a name or type");
        ok = false;
        continue;
      }
      // With direct access the setter must be the same marker or nil.
      if (info.direct && p->setter != kREALDirectAccess && p->setter != nullptr) {
        fail("class \"" + name + "\": property \"" + info.name + "\" mixes direct access and an accessor");
        ok = false;
        continue;
      }
      // The sum is done in 64 bits so a large param cannot wrap. With a dataSize of 8, param 4
      // passes (4 + 4 = 8) and param 5 is refused.
      if (info.direct && (info.param < 0 || static_cast<uint64_t>(info.param) + sizeof(int32_t) > record->dataSize)) {
        fail("class \"" + name + "\": property \"" + info.name + "\" lies outside the instance data");
        ok = false;
        continue;
      }
      // The property, getter and setter lists share one index, so they must grow together; the
      // checks above skip an entry before any of them is touched.
      cls->properties.push_back(info);
      cls->property_getters.push_back(info.direct ? nullptr : p->getter);
      cls->property_setters.push_back(info.direct ? nullptr : p->setter);
      view.properties.push_back(info);
    }
  }

  // Methods and shared methods: 6-field entries, or 4 in the short form.
  auto read_methods = [&](void* table, uint32_t count, bool instance, std::vector<MethodEntry>& into,
                          std::vector<MethodInfo>& shown, const char* what) {
    if (!table_ok(table, count, what)) return;
    for (uint32_t i = 0; i < count; ++i) {
      const REALmethodDefinition9* m = short_form ? &Table<REALmethodDefinition9>(table)[i]
                                                  : reinterpret_cast<const REALmethodDefinition9*>(
                                                        &Table<REALmethodDefinition>(table)[i]);
      MethodEntry entry;
      entry.instance = instance;
      entry.function = m->function;
      entry.setter = m->setterFunction;
      entry.info.declaration = m->declaration ? m->declaration : "";
      entry.info.flags = m->flags;
      entry.info.has_setter = m->setterFunction != nullptr;
      auto sig = ParseDeclaration(entry.info.declaration);
      if (!sig) {
        fail("class \"" + name + "\", " + what + " " + std::to_string(i) + ": " + sig.error());
        ok = false;
        continue;
      }
      if (!m->function) {
        fail("class \"" + name + "\": \"" + entry.info.declaration + "\" has no function");
        ok = false;
        continue;
      }
      // The signature must be in place before PrepareSignature reads it. The instance flag tells
      // that call whether the function takes a receiver.
      entry.info.signature = std::move(*sig);
      auto ffi = PrepareSignature(entry.info.signature, instance);
      if (!ffi) {
        fail("class \"" + name + "\": " + ffi.error());
        ok = false;
        continue;
      }
      entry.ffi = std::move(*ffi);
      // Copied for the view first, because the move on the next line empties the entry.
      shown.push_back(entry.info);
      into.push_back(std::move(entry));
    }
  };
  read_methods(record->methods, record->methodCount, true, cls->methods, view.methods, "method");
  read_methods(record->sharedMethods, record->sharedMethodCount, false, cls->shared_methods, view.shared_methods,
               "shared method");

  // Constants: 5-field entries, or 3 in the short form; "name = value".
  if (table_ok(record->constants, record->constantCount, "constant")) {
    for (uint32_t i = 0; i < record->constantCount; ++i) {
      const REALconstant9* c = short_form ? &Table<REALconstant9>(record->constants)[i]
                                          : reinterpret_cast<const REALconstant9*>(
                                                &Table<REALconstant>(record->constants)[i]);
      std::string decl = c->declaration ? c->declaration : "";
      // Constants are kept as their whole text, such as "kMax = 5", in the view alone; the value
      // is not parsed here.
      if (decl.find('=') == std::string::npos) {
        fail("class \"" + name + "\": constant \"" + decl + "\" has no value");
        ok = false;
        continue;
      }
      view.constants.push_back(decl);
    }
  }
  (void)ok;  // a class with a bad entry is still registered, without that entry

  // Written into the plugin's own record, which must therefore be writable, and only once the
  // class is accepted.
  record->forSystemUse = offset;  // field 5: where methods find their data
  // The raw pointer is taken before the move, after which cls is empty.
  plugin_classes.push_back(cls.get());
  AddClass(std::move(cls));
}

}  // namespace zekrt
