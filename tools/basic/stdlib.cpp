/*
 * Implements the functions a script calls by name and the table that finds them. FindBuiltin looks
 * a name up in kBuiltins and returns the entry, whose function takes the interpreter and the
 * argument values and returns a new Value. Small helpers turn arguments into C++ strings and
 * numbers through the interpreter's conversions. Most text functions work on UTF-8 bytes but count
 * positions in characters through CharStarts and Chars, while LenB and MidB count raw bytes. Bad
 * positions and non-array arguments are reported through the interpreter's Throw as exceptions of
 * the script.
 */
#include "stdlib.h"

#include <chrono>
#include <cmath>

#include "interpreter.h"

namespace basic {

namespace {

// Strings count characters as UTF-8 code points.
std::vector<size_t> CharStarts(const std::string& s) {
  std::vector<size_t> starts;
  // Continuation bytes have the form 10xxxxxx, and any other byte begins a character. The bytes 61
  // C3 A9 ("aé") give starts 0 and 1.
  for (size_t i = 0; i < s.size(); ++i)
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) starts.push_back(i);
  return starts;
}

// Cuts by characters and never splits one: for "héy" the starts are 0, 1, 3, so from 1 with count
// 1 takes bytes 1 to 3, the whole "é". A start past the end or a count of zero or less gives an
// empty string.
std::string Chars(const std::string& s, int64_t from, int64_t count) {  // from 0
  std::vector<size_t> starts = CharStarts(s);
  int64_t n = static_cast<int64_t>(starts.size());
  if (from < 0) from = 0;
  if (from >= n || count <= 0) return "";
  int64_t to = std::min(n, from + count);
  size_t b = starts[static_cast<size_t>(from)];
  // The last character has no following start, so the string's size ends it.
  size_t e = to >= n ? s.size() : starts[static_cast<size_t>(to)];
  return s.substr(b, e - b);
}

std::string Str(Interpreter& in, const Value& v) { return in.Text(v); }

std::string Utf8Arg(Interpreter& in, const Value& v) { return in.host().Utf8(in.Convert(v, "string")); }
int64_t IntArg(Interpreter& in, const Value& v) { return in.host().Int64Of(in.Convert(v, "int64")); }
double NumArg(Interpreter& in, const Value& v) { return in.Convert(v, "double").d; }

std::string Fold(std::string s) {
  // The cast matters: tolower is undefined for negative values, which bytes above 127 become where
  // char is signed. Working byte by byte also keeps the length the same.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

int64_t Length(const std::string& s) { return static_cast<int64_t>(CharStarts(s).size()); }

Value FnStr(Interpreter& in, std::vector<Value>& a) { return Value::String(Str(in, a[0])); }
Value FnVal(Interpreter& in, std::vector<Value>& a) {
  Value s = in.Convert(a[0], "string");
  // Marking the string as boxed makes DoubleOf read it by the host's variant rules.
  s.boxed = true;
  return Value::Double(in.host().DoubleOf(s));
}
Value FnLen(Interpreter& in, std::vector<Value>& a) { return Value::Integer(Length(Utf8Arg(in, a[0]))); }
Value FnLenB(Interpreter& in, std::vector<Value>& a) { return Value::Integer(static_cast<int64_t>(in.Convert(a[0], "string").s.size())); }
Value FnMid(Interpreter& in, std::vector<Value>& a) {
  std::string s = Utf8Arg(in, a[0]);
  int64_t start = IntArg(in, a[1]);
  if (start < 1) in.Throw("OutOfBoundsException", "Mid starts at 1, not " + std::to_string(start));
  // Without a count, the rest of the string is wanted. Half the maximum is beyond any real length
  // yet leaves room for Chars to add the start without overflow.
  int64_t count = a.size() > 2 ? IntArg(in, a[2]) : INT64_MAX / 2;
  return Value::String(Chars(s, start - 1, count));
}
Value FnMidB(Interpreter& in, std::vector<Value>& a) {
  Value s = in.Convert(a[0], "string");
  int64_t start = IntArg(in, a[1]);
  if (start < 1) in.Throw("OutOfBoundsException", "MidB starts at 1, not " + std::to_string(start));
  // The whole size serves as the default count because substr stops at the end of the string.
  int64_t count = a.size() > 2 ? IntArg(in, a[2]) : static_cast<int64_t>(s.s.size());
  size_t from = static_cast<size_t>(start - 1);
  // The test on from comes first because substr throws when the start is beyond the size. The
  // result keeps the source's encoding, since its bytes were not converted.
  return Value::String(from >= s.s.size() || count <= 0 ? "" : s.s.substr(from, static_cast<size_t>(count)), s.encoding);
}
Value FnLeft(Interpreter& in, std::vector<Value>& a) { return Value::String(Chars(Utf8Arg(in, a[0]), 0, IntArg(in, a[1]))); }
Value FnRight(Interpreter& in, std::vector<Value>& a) {
  std::string s = Utf8Arg(in, a[0]);
  int64_t n = IntArg(in, a[1]);
  int64_t len = Length(s);
  // Asking for more characters than there are clamps the start to 0 and returns the whole string.
  // A negative n puts the start past the end, which gives an empty string.
  return Value::String(Chars(s, std::max<int64_t>(0, len - n), n));
}
// InStr([start,] s, find): 1-based, 0 when absent; case does not matter.
Value FnInStr(Interpreter& in, std::vector<Value>& a) {
  int64_t start = 1;
  size_t at = 0;
  // The optional start comes first, not last, so with three arguments the two strings move up by
  // one.
  if (a.size() == 3) {
    start = IntArg(in, a[0]);
    at = 1;
  }
  std::string s = Fold(Utf8Arg(in, a[at])), find = Fold(Utf8Arg(in, a[at + 1]));
  if (start < 1) in.Throw("OutOfBoundsException", "InStr starts at 1, not " + std::to_string(start));
  std::vector<size_t> starts = CharStarts(s);
  if (static_cast<size_t>(start - 1) > starts.size()) return Value::Integer(0);
  // A start just past the last character is allowed and has no entry in starts; it maps to the end
  // of the string, where nothing is found.
  size_t from = static_cast<size_t>(start - 1) == starts.size() ? s.size() : starts[static_cast<size_t>(start - 1)];
  if (find.empty()) return Value::Integer(0);
  size_t hit = s.find(find, from);
  if (hit == std::string::npos) return Value::Integer(0);
  // The hit is a byte offset, so the characters before it are counted. Finding "l" in "héllo" hits
  // byte 3; the prefix "hé" has 2 characters, so the answer is 3.
  return Value::Integer(Length(s.substr(0, hit)) + 1);
}
Value FnUpper(Interpreter& in, std::vector<Value>& a) {
  std::string s = Utf8Arg(in, a[0]);
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return Value::String(s);
}
Value FnLower(Interpreter& in, std::vector<Value>& a) { return Value::String(Fold(Utf8Arg(in, a[0]))); }
Value FnTrim(Interpreter& in, std::vector<Value>& a) {
  std::string s = Utf8Arg(in, a[0]);
  size_t b = s.find_first_not_of(" \t\r\n");
  // A string of nothing but blanks has no first character to keep, and the subtraction below needs
  // both ends to exist.
  if (b == std::string::npos) return Value::String("");
  size_t e = s.find_last_not_of(" \t\r\n");
  return Value::String(s.substr(b, e - b + 1));
}
Value FnSplit(Interpreter& in, std::vector<Value>& a) {
  std::string s = Utf8Arg(in, a[0]);
  std::string delim = a.size() > 1 ? Utf8Arg(in, a[1]) : " ";
  auto data = std::make_shared<ArrayData>();
  data->element_type = "string";
  // An empty string gives an array with no items, not one empty item.
  if (s.empty()) return Value::Array(data);
  // An empty delimiter splits into single characters. It needs its own path because find would
  // match it at every position and the loop below would never advance.
  if (delim.empty()) {
    std::vector<size_t> starts = CharStarts(s);
    for (size_t i = 0; i < starts.size(); ++i) data->items.push_back(Value::String(Chars(s, static_cast<int64_t>(i), 1)));
    return Value::Array(data);
  }
  size_t from = 0;
  for (;;) {
    size_t hit = s.find(delim, from);
    // Empty pieces are kept: "a,,b" gives "a", "" and "b", and a trailing delimiter adds a final
    // empty item.
    data->items.push_back(Value::String(s.substr(from, hit == std::string::npos ? std::string::npos : hit - from)));
    if (hit == std::string::npos) break;
    from = hit + delim.size();
  }
  return Value::Array(data);
}
Value FnJoin(Interpreter& in, std::vector<Value>& a) {
  if (a[0].kind != Value::Kind::kArray) in.Throw("TypeMismatchException", "Join needs an array, got " + KindName(a[0], in.rt()));
  std::string delim = a.size() > 1 ? Utf8Arg(in, a[1]) : " ";
  std::string out;
  bool first = true;
  for (const Value& v : a[0].array->items) {
    if (!first) out += delim;
    out += in.Text(v);
    // A flag, rather than a test for empty output, keeps the delimiter after an empty first item:
    // "" and "a" joined by "," give ",a".
    first = false;
  }
  return Value::String(out);
}
Value FnFormat(Interpreter& in, std::vector<Value>& a) { return Value::String(FormatNumber(NumArg(in, a[0]), Utf8Arg(in, a[1]))); }
Value FnUBound(Interpreter& in, std::vector<Value>& a) {
  if (a[0].kind != Value::Kind::kArray) in.Throw("TypeMismatchException", "UBound needs an array, got " + KindName(a[0], in.rt()));
  // The last valid index, so an empty array gives -1.
  return Value::Integer(static_cast<int64_t>(a[0].array->items.size()) - 1);
}
Value FnArgs(Interpreter& in, std::vector<Value>& a) {
  // The array is built anew on each call, so a script that changes it does not affect later calls.
  auto data = std::make_shared<ArrayData>();
  data->element_type = "string";
  for (const std::string& s : in.args()) data->items.push_back(Value::String(s));
  Value all = Value::Array(data);
  if (a.empty()) return all;
  int64_t i = IntArg(in, a[0]);
  if (i < 0 || static_cast<size_t>(i) >= data->items.size())
    in.Throw("OutOfBoundsException", "index " + std::to_string(i) + " is outside 0 to " + std::to_string(static_cast<int64_t>(data->items.size()) - 1));
  return data->items[static_cast<size_t>(i)];
}
Value FnMicroseconds(Interpreter&, std::vector<Value>&) {
  // The clock starts at the first call, which therefore returns about 0; only differences between
  // calls carry meaning.
  static const auto start = std::chrono::steady_clock::now();
  auto us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
  return Value::Double(static_cast<double>(us));
}
// How many times the host got control back from the plugin (REALYieldToRB),
// e.g. while FinalizeMT waited for its worker.
Value FnHostYieldCount(Interpreter& in, std::vector<Value>&) {
  return Value::Integer(static_cast<int64_t>(in.rt().ServiceCalls("REALYieldToRB")), IntKind::kInt64);
}
Value FnChr(Interpreter& in, std::vector<Value>& a) {
  int64_t c = IntArg(in, a[0]);
  if (c < 0 || c > 0x10FFFF) in.Throw("OutOfBoundsException", "Chr of " + std::to_string(c));
  std::string out;
  // The size of the code point decides between one and four bytes, each continuation byte carrying
  // six bits. For 233, the lead is C0 | 3 = C3 and the second 80 | 29 = A9.
  auto u = static_cast<uint32_t>(c);
  if (u < 0x80) out += static_cast<char>(u);
  else if (u < 0x800) out += {static_cast<char>(0xC0 | (u >> 6)), static_cast<char>(0x80 | (u & 0x3F))};
  else if (u < 0x10000) out += {static_cast<char>(0xE0 | (u >> 12)), static_cast<char>(0x80 | ((u >> 6) & 0x3F)), static_cast<char>(0x80 | (u & 0x3F))};
  else out += {static_cast<char>(0xF0 | (u >> 18)), static_cast<char>(0x80 | ((u >> 12) & 0x3F)), static_cast<char>(0x80 | ((u >> 6) & 0x3F)), static_cast<char>(0x80 | (u & 0x3F))};
  return Value::String(out);
}
Value FnAsc(Interpreter& in, std::vector<Value>& a) {
  std::string s = Utf8Arg(in, a[0]);
  if (s.empty()) return Value::Integer(0);
  auto b = static_cast<unsigned char>(s[0]);
  uint32_t u = b;
  int more = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
  // The shift leaves just the payload bits of the lead byte. For C3 A9, more is 1, the mask is 1F
  // and u starts as 3; the loop then makes 3 * 64 + 41 = 233.
  if (more) u = b & (0x3F >> more);
  // The size check stops at the end of a string whose last character is cut short.
  for (int i = 1; i <= more && static_cast<size_t>(i) < s.size(); ++i) u = (u << 6) | (static_cast<unsigned char>(s[static_cast<size_t>(i)]) & 0x3F);
  return Value::Integer(u);
}
Value FnAbs(Interpreter& in, std::vector<Value>& a) {
  // Integers keep their width. Unsigned ones are returned as they are, because a large UInt64 is
  // stored as negative bits and must not be negated.
  if (a[0].kind == Value::Kind::kInteger) return Value::Integer(a[0].i < 0 && !IsUnsigned(a[0].int_kind) ? -a[0].i : a[0].i, a[0].int_kind);
  return Value::Double(std::fabs(NumArg(in, a[0])));
}
Value FnRound(Interpreter& in, std::vector<Value>& a) { return Value::Double(std::round(NumArg(in, a[0]))); }
Value FnFloor(Interpreter& in, std::vector<Value>& a) { return Value::Double(std::floor(NumArg(in, a[0]))); }
Value FnCeil(Interpreter& in, std::vector<Value>& a) { return Value::Double(std::ceil(NumArg(in, a[0]))); }
Value FnVarType(Interpreter& in, std::vector<Value>& a) {
  zekrt::ObjectRef v = in.host().ToVariant(a[0]);
  // Nil has no host object to ask, so its type code is given directly.
  return Value::Integer(v ? in.rt().VarType(v.get()) : kREALTypeNil);
}

// The functions index their required arguments without checking, so min_args must cover each index
// read unconditionally. Names must be lower-case to match FindBuiltin's exact comparison.
constexpr Builtin kBuiltins[] = {
    {"str", 1, 1, &FnStr},          {"val", 1, 1, &FnVal},          {"len", 1, 1, &FnLen},
    {"lenb", 1, 1, &FnLenB},        {"mid", 2, 3, &FnMid},          {"midb", 2, 3, &FnMidB},
    {"left", 2, 2, &FnLeft},        {"right", 2, 2, &FnRight},      {"instr", 2, 3, &FnInStr},
    {"uppercase", 1, 1, &FnUpper},  {"lowercase", 1, 1, &FnLower},  {"trim", 1, 1, &FnTrim},
    {"split", 1, 2, &FnSplit},      {"join", 1, 2, &FnJoin},        {"format", 2, 2, &FnFormat},
    {"ubound", 1, 1, &FnUBound},    {"args", 0, 1, &FnArgs},        {"microseconds", 0, 0, &FnMicroseconds},
    {"hostyieldcount", 0, 0, &FnHostYieldCount},
    {"chr", 1, 1, &FnChr},          {"asc", 1, 1, &FnAsc},          {"abs", 1, 1, &FnAbs},
    {"round", 1, 1, &FnRound},      {"floor", 1, 1, &FnFloor},      {"ceil", 1, 1, &FnCeil},
    {"vartype", 1, 1, &FnVarType},
};

}  // namespace

// Returns null for an unknown name. The entry lives in a constant table, so the pointer stays
// valid for the whole run.
const Builtin* FindBuiltin(const std::string& lower_name) {
  for (const Builtin& b : kBuiltins)
    if (lower_name == b.name) return &b;
  return nullptr;
}

}  // namespace basic
