// Members of values: the plugin's classes (methods, shared methods,
// constants and Handle, all called through their registered declarations),
// the host's Dictionary, Date, FolderItem, MemoryBlock and exceptions,
// arrays, and BinaryStream for reading a file piece by piece.
#include <chrono>
#include <ctime>
#include <filesystem>

#include "interpreter.h"

namespace basic {

namespace {

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Only `name` is lower-cased, so `word` has to be given in lower case or it can't match.
bool Is(const std::string& name, const char* word) { return Lower(name) == word; }

// Reads declarations of the form "kMax = 10": the part before the first '=' loses its trailing
// spaces and is compared without regard to case, and strtoll skips the space before the 10.
std::optional<int64_t> ConstantValue(const zekrt::ClassView& view, const std::string& name) {
  for (const std::string& decl : view.constants) {
    size_t eq = decl.find('=');
    if (eq == std::string::npos) continue;
    std::string left = decl.substr(0, eq);
    while (!left.empty() && left.back() == ' ') left.pop_back();
    if (Lower(left) == Lower(name)) return std::strtoll(decl.c_str() + eq + 1, nullptr, 10);
  }
  return std::nullopt;
}

// Compares names only and leaves the choice between overloads to the call itself. Constructors are
// passed over, so a script reaches them through New and not as a member.
bool HasMethod(const std::vector<zekrt::MethodInfo>& methods, const std::string& name) {
  for (const auto& m : methods)
    if (!m.signature.IsConstructor() && Lower(m.signature.name) == Lower(name)) return true;
  return false;
}

}  // namespace

// Turns the outcome of a host call into a script value. The order matters: a call that could not
// be made has no usable value, and an exception raised inside the call must go up with the
// script's current line before the value is looked at.
Value Interpreter::Finish(zekrt::CallResult result, const std::string& method) {
  if (!result.ok()) Throw("TypeMismatchException", method + ": " + result.error);
  if (result.exception) throw Raised{result.exception, line_};
  return host_.FromHost(result.value);
}

// Looks for a shared method first, then a constant, then BinaryStream.Open. `view` is null for a
// class the host doesn't know, hence the test before each use.
Value Interpreter::ClassMember(const std::string& class_name, const std::string& name, const std::vector<Value>& args) {
  const zekrt::ClassView* view = rt_.FindClass(class_name);
  if (view && HasMethod(view->shared_methods, name)) {
    std::vector<zekrt::Value> host_args;
    for (const Value& a : args) host_args.push_back(host_.ToHost(a));
    // Passes the registered class name, not the script's spelling of it.
    return Finish(rt_.CallShared(view->name, name, host_args), name);
  }
  if (view && args.empty())
    if (auto c = ConstantValue(*view, name)) return Value::Integer(*c);
  if (Is(class_name, "binarystream") && Is(name, "open")) {
    if (args.size() != 1) Mistake("BinaryStream.Open takes a FolderItem");
    Value f = Convert(args[0], "folderitem");
    // Tested before f.object is used, so that the script gets an exception it can catch.
    if (f.is_nil()) Throw("NilObjectException", "BinaryStream.Open given Nil");
    std::string path = rt_.FolderItemPath(f.object.get()).value_or("");
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) Throw("RuntimeException", "cannot open " + path);
    Value out;
    out.kind = Value::Kind::kStream;
    // The stream is shared by the copies of this Value, and the file is closed when the last one
    // goes. Close in Member leaves it open.
    out.stream = std::shared_ptr<std::FILE>(file, [](std::FILE* p) { std::fclose(p); });
    return out;
  }
  Mistake(class_name + " has no shared member '" + name + "'");
}

// Resolves a member of a plugin object in a fixed order: methods of its class and then of its
// supers, shared methods, constants, and last a property. A name present in two of these groups is
// taken from the earlier one.
Value Interpreter::PluginMember(const Value& self, const std::string& name, const std::vector<Value>& args) {
  std::string cls = rt_.ClassOf(self.object.get());
  const zekrt::ClassView* view = rt_.FindClass(cls);
  std::vector<zekrt::Value> host_args;
  for (const Value& a : args) host_args.push_back(host_.ToHost(a));
  // Climbs from the object's own class until a class has no super or the super isn't found. Only
  // the name goes into Call, not the class where it was found.
  for (const zekrt::ClassView* c = view; c; c = c->super_name.empty() ? nullptr : rt_.FindClass(c->super_name)) {
    if (HasMethod(c->methods, name)) return Finish(rt_.Call(self.object, name, host_args), name);
  }
  if (view && HasMethod(view->shared_methods, name)) return Finish(rt_.CallShared(view->name, name, host_args), name);
  if (view && args.empty())
    if (auto c = ConstantValue(*view, name)) return Value::Integer(*c);
  // Constants and properties take no arguments, so arguments still left here mean the script
  // wanted a method.
  if (!args.empty()) Mistake(cls + " has no method '" + name + "'");
  auto prop = rt_.GetProperty(self.object.get(), name);
  if (!prop) Mistake(cls + " has no member '" + name + "'");
  return host_.FromHost(*prop);
}

// Chooses by the value's kind first and, for objects, by class. Only kObject leaves the switch;
// the other kinds return or throw inside it. Misuse that depends on run-time values raises a
// script exception, while a wrong name or argument count is mostly a Mistake, which the script
// can't catch.
Value Interpreter::Member(const Value& base, const std::string& name, const std::vector<Value>& args) {
  auto want = [&](size_t lo, size_t hi) {
    if (args.size() < lo || args.size() > hi) Mistake(name + " takes " + std::to_string(lo) + (lo == hi ? "" : " to " + std::to_string(hi)) + " arguments");
  };
  switch (base.kind) {
    case Value::Kind::kNil: Throw("NilObjectException", "'" + name + "' of a Nil object");
    case Value::Kind::kClass: return ClassMember(base.s, name, args);
    case Value::Kind::kArray: {
      // The array is held by pointer, so changes made here reach the array itself although `base`
      // is const.
      auto& items = base.array->items;
      if (Is(name, "append") || Is(name, "add")) {
        want(1, 1);
        // Converted before it is stored, so the elements keep the declared type, and a failed
        // conversion leaves the array as it was.
        items.push_back(Convert(args[0], base.array->element_type));
        return {};
      }
      // Made signed before subtracting, so an empty array gives -1 instead of a huge unsigned
      // number.
      if (Is(name, "ubound") || Is(name, "lastindex")) return Value::Integer(static_cast<int64_t>(items.size()) - 1);
      if (Is(name, "count")) return Value::Integer(static_cast<int64_t>(items.size()));
      if (Is(name, "remove") || Is(name, "removeat")) {
        want(1, 1);
        int64_t i = host_.Int64Of(Convert(args[0], "int64"));
        // The negative test comes first because the cast to size_t would turn -1 into a very large
        // index.
        if (i < 0 || static_cast<size_t>(i) >= items.size()) Throw("OutOfBoundsException", "index " + std::to_string(i) + " is outside 0 to " + std::to_string(static_cast<int64_t>(items.size()) - 1));
        items.erase(items.begin() + i);
        return {};
      }
      if (Is(name, "insert") || Is(name, "addat")) {
        want(2, 2);
        int64_t i = host_.Int64Of(Convert(args[0], "int64"));
        // Unlike Remove, an index equal to the size is allowed and appends: an array of 3 items
        // takes 0 to 3.
        if (i < 0 || static_cast<size_t>(i) > items.size()) Throw("OutOfBoundsException", "index " + std::to_string(i) + " is outside 0 to " + std::to_string(items.size()));
        items.insert(items.begin() + i, Convert(args[1], base.array->element_type));
        return {};
      }
      if (Is(name, "indexof")) {
        want(1, 1);
        // Gives the first match as Equal sees it, or -1 when there is none.
        for (size_t i = 0; i < items.size(); ++i)
          if (Equal(items[i], args[0])) return Value::Integer(static_cast<int64_t>(i));
        return Value::Integer(-1);
      }
      Mistake("an array has no member '" + name + "'");
    }
    case Value::Kind::kStream: {
      std::FILE* f = base.stream.get();
      if (Is(name, "read")) {
        want(1, 1);
        int64_t n = host_.Int64Of(Convert(args[0], "int64"));
        if (n < 0) Throw("OutOfBoundsException", "Read of a negative count");
        // The buffer is allocated before reading, so a single Read is capped at 67108864 bytes
        // however many are asked for; a script wanting more has to call again.
        std::string bytes(static_cast<size_t>(std::min<int64_t>(n, 1 << 26)), '\0');
        // Cuts the buffer to what was really read, so the last piece may be short and a Read at
        // the end gives an empty string.
        bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
        return Value::String(bytes, kREALEncodingRawBytes);
      }
      if (Is(name, "eof")) {
        // The C end-of-file flag is set only after a read has failed, so a byte is read to find
        // out and then put back. An empty file is at its end at once.
        int c = std::fgetc(f);
        if (c == EOF) return Value::Boolean(true);
        std::ungetc(c, f);
        return Value::Boolean(false);
      }
      if (Is(name, "length")) {
        // The size is found by seeking to the end; the old position is then restored so the next
        // Read goes on where the last one stopped.
        long at = std::ftell(f);
        std::fseek(f, 0, SEEK_END);
        long size = std::ftell(f);
        std::fseek(f, at, SEEK_SET);
        return Value::Integer(size, IntKind::kInt64);
      }
      if (Is(name, "position")) return Value::Integer(std::ftell(f), IntKind::kInt64);
      if (Is(name, "close")) return {};
      Mistake("BinaryStream has no member '" + name + "'");
    }
    case Value::Kind::kObject: break;
    default: Throw("TypeMismatchException", KindName(base, rt_) + " has no member '" + name + "'");
  }

  const zekrt::ObjectRef& o = base.object;
  std::string cls = rt_.ClassOf(o.get());
  const zekrt::ClassView* view = rt_.FindClass(cls);
  // Plugin objects leave here, so the checks for the host's own classes below don't apply to them.
  if (view && view->kind == zekrt::ClassKind::kPlugin) return PluginMember(base, name, args);

  if (rt_.IsA(o.get(), "Dictionary")) {
    if (Is(name, "value")) {
      want(1, 1);
      // The key is tested first so that a missing one raises KeyNotFoundException. Text keys are
      // quoted in the message, which tells "1" from 1.
      if (!host_.DictionaryHasKey(o, args[0])) Throw("KeyNotFoundException", "no key " + (args[0].kind == Value::Kind::kString ? "\"" + Text(args[0]) + "\"" : Text(args[0])));
      return host_.DictionaryValue(o, args[0]);
    }
    if (Is(name, "lookup")) {
      want(2, 2);
      // The default goes back as it was passed, and the key is not added.
      if (!host_.DictionaryHasKey(o, args[0])) return args[1];
      return host_.DictionaryValue(o, args[0]);
    }
    if (Is(name, "haskey")) {
      want(1, 1);
      return Value::Boolean(host_.DictionaryHasKey(o, args[0]));
    }
    if (Is(name, "remove")) {
      want(1, 1);
      if (!host_.DictionaryHasKey(o, args[0])) Throw("KeyNotFoundException", "no key " + Text(args[0]));
      host_.DictionaryRemove(o, args[0]);
      return {};
    }
    if (Is(name, "count")) return Value::Integer(host_.DictionaryCount(o));
    if (Is(name, "key")) {
      want(1, 1);
      int64_t i = host_.Int64Of(Convert(args[0], "int64"));
      // Has to come before the narrowing to int32_t below, where 4294967296 would turn into 0 and
      // pass for a real index.
      if (i < 0 || i >= host_.DictionaryCount(o)) Throw("OutOfBoundsException", "key index " + std::to_string(i) + " is outside 0 to " + std::to_string(host_.DictionaryCount(o) - 1));
      return host_.DictionaryKey(o, static_cast<int32_t>(i));
    }
    if (Is(name, "keys") || Is(name, "values")) {
      // Builds a new array, so later changes to the dictionary's entries don't add or remove items
      // in it. Keys and Values walk the same indexes, so without a change in between their
      // positions match.
      auto data = std::make_shared<ArrayData>();
      data->element_type = "variant";
      bool keys = Is(name, "keys");
      for (int32_t i = 0, n = host_.DictionaryCount(o); i < n; ++i) {
        Value k = host_.DictionaryKey(o, i);
        data->items.push_back(keys ? k : host_.DictionaryValue(o, k));
      }
      return Value::Array(data);
    }
    // Removes the key at index 0 until none is left, so the loop doesn't depend on how the other
    // keys move after a removal.
    if (Is(name, "clear")) {
      while (host_.DictionaryCount(o) > 0) host_.DictionaryRemove(o, host_.DictionaryKey(o, 0));
      return {};
    }
    Mistake("Dictionary has no member '" + name + "'");
  }
  if (rt_.IsA(o.get(), "Date")) {
    auto fields = rt_.DateFields(o.get());
    // The order must match that of DateFields, as the index found here picks the field.
    static const char* const kNames[] = {"year", "month", "day", "hour", "minute", "second"};
    for (int i = 0; i < 6; ++i)
      if (Is(name, kNames[i])) return Value::Integer(fields ? (*fields)[static_cast<size_t>(i)] : 0);
    if (Is(name, "sqldatetime") || Is(name, "sqldate")) {
      char buf[64];
      const auto& f = *fields;
      // Padding to fixed widths makes these texts sort by time: 2024, 3, 5 becomes 2024-03-05.
      if (Is(name, "sqldate")) std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", f[0], f[1], f[2]);
      else std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", f[0], f[1], f[2], f[3], f[4], f[5]);
      return Value::String(buf);
    }
    Mistake("Date has no member '" + name + "'");
  }
  if (rt_.IsA(o.get(), "FolderItem")) {
    std::string path = rt_.FolderItemPath(o.get()).value_or("");
    namespace fs = std::filesystem;
    std::error_code ec;
    if (Is(name, "child")) {
      want(1, 1);
      // Only joins the path; whether the child exists is not looked up here.
      return Value::Object(rt_.MakeFolderItem((fs::path(path) / Text(args[0])).string()));
    }
    if (Is(name, "parent")) {
      fs::path p(path);
      // A bare name such as a.txt has no parent path, and a root is its own parent; both give an
      // empty Value, which ends a loop that climbs upward.
      if (!p.has_parent_path() || p.parent_path() == p) return {};
      return Value::Object(rt_.MakeFolderItem(p.parent_path().string()));
    }
    if (Is(name, "length")) {
      // A folder, a missing file and a failed query all give 0, with no exception.
      auto size = fs::is_regular_file(path, ec) ? fs::file_size(path, ec) : 0;
      return Value::Integer(ec ? 0 : static_cast<int64_t>(size), IntKind::kInt64);
    }
    if (Is(name, "delete")) {  // only what the script names; folders are left alone
      // The error code is not passed on, so a script that must know whether the file is gone has
      // to check for itself.
      if (fs::is_regular_file(path, ec)) fs::remove(path, ec);
      return {};
    }
    if (Is(name, "createfolder")) {
      // Makes missing parent folders too, and a folder that already exists is no error.
      fs::create_directories(path, ec);
      return {};
    }
    auto prop = rt_.GetProperty(o.get(), name);
    if (!prop) Mistake("FolderItem has no member '" + name + "'");
    return host_.FromHost(*prop);
  }
  if (rt_.IsA(o.get(), "MemoryBlock")) {
    int32_t size = 0;
    // Fills `size` as well, which the range checks below rely on.
    uint8_t* bytes = host_.MemoryBlockBytes(o, size);
    if (Is(name, "size")) return Value::Integer(size);
    auto range = [&](int64_t at, int64_t n) {
      if (at < 0 || n < 0 || at + n > size) Throw("OutOfBoundsException", "bytes " + std::to_string(at) + " to " + std::to_string(at + n - 1) + " outside a MemoryBlock of " + std::to_string(size));
    };
    if (Is(name, "stringvalue")) {
      want(2, 2);
      int64_t at = host_.Int64Of(Convert(args[0], "int64")), n = host_.Int64Of(Convert(args[1], "int64"));
      range(at, n);
      return Value::String(std::string(reinterpret_cast<const char*>(bytes) + at, static_cast<size_t>(n)), kREALEncodingRawBytes);
    }
    // The width in bytes also serves as the test of the name: 0 means it is none of these
    // accessors.
    int width = Is(name, "byte") || Is(name, "uint8value") ? 1 : Is(name, "uint16value") ? 2 : Is(name, "uint32value") || Is(name, "int32value") ? 4 : 0;
    if (width) {
      want(1, 1);
      int64_t at = host_.Int64Of(Convert(args[0], "int64"));
      range(at, width);
      uint64_t v = 0;
      // Starts at the highest address: bytes 34 12 (hex) give 0x12 first, then 0x1234, which is
      // 4660.
      for (int i = width - 1; i >= 0; --i) v = (v << 8) | bytes[at + i];  // little-endian
      // The cast brings back the sign: four FF bytes are -1 here but 4294967295 as UInt32Value.
      if (Is(name, "int32value")) return Value::Integer(static_cast<int32_t>(v));
      return Value::Integer(static_cast<int64_t>(v), width == 4 ? IntKind::kUInt32 : IntKind::kInt32);
    }
    Mistake("MemoryBlock has no member '" + name + "'");
  }
  // The remaining host classes offer only properties here, read by name without arguments.
  if (!args.empty()) Mistake(cls + " has no method '" + name + "'");
  auto prop = rt_.GetProperty(o.get(), name);
  if (!prop) Mistake(cls + " has no member '" + name + "'");
  return host_.FromHost(*prop);
}

// The writing side of Member: Dictionary entries and MemoryBlock bytes are handled here, and other
// assignments go to the host as properties.
void Interpreter::SetMember(const Value& base, const std::string& name, const std::vector<Value>& args, const Value& value) {
  if (base.is_nil()) Throw("NilObjectException", "'" + name + "' of a Nil object");
  if (base.kind != Value::Kind::kObject) Mistake("cannot assign to " + name + " of " + KindName(base, rt_));
  const zekrt::ObjectRef& o = base.object;
  // With any other name or argument count, a Dictionary falls through to the property path below.
  if (rt_.IsA(o.get(), "Dictionary") && Is(name, "value") && args.size() == 1) {
    host_.DictionarySet(o, args[0], value);
    return;
  }
  if (rt_.IsA(o.get(), "MemoryBlock") && args.size() == 1) {
    int width = Is(name, "byte") || Is(name, "uint8value") ? 1 : Is(name, "uint16value") ? 2 : Is(name, "uint32value") || Is(name, "int32value") ? 4 : 0;
    if (!width) Mistake("MemoryBlock has no settable '" + name + "'");
    int32_t size = 0;
    uint8_t* bytes = host_.MemoryBlockBytes(o, size);
    int64_t at = host_.Int64Of(Convert(args[0], "int64"));
    if (at < 0 || at + width > size) Throw("OutOfBoundsException", "bytes " + std::to_string(at) + " to " + std::to_string(at + width - 1) + " outside a MemoryBlock of " + std::to_string(size));
    // The unsigned cast keeps the bit pattern of negative numbers, and bytes above the width are
    // dropped by the loop: as a Byte, -1 is stored as 255 and 300 as 44.
    uint64_t v = static_cast<uint64_t>(Convert(value, "int64").i);
    // Lowest byte first, the order in which Member reads them back; both must change together.
    for (int i = 0; i < width; ++i) bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
    return;
  }
  if (!args.empty()) Mistake("cannot assign to " + name + "(...)");
  // Message is turned into text first, so a script may assign a number to it; other properties get
  // the value as it is.
  zekrt::Value host_value = host_.ToHost(Is(name, "message") ? Convert(value, "string") : value);
  std::string error = rt_.SetProperty(o.get(), name, host_value);
  // SetProperty answers with an error text, and an empty one means success.
  if (!error.empty()) Mistake("cannot set " + rt_.ClassOf(o.get()) + "." + name + ": " + error);
}

// Makes an object by the kind of class: plugin classes through their constructor, a few host
// classes with arguments of their own, exceptions, and last whatever the host can make without
// arguments.
Value Interpreter::New(const std::string& class_name, const std::vector<Value>& args) {
  const zekrt::ClassView* view = rt_.FindClass(class_name);
  if (!view) Mistake("unknown class '" + class_name + "'");
  // The registered name, so the exact comparisons below don't depend on how the script spelled it.
  const std::string& cls = view->name;
  if (view->kind == zekrt::ClassKind::kPlugin) {
    std::vector<zekrt::Value> host_args;
    for (const Value& a : args) host_args.push_back(host_.ToHost(a));
    return Finish(rt_.New(cls, host_args), "Constructor");
  }
  if (cls == "Dictionary") {
    if (!args.empty()) Mistake("New Dictionary takes no arguments");
    return Value::Object(rt_.MakeDictionary());
  }
  if (cls == "Date") {
    // Starts as zeros, so a date given as year, month and day is at midnight.
    std::array<int32_t, 6> f{};
    if (args.empty()) {
      std::time_t now = std::time(nullptr);
      std::tm local{};
      localtime_r(&now, &local);
      // tm counts years from 1900 and months from 0: March 2024 arrives as 124 and 2.
      f = {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec};
    } else if (args.size() == 3 || args.size() == 6) {
      for (size_t i = 0; i < args.size(); ++i) f[i] = static_cast<int32_t>(Convert(args[i], "integer").i);
    } else {
      Mistake("New Date takes no arguments, or year, month, day [, hour, minute, second]");
    }
    return Value::Object(rt_.MakeDate(f[0], f[1], f[2], f[3], f[4], f[5]));
  }
  if (cls == "FolderItem") {
    if (args.size() != 1) Mistake("New FolderItem takes a path");
    std::string path = Text(Convert(args[0], "string"));
    std::error_code ec;
    auto absolute = std::filesystem::absolute(path, ec);
    // Resolves a relative path against the current directory and folds dots by text alone: in
    // /work, a/../b.txt becomes /work/b.txt. If absolute fails, the path is kept as written.
    return Value::Object(rt_.MakeFolderItem(ec ? path : absolute.lexically_normal().string()));
  }
  if (cls == "MemoryBlock") {
    if (args.size() != 1) Mistake("New MemoryBlock takes a size");
    int64_t size = host_.Int64Of(Convert(args[0], "int64"));
    // Checked before the block is allocated; 268435456 bytes is the largest size accepted, and 0
    // is allowed.
    if (size < 0 || size > (1 << 28)) Throw("OutOfBoundsException", "MemoryBlock size " + std::to_string(size));
    return Value::Object(rt_.MakeMemoryBlock(std::string(static_cast<size_t>(size), '\0')));
  }
  {
    // An exception class: New RuntimeException("message", number)
    bool is_exception = false;
    // Starts at the class itself, so RuntimeException counts as well as the classes derived from
    // it.
    for (const zekrt::ClassView* c = view; c; c = c->super_name.empty() ? nullptr : rt_.FindClass(c->super_name))
      is_exception = is_exception || c->name == "RuntimeException";
    if (is_exception) {
      if (args.size() > 2) Mistake("New " + cls + " takes a message and an error number");
      zekrt::ObjectRef e = host_.NewException(cls, args.empty() ? "" : Text(Convert(args[0], "string")));
      // Both arguments are optional: without the first the message is empty, and without the
      // second ErrorNumber isn't touched.
      if (args.size() == 2) rt_.SetProperty(e.get(), "ErrorNumber", zekrt::Value::Int32(static_cast<int32_t>(Convert(args[1], "integer").i)));
      return Value::Object(e);
    }
  }
  if (!args.empty()) Mistake("New " + cls + " takes no arguments");
  zekrt::ObjectRef made = rt_.NewInstance(cls);
  // NewInstance gives a null reference for a class it can't make, which must not reach the script
  // as an object.
  if (!made) Mistake("the host cannot make a " + cls);
  return Value::Object(made);
}

}  // namespace basic
