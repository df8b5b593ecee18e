// Conversions between the dialect's types, comparison and arithmetic.
// Integers wrap at their width; "\" and Mod truncate toward zero; a Double
// becomes an integer by truncation (as the host's variant conversions do);
// strings compare without regard to ASCII case.
#include <cmath>
#include <cstring>

#include "interpreter.h"

namespace basic {

namespace {

// Ties a script's spelling of an integer type to its kind. Spellings may share a kind: "integer"
// and "int32" are both kInt32, "byte" and "uint8" both kUInt8.
struct IntType {
  const char* name;
  IntKind kind;
};
constexpr IntType kIntTypes[] = {{"integer", IntKind::kInt32}, {"int32", IntKind::kInt32}, {"int64", IntKind::kInt64},
                                 {"int8", IntKind::kInt8},     {"int16", IntKind::kInt16}, {"uint8", IntKind::kUInt8},
                                 {"byte", IntKind::kUInt8},    {"uint16", IntKind::kUInt16}, {"uint32", IntKind::kUInt32},
                                 {"uint64", IntKind::kUInt64}};

// The match is exact, so callers must pass the lower-case name. The result points into the static
// table and stays valid; null means the name is no integer type, which lets DefaultOf and Convert
// fall through to their other types.
const IntType* IntTypeOf(const std::string& name) {
  for (const IntType& t : kIntTypes)
    if (name == t.name) return &t;
  return nullptr;
}

// Orders the kinds by width, with unsigned just above signed at the same width. Wider depends on
// this order.
int Rank(IntKind k) {
  switch (k) {
    case IntKind::kInt8: return 0;
    case IntKind::kUInt8: return 1;
    case IntKind::kInt16: return 2;
    case IntKind::kUInt16: return 3;
    case IntKind::kInt32: return 4;
    case IntKind::kUInt32: return 5;
    case IntKind::kInt64: return 6;
    case IntKind::kUInt64: return 7;
  }
  return 4;
}

// Gives the kind of an integer result: the higher rank of the two, but at least kInt32. Two bytes
// give kInt32, Int32 with UInt32 gives kUInt32, and UInt32 with Int64 gives kInt64.
IntKind Wider(IntKind a, IntKind b) {
  IntKind w = Rank(a) >= Rank(b) ? a : b;
  return Rank(w) < Rank(IntKind::kInt32) ? IntKind::kInt32 : w;
}

std::string Fold(const std::string& s) {
  std::string out = s;
  // tolower is undefined for negative arguments other than EOF, and bytes above 127 are negative
  // where char is signed, hence the cast to unsigned char.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The range tests come first because casting an out-of-range double to int64_t is undefined.
// INT64_MAX has no exact double, so the upper bound is 2^63 itself, tested with >=. NaN gives 0,
// 1e20 gives INT64_MAX and -2.9 gives -2.
int64_t Truncate(double d) {
  if (std::isnan(d)) return 0;
  if (d >= 9.2233720368547758e18) return INT64_MAX;
  if (d <= -9.2233720368547758e18) return INT64_MIN;
  return static_cast<int64_t>(d);
}

}  // namespace

Value Interpreter::DefaultOf(const TypeRef& type) const {
  if (type.array) {
    // Each call allocates its own ArrayData, so two array variables do not start out sharing one
    // store.
    auto data = std::make_shared<ArrayData>();
    data->element_type = type.name.empty() ? "variant" : type.name;
    return Value::Array(data);
  }
  if (const IntType* t = IntTypeOf(type.name)) return Value::Integer(0, t->kind);
  if (type.name == "double") return Value::Double(0);
  if (type.name == "single") return Value::Single(0);
  if (type.name == "boolean") return Value::Boolean(false);
  if (type.name == "string") return Value::String("");
  if (type.name == "color") return Value::Color(0);
  return {};
}

// Shorthand for a type that is not an array. The name fills both fields, so a built-in type must
// be given in lower case.
Value Interpreter::Convert(const Value& v, const std::string& type_name) const {
  TypeRef t;
  t.name = type_name;
  t.written = type_name;
  return Convert(v, t);
}

// The first type test that fits decides. Converting to "variant" marks a value as boxed, and that
// flag loosens later conversions: a boxed string may become an integer, a double or a Boolean,
// while an unboxed one raises TypeMismatchException. Numbers convert among themselves with or
// without the flag.
Value Interpreter::Convert(const Value& v, const TypeRef& type) const {
  auto mismatch = [&]() -> Value {
    Throw("TypeMismatchException", "expected " + (type.written.empty() ? type.name : type.written) + (type.array ? "()" : "") +
                                       ", got " + KindName(v, rt_));
  };
  // An empty name means no type was declared, so the value passes through unchanged, boxed flag
  // included.
  if (type.name.empty()) return v;
  if (type.name == "variant" && !type.array) {
    Value out = v;
    out.boxed = true;
    return out;
  }
  if (type.array) {
    if (v.kind == Value::Kind::kArray) return v;
    // Nil turns into a new empty array of the declared element type.
    if (v.is_nil()) return DefaultOf(type);
    return mismatch();
  }
  HostValues& host = const_cast<HostValues&>(host_);
  if (const IntType* t = IntTypeOf(type.name)) {
    switch (v.kind) {
      case Value::Kind::kInteger: return Value::Integer(v.i, t->kind);
      case Value::Kind::kDouble:
      case Value::Kind::kSingle: return Value::Integer(Truncate(v.d), t->kind);
      case Value::Kind::kColor: return Value::Integer(v.i, t->kind);
      default:
        if (v.boxed) return Value::Integer(host.Int64Of(v), t->kind);
        return mismatch();
    }
  }
  if (type.name == "double" || type.name == "single") {
    double d;
    // Integers keep their value in i and the other numbers in d, so the two must be read
    // differently.
    if (v.is_number()) d = v.kind == Value::Kind::kInteger ? IntegerAsDouble(v) : v.d;
    else if (v.boxed) d = host.DoubleOf(v);
    else return mismatch();
    return type.name == "double" ? Value::Double(d) : Value::Single(static_cast<float>(d));
  }
  if (type.name == "boolean") {
    if (v.kind == Value::Kind::kBoolean) return Value::Boolean(v.i != 0);
    if (v.boxed) {
      // Only the word "true", in any case, counts as true; "1" and "yes" both give false.
      if (v.kind == Value::Kind::kString) return Value::Boolean(Fold(host.Utf8(v)) == "true");
      if (v.is_nil()) return Value::Boolean(false);
      if (v.is_number()) return Value::Boolean(host.DoubleOf(v) != 0);
    }
    return mismatch();
  }
  if (type.name == "string") {
    // Copying the whole value keeps the string's encoding; only the boxed flag is cleared.
    if (v.kind == Value::Kind::kString) {
      Value out = v;
      out.boxed = false;
      return out;
    }
    if (v.is_nil()) return Value::String("");  // a nil host string is empty
    if (v.boxed && v.kind != Value::Kind::kObject && v.kind != Value::Kind::kArray) return Value::String(Text(v));
    return mismatch();
  }
  if (type.name == "color") {
    if (v.kind == Value::Kind::kColor) return Value::Color(static_cast<uint32_t>(v.i));
    // Keeps the low 24 bits, so &h12345678 becomes the color &h345678. An unboxed integer is
    // refused below.
    if (v.boxed && v.kind == Value::Kind::kInteger) return Value::Color(static_cast<uint32_t>(v.i) & 0xFFFFFFu);
    return mismatch();
  }
  if (type.name == "binarystream") {
    if (v.is_nil() || v.kind == Value::Kind::kStream) return v;
    return mismatch();
  }
  // Objects: Nil, or an instance of the class or a subclass.
  if (v.is_nil()) return {};
  // "object" accepts any instance. Other class checks use the name as written, not the lower-case
  // one.
  if (v.kind == Value::Kind::kObject && (type.name == "object" || rt_.IsA(v.object.get(), type.written))) {
    Value out = v;
    out.boxed = false;
    return out;
  }
  // Tells a type name that does not exist apart from a value of the wrong class.
  if (!IsClass(type.written) && type.name != "object") Mistake("unknown type '" + type.written + "'");
  return mismatch();
}

// A Boolean is read directly and anything else follows Convert's rules, so a boxed number is true
// when nonzero while an unboxed number raises an exception.
bool Interpreter::Truth(const Value& v) const {
  if (v.kind == Value::Kind::kBoolean) return v.i != 0;
  return Convert(v, "boolean").i != 0;
}

std::string Interpreter::Text(const Value& v) const {
  if (v.kind == Value::Kind::kObject || v.kind == Value::Kind::kArray || v.kind == Value::Kind::kClass ||
      v.kind == Value::Kind::kStream)
    Throw("TypeMismatchException", "expected a String, got " + KindName(v, rt_));
  return const_cast<HostValues&>(host_).TextOf(v);
}

bool Interpreter::Equal(const Value& a, const Value& b) const {
  return Compare(a, b) == 0;
}

// Returns -1, 0 or 1 and backs Equal and all six comparison operators, so "=" between unrelated
// unboxed kinds throws rather than giving false. Integer pairs are handled before the general
// number case to stay exact: 9007199254740993 and 9007199254740992 differ here but are the same
// double.
int Interpreter::Compare(const Value& a, const Value& b) const {
  HostValues& host = const_cast<HostValues&>(host_);
  auto sign = [](auto x, auto y) { return x < y ? -1 : (y < x ? 1 : 0); };
  if (a.kind == Value::Kind::kInteger && b.kind == Value::Kind::kInteger) {
    bool au = a.int_kind == IntKind::kUInt64, bu = b.int_kind == IntKind::kUInt64;
    if (au || bu) {
      // A negative signed value lies below every UInt64. Without these two tests the cast would
      // turn -1 into 18446744073709551615 and rank it above 5.
      if (!au && a.i < 0) return -1;
      if (!bu && b.i < 0) return 1;
      return sign(static_cast<uint64_t>(a.i), static_cast<uint64_t>(b.i));
    }
    return sign(a.i, b.i);
  }
  if (a.is_number() && b.is_number()) {
    double x = a.kind == Value::Kind::kInteger ? IntegerAsDouble(a) : a.d;
    double y = b.kind == Value::Kind::kInteger ? IntegerAsDouble(b) : b.d;
    return sign(x, y);
  }
  // Both sides go through UTF-8 first, so strings in different encodings can be compared.
  if (a.kind == Value::Kind::kString && b.kind == Value::Kind::kString)
    return sign(Fold(host.Utf8(a)), Fold(host.Utf8(b)));
  if (a.kind == Value::Kind::kBoolean && b.kind == Value::Kind::kBoolean) return sign(a.i, b.i);
  if (a.kind == Value::Kind::kColor && b.kind == Value::Kind::kColor) return sign(a.i, b.i);
  bool a_ref = a.is_nil() || a.kind == Value::Kind::kObject;
  bool b_ref = b.is_nil() || b.kind == Value::Kind::kObject;
  // References are equal only when they are the same object, or both nil. The address order just
  // makes the result nonzero and consistent.
  if (a_ref && b_ref) {
    if (a.object.get() == b.object.get()) return 0;
    return a.object.get() < b.object.get() ? -1 : 1;
  }
  // A variant meets another kind: the string side is read as a number, or
  // the number as text, as the host's variants convert.
  if (a.boxed || b.boxed) {
    // Nil sorts below any other value. A number on either side then forces a numeric comparison:
    // "10" against 9 is greater, although as text it would be less.
    if (a.is_nil() || b.is_nil()) return a.is_nil() ? -1 : 1;
    if (a.is_number() || b.is_number()) return sign(host.DoubleOf(a), host.DoubleOf(b));
    return sign(Fold(Text(a)), Fold(Text(b)));
  }
  Throw("TypeMismatchException", "cannot compare " + KindName(a, rt_) + " with " + KindName(b, rt_));
}

// Expects word operators in lower case. Both operands are already evaluated, so "and" and "or"
// cannot skip the right side here. The order of the tests matters: "+" with a string is settled
// before the numeric part, which would otherwise read the string as a number.
Value Interpreter::Binary(const std::string& op, const Value& a, const Value& b) const {
  HostValues& host = const_cast<HostValues&>(host_);
  if (op == "=") return Value::Boolean(Compare(a, b) == 0);
  if (op == "<>") return Value::Boolean(Compare(a, b) != 0);
  if (op == "<") return Value::Boolean(Compare(a, b) < 0);
  if (op == ">") return Value::Boolean(Compare(a, b) > 0);
  if (op == "<=") return Value::Boolean(Compare(a, b) <= 0);
  if (op == ">=") return Value::Boolean(Compare(a, b) >= 0);
  if (op == "&") return Value::String(Text(a) + Text(b));
  auto mismatch = [&]() -> Value {
    Throw("TypeMismatchException", "cannot apply '" + op + "' to " + KindName(a, rt_) + " and " + KindName(b, rt_));
  };
  if (op == "+" && (a.kind == Value::Kind::kString || b.kind == Value::Kind::kString)) {
    if (a.kind == Value::Kind::kString && b.kind == Value::Kind::kString) {
      // With equal encodings the bytes can be joined as they are and the encoding kept; otherwise
      // both sides are converted to UTF-8.
      if (a.encoding == b.encoding) return Value::String(a.s + b.s, a.encoding);
      return Value::String(host.Utf8(a) + host.Utf8(b));
    }
    // With a boxed side, "+" joins text: "1" + 2 gives "12".
    if (a.boxed || b.boxed) return Value::String(Text(a) + Text(b));
    return mismatch();
  }
  if (op == "and" || op == "or" || op == "xor") {
    if (a.kind == Value::Kind::kBoolean && b.kind == Value::Kind::kBoolean) {
      bool x = a.i != 0, y = b.i != 0;
      return Value::Boolean(op == "and" ? (x && y) : op == "or" ? (x || y) : (x != y));
    }
    // Integers combine bit by bit: 6 and 3 gives 2, 6 or 3 gives 7, 6 xor 3 gives 5.
    if (a.kind == Value::Kind::kInteger && b.kind == Value::Kind::kInteger) {
      IntKind k = Wider(a.int_kind, b.int_kind);
      return Value::Integer(op == "and" ? (a.i & b.i) : op == "or" ? (a.i | b.i) : (a.i ^ b.i), k);
    }
    // Recurses once at most, since both operands are Booleans in the inner call.
    if (a.boxed || b.boxed) return Binary(op, Convert(a, "boolean"), Convert(b, "boolean"));
    return mismatch();
  }
  Value x = a, y = b;
  // A boxed string or Boolean is read as a Double, so "7" * 2 gives the Double 14. Nil is left
  // alone and ends in the mismatch below.
  if (!x.is_number() && x.boxed && !x.is_nil()) x = Value::Double(host.DoubleOf(x));
  if (!y.is_number() && y.boxed && !y.is_nil()) y = Value::Double(host.DoubleOf(y));
  if (!x.is_number() || !y.is_number()) return mismatch();
  bool both_int = x.kind == Value::Kind::kInteger && y.kind == Value::Kind::kInteger;
  auto as_double = [](const Value& v) { return v.kind == Value::Kind::kInteger ? IntegerAsDouble(v) : v.d; };
  if (op == "\\" || op == "mod") {
    IntKind k = both_int ? Wider(x.int_kind, y.int_kind) : IntKind::kInt64;
    int64_t p = x.kind == Value::Kind::kInteger ? x.i : Truncate(x.d);
    int64_t q = y.kind == Value::Kind::kInteger ? y.i : Truncate(y.d);
    if (q == 0) Throw("RuntimeException", "division by zero");
    if (k == IntKind::kUInt64) {
      uint64_t up = static_cast<uint64_t>(p), uq = static_cast<uint64_t>(q);
      return Value::Integer(static_cast<int64_t>(op == "\\" ? up / uq : up % uq), k);
    }
    // INT64_MIN / -1 overflows, which is undefined in C++. The quotient wraps back to INT64_MIN
    // and the remainder is 0.
    if (p == INT64_MIN && q == -1) return Value::Integer(op == "\\" ? p : 0, k);
    return Value::Integer(op == "\\" ? p / q : p % q, k);
  }
  // Gives a Double even for two integers: 7 / 2 is 3.5.
  if (op == "/") return Value::Double(as_double(x) / as_double(y));
  if (op == "^") return Value::Double(std::pow(as_double(x), as_double(y)));
  if (both_int) {
    IntKind k = Wider(x.int_kind, y.int_kind);
    // Unsigned arithmetic wraps modulo 2^64, whereas signed overflow would be undefined. The low
    // bits are the same either way.
    uint64_t p = static_cast<uint64_t>(x.i), q = static_cast<uint64_t>(y.i);
    if (op == "+") return Value::Integer(static_cast<int64_t>(p + q), k);
    if (op == "-") return Value::Integer(static_cast<int64_t>(p - q), k);
    if (op == "*") return Value::Integer(static_cast<int64_t>(p * q), k);
    return mismatch();
  }
  double p = as_double(x), q = as_double(y);
  double r;
  if (op == "+") r = p + q;
  else if (op == "-") r = p - q;
  else if (op == "*") r = p * q;
  else return mismatch();
  // Single survives only when no operand is a Double: Single + Integer is Single, Single + Double
  // is Double. The sum itself is computed in double and rounded once.
  bool single = (x.kind == Value::Kind::kSingle || y.kind == Value::Kind::kSingle) && x.kind != Value::Kind::kDouble &&
                y.kind != Value::Kind::kDouble;
  return single ? Value::Single(static_cast<float>(r)) : Value::Double(r);
}

}  // namespace basic
