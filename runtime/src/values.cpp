// Values: the public Value type, variant boxes and their conversions, and
// the Dictionary's key comparison.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "encodings.h"
#include "internal.h"
#include "variant_convert.h"

namespace zekrt {

// Carries values between the C++ Value, the variant box that travels as an object handle, and
// plain text or numbers. A box's type code decides which of its fields i, f, d or s holds the
// payload, and the readers here switch on it first. BoxValue and UnboxHandle cross between Value
// and handle, reaching those fields through Box. BoxText, BoxDouble and BoxInt64 read a box as
// text or number, the numeric two parsing the text of strings, and VariantsEqual uses BoxDouble to
// compare keys of mixed number types.
std::optional<double> NumericValue(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::kInt32: return v.int32();
    case Value::Kind::kInt64: return static_cast<double>(v.int64());
    case Value::Kind::kSingle: return v.single();
    case Value::Kind::kDouble: return v.dbl();
    case Value::Kind::kBoolean: return v.boolean() ? 1 : 0;
    default: return std::nullopt;
  }
}

// A null reference leaves payload_ in its default state instead of storing an empty StringRef; the
// ObjectRef constructor below keeps the same rule.
Value::Value(StringRef s) {
  if (s) payload_ = std::move(s);
}
Value::Value(ObjectRef o) {
  if (o) payload_ = std::move(o);
}

std::string Value::Describe() const {
  char buf[64];
  switch (kind()) {
    case Kind::kNil: return "nil";
    case Kind::kInt32: return "int32 " + std::to_string(int32());
    case Kind::kInt64: return "int64 " + std::to_string(int64());
    case Kind::kSingle: std::snprintf(buf, sizeof buf, "single %g", static_cast<double>(single())); return buf;
    // Seventeen significant digits tell any two different finite doubles apart, so 0.1 shows as
    // 0.10000000000000001.
    case Kind::kDouble: std::snprintf(buf, sizeof buf, "double %.17g", dbl()); return buf;
    case Kind::kBoolean: return boolean() ? "boolean true" : "boolean false";
    case Kind::kString:
      std::snprintf(buf, sizeof buf, " (0x%X)", string().encoding());
      return "string \"" + string().bytes() + "\"" + buf;
    case Kind::kObject: {
      auto* rt = CurrentImpl();
      // With no current runtime, or no record for the handle, the text is "object (dead)".
      ObjectRecord* r = rt ? rt->Record(object().get()) : nullptr;
      return "object " + (r ? r->cls->name : std::string("(dead)"));
    }
  }
  return "?";
}

// ---- Boxes ------------------------------------------------------------------

REALobject Runtime::Impl::NewVariant(int32_t type) {
  REALobject v = Allocate(FindClass("Variant"));
  if (v) Box(v)->type = type;
  return v;
}

// The builtin tag is checked before the cast because it tells which type `state` points to.
// Callers use the null result as their test for "not a box".
VariantState* Runtime::Impl::Box(REALobject object) const {
  ObjectRecord* r = Record(object);
  if (!r || r->cls->builtin != Builtin::kVariant) return nullptr;
  return static_cast<VariantState*>(r->state.get());
}

REALobject Runtime::Impl::BoxValue(const Value& value) {
  REALobject v = nullptr;
  switch (value.kind()) {
    case Value::Kind::kNil: return nullptr;
    // An object travels as itself, without a box. The lock is taken for the returned handle, which
    // may outlive `value`.
    case Value::Kind::kObject: Lock(value.object().get()); return value.object().get();
    case Value::Kind::kInt32: v = NewVariant(kREALTypeInt32); Box(v)->i = value.int32(); break;
    case Value::Kind::kInt64: v = NewVariant(kREALTypeInt64); Box(v)->i = value.int64(); break;
    case Value::Kind::kSingle: v = NewVariant(kREALTypeSingle); Box(v)->f = value.single(); break;
    case Value::Kind::kDouble: v = NewVariant(kREALTypeDouble); Box(v)->d = value.dbl(); break;
    case Value::Kind::kBoolean: v = NewVariant(kREALTypeBoolean); Box(v)->i = value.boolean() ? 1 : 0; break;
    case Value::Kind::kString:
      v = NewVariant(kREALTypeString);
      // The box stores the bare string handle, so it needs a lock of its own.
      LockString(value.string().get());
      Box(v)->s = value.string().get();
      break;
  }
  return v;
}

Value Runtime::Impl::UnboxHandle(REALobject object) const {
  if (!object) return Value();
  VariantState* b = Box(object);
  if (!b) return Value(ObjectRef::Retain(object));
  switch (b->type) {
    case kREALTypeNil: return Value();
    case kREALTypeInt32: return Value::Int32(static_cast<int32_t>(b->i));
    case kREALTypeInt64: return Value::Int64(b->i);
    case kREALTypeSingle: return Value::Single(b->f);
    case kREALTypeDouble: return Value::Double(b->d);
    // Currency is an integer count of ten-thousandths: 12345 reads as 1.2345.
    case kREALTypeCurrency: return Value::Double(static_cast<double>(b->i) / 10000.0);
    case kREALTypeBoolean: return Value::Boolean(b->i != 0);
    // A color comes back as a plain Int32, so boxing the result again gives kREALTypeInt32 and not
    // kREALTypeColor.
    case kREALTypeColor: return Value::Int32(static_cast<int32_t>(b->i));
    default: return Value(StringRef::Retain(b->s));
  }
}

// A box reports the type of its content, so the box test comes before the general object answer.
// An array adds its element code to the flag: an array of strings gives 4096 + 3 = 4099. A handle
// without a record counts as nil.
int32_t Runtime::Impl::VarTypeOf(REALobject object) const {
  ObjectRecord* r = Record(object);
  if (!r) return kREALTypeNil;
  if (auto* b = Box(object)) return b->type;
  if (auto* a = StateOf<ArrayState>(object, Builtin::kArray)) return kREALTypeArrayFlag + a->element_type;
  if (StateOf<DateState>(object, Builtin::kDate)) return kREALTypeDate;
  return kREALTypeObject;
}

// ---- Conversions of a box, as the Variant properties give them -------------

static std::string TextOfNumber(double d) {
  char buf[40];
  auto res = std::to_chars(buf, buf + sizeof buf, d);
  // to_chars writes no terminating zero, so the end has to come from res.ptr.
  return std::string(buf, res.ptr);
}

std::string BoxText(const VariantState& b) {
  char buf[40];
  switch (b.type) {
    case kREALTypeNil: return "";
    case kREALTypeInt32:
    case kREALTypeInt64: return std::to_string(b.i);
    case kREALTypeSingle: {
      // Formatted as a float on purpose: 0.1 gives "0.1", while widening it to double first would
      // give "0.10000000149011612".
      auto res = std::to_chars(buf, buf + sizeof buf, b.f);
      return std::string(buf, res.ptr);
    }
    case kREALTypeDouble: return TextOfNumber(b.d);
    case kREALTypeCurrency: return TextOfNumber(static_cast<double>(b.i) / 10000.0);
    case kREALTypeBoolean: return b.i ? "True" : "False";
    case kREALTypeColor: std::snprintf(buf, sizeof buf, "&h%08X", static_cast<uint32_t>(b.i)); return buf;
    default: {
      if (!b.s) return "";
      auto* rep = reinterpret_cast<const StringRep*>(b.s);
      return std::string(rep->view());
    }
  }
}

double BoxDouble(const VariantState& b) {
  switch (b.type) {
    case kREALTypeInt32:
    case kREALTypeInt64:
    case kREALTypeBoolean:
    case kREALTypeColor: return static_cast<double>(b.i);
    case kREALTypeSingle: return b.f;
    case kREALTypeDouble: return b.d;
    case kREALTypeCurrency: return static_cast<double>(b.i) / 10000.0;
    case kREALTypeNil: return 0;
    default: return std::strtod(BoxText(b).c_str(), nullptr);  // "12.5" reads as 12.5
  }
}

int64_t BoxInt64(const VariantState& b) {
  switch (b.type) {
    case kREALTypeInt32:
    case kREALTypeInt64:
    case kREALTypeBoolean:
    case kREALTypeColor: return b.i;
    case kREALTypeNil: return 0;
    case kREALTypeSingle:
    case kREALTypeDouble:
    case kREALTypeCurrency: {
      double d = BoxDouble(b);
      if (std::isnan(d)) return 0;
      // The bound is 2^63, one more than INT64_MAX. Casting a double outside the int64 range is
      // undefined, so such values, infinities included, are clamped first; NaN fails both
      // comparisons and is caught above.
      if (d >= 9.2233720368547758e18) return INT64_MAX;
      if (d <= -9.2233720368547758e18) return INT64_MIN;
      return static_cast<int64_t>(d);
    }
    // Parsing stops at the first character that is not part of an integer, so "12.5" gives 12.
    default: return std::strtoll(BoxText(b).c_str(), nullptr, 10);
  }
}

// ---- Dictionary keys: by value for scalars and strings, by identity else ---

bool Runtime::Impl::VariantsEqual(REALobject a, REALobject b) const {
  if (a == b) return true;
  VariantState* x = Box(a);
  VariantState* y = Box(b);
  if (!x || !y) return false;  // objects, or an object and a box
  auto is_text = [](int32_t t) {
    return t != kREALTypeNil && t != kREALTypeInt32 && t != kREALTypeInt64 && t != kREALTypeSingle &&
           t != kREALTypeDouble && t != kREALTypeCurrency && t != kREALTypeBoolean && t != kREALTypeColor;
  };
  // Nil equals only nil; without this line a nil box would reach BoxDouble below and equal the
  // number 0.
  if (x->type == kREALTypeNil || y->type == kREALTypeNil) return x->type == y->type;
  if (is_text(x->type) || is_text(y->type)) {
    if (!is_text(x->type) || !is_text(y->type)) return false;
    auto* sx = reinterpret_cast<const StringRep*>(x->s);
    auto* sy = reinterpret_cast<const StringRep*>(y->s);
    if (!sx || !sy) return sx == sy;
    if (sx->encoding() == sy->encoding()) return sx->view() == sy->view();
    // Texts in different encodings are compared as UTF-8, and a failed conversion makes them
    // unequal. With equal encodings the bytes decide, so case matters.
    auto ux = ConvertBytes(sx->view(), sx->encoding(), kREALEncodingUTF8);
    auto uy = ConvertBytes(sy->view(), sy->encoding(), kREALEncodingUTF8);
    return ux && uy && *ux == *uy;
  }
  // True and the integer 1 both hold i = 1 but are different keys.
  if ((x->type == kREALTypeBoolean) != (y->type == kREALTypeBoolean)) return false;
  bool x_int = x->type == kREALTypeInt32 || x->type == kREALTypeInt64 || x->type == kREALTypeBoolean ||
               x->type == kREALTypeColor;
  bool y_int = y->type == kREALTypeInt32 || y->type == kREALTypeInt64 || y->type == kREALTypeBoolean ||
               y->type == kREALTypeColor;
  // Two integers are compared exactly, since doubles would merge neighbours above 2^53. Mixed
  // types go through BoxDouble, so Int32 5 equals Double 5.0.
  if (x_int && y_int) return x->i == y->i;
  return BoxDouble(*x) == BoxDouble(*y);
}

}  // namespace zekrt
