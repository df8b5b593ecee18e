// The values a script handles. Scalars and strings live here; Dictionary,
// Date, FolderItem, MemoryBlock, exceptions and the plugin's objects are host
// objects (a counted reference each), so the host ledger sees every one.
#ifndef ZEK_BASIC_VALUE_H
#define ZEK_BASIC_VALUE_H

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "zekrt/Runtime.h"

namespace basic {

// Integer widths of the dialect; Integer is Int32 on this host.
enum class IntKind { kInt8, kInt16, kInt32, kInt64, kUInt8, kUInt16, kUInt32, kUInt64 };

struct ArrayData;

struct Value {
  enum class Kind { kNil, kInteger, kDouble, kSingle, kBoolean, kString, kColor, kObject, kArray, kClass, kStream };

  Kind kind = Kind::kNil;
  IntKind int_kind = IntKind::kInt32;
  int64_t i = 0;  // integers (unsigned 64-bit as its bits), colours, booleans
  double d = 0;   // Double and Single
  std::string s;  // string bytes, or the class name of kClass
  uint32_t encoding = kREALEncodingUTF8;
  zekrt::ObjectRef object;
  std::shared_ptr<ArrayData> array;
  std::shared_ptr<std::FILE> stream;  // kStream: an open BinaryStream
  // Came out of a Variant: converts to any type as the host's variant does.
  bool boxed = false;

  static Value Integer(int64_t v, IntKind k = IntKind::kInt32);
  static Value Double(double v);
  static Value Single(float v);
  static Value Boolean(bool v);
  static Value String(std::string bytes, uint32_t encoding = kREALEncodingUTF8);
  static Value Color(uint32_t rgb);
  static Value Object(zekrt::ObjectRef o);  // nil reference: Nil
  static Value Array(std::shared_ptr<ArrayData> a);
  static Value Class(std::string name);

  bool is_nil() const { return kind == Kind::kNil; }
  bool is_number() const { return kind == Kind::kInteger || kind == Kind::kDouble || kind == Kind::kSingle; }
};

struct ArrayData {
  std::string element_type;  // declared type name, lower-cased ("string", "variant")
  std::vector<Value> items;
};

// Names of value kinds for messages: "Integer", "Int64", "String", "Dictionary".
std::string KindName(const Value& v, const zekrt::Runtime& rt);

// The width an integer of `k` keeps.
int64_t Wrap(int64_t bits, IntKind k);
bool IsUnsigned(IntKind k);
// An integer read as a double, honouring unsigned 64-bit bits.
double IntegerAsDouble(const Value& v);

}  // namespace basic

#endif
