/*
 * Builds script values and answers questions about their type. Each factory sets the kind together
 * with the field that kind uses, so code reading a Value must check the kind first. Integers share
 * one signed 64-bit field, and their int_kind says how to read it, which Wrap, IsUnsigned and
 * IntegerAsDouble rely on.
 */
#include "value.h"

#include <utility>

#include "ZEK/Tagged.h"

namespace basic {

using zek::Tagged;

Value Value::Integer(int64_t v, IntKind k) {
  // Wrapping here keeps the stored number within its width: 300 as UInt8 becomes 44, and 200 as
  // Int8 becomes -56.
  Value out = Tagged(Kind::kInteger, &Value::i, Wrap(v, k));
  out.int_kind = k;
  return out;
}

Value Value::Double(double v) { return Tagged(Kind::kDouble, &Value::d, v); }
// Every float fits a double exactly, so Single shares the d field without loss.
Value Value::Single(float v) { return Tagged(Kind::kSingle, &Value::d, static_cast<double>(v)); }
Value Value::Boolean(bool v) { return Tagged(Kind::kBoolean, &Value::i, int64_t{v ? 1 : 0}); }

Value Value::String(std::string bytes, uint32_t encoding) {
  Value out = Tagged(Kind::kString, &Value::s, std::move(bytes));
  out.encoding = encoding;
  return out;
}

Value Value::Color(uint32_t rgb) { return Tagged(Kind::kColor, &Value::i, int64_t{rgb}); }

Value Value::Object(zekrt::ObjectRef o) {
  // A null reference becomes Nil, so KindName can ask the runtime for the class of a kObject made
  // here.
  if (!o) return Value();
  return Tagged(Kind::kObject, &Value::object, std::move(o));
}

// Copies of the Value share one ArrayData, so a change to its items shows through all of them.
Value Value::Array(std::shared_ptr<ArrayData> a) { return Tagged(Kind::kArray, &Value::array, std::move(a)); }
Value Value::Class(std::string name) { return Tagged(Kind::kClass, &Value::s, std::move(name)); }

// Depends on the enum's order, with all unsigned kinds after the signed ones.
bool IsUnsigned(IntKind k) { return k >= IntKind::kUInt8; }

int64_t Wrap(int64_t bits, IntKind k) {
  switch (k) {
    case IntKind::kInt8: return static_cast<int8_t>(bits);
    case IntKind::kInt16: return static_cast<int16_t>(bits);
    case IntKind::kInt32: return static_cast<int32_t>(bits);
    case IntKind::kUInt8: return static_cast<uint8_t>(bits);
    case IntKind::kUInt16: return static_cast<uint16_t>(bits);
    case IntKind::kUInt32: return static_cast<uint32_t>(bits);
    case IntKind::kInt64:
    case IntKind::kUInt64: return bits;
  }
  return bits;
}

double IntegerAsDouble(const Value& v) {
  // Stored bits of -1 mean 18446744073709551615 as UInt64. Narrower unsigned kinds are already
  // non-negative after Wrap.
  if (v.int_kind == IntKind::kUInt64) return static_cast<double>(static_cast<uint64_t>(v.i));
  return static_cast<double>(v.i);
}

std::string KindName(const Value& v, const zekrt::Runtime& rt) {
  switch (v.kind) {
    case Value::Kind::kNil: return "Nil";
    case Value::Kind::kInteger:
      switch (v.int_kind) {
        case IntKind::kInt8: return "Int8";
        case IntKind::kInt16: return "Int16";
        case IntKind::kInt32: return "Integer";
        case IntKind::kInt64: return "Int64";
        case IntKind::kUInt8: return "UInt8";
        case IntKind::kUInt16: return "UInt16";
        case IntKind::kUInt32: return "UInt32";
        case IntKind::kUInt64: return "UInt64";
      }
      return "Integer";
    case Value::Kind::kDouble: return "Double";
    case Value::Kind::kSingle: return "Single";
    case Value::Kind::kBoolean: return "Boolean";
    case Value::Kind::kString: return "String";
    case Value::Kind::kColor: return "Color";
    case Value::Kind::kObject: return rt.ClassOf(v.object.get());
    case Value::Kind::kArray: return "Array";
    case Value::Kind::kClass: return v.s;
    case Value::Kind::kStream: return "BinaryStream";
  }
  return "?";
}

}  // namespace basic
