// Host values to Nodes.
#include "value_model.h"

#include <CoreGraphics/CoreGraphics.h>

#include <charconv>
#include <cstdio>

#include "ZEK/Tagged.h"
#include "ZEK/Utf8.h"
#include "number_text.h"

namespace zekhost {

namespace {

using zek::AppendUtf8;
using zek::Tagged;

// Dictionaries nested deeper than this are cut: a reference cycle through
// wrapper objects cannot occur, but a hostile file's structure is the
// plugin's to bound, and printing must not recurse without end.
constexpr int kMaxDepth = 64;

// UTF-16 in machine byte order (little-endian here); lone surrogates become U+FFFD.
std::string Utf16ToUtf8(const std::string& bytes) {
  std::string out;
  // Counts whole units, so an odd last byte is dropped: 5 bytes give 2 units.
  size_t n = bytes.size() / 2;
  auto unit = [&](size_t i) {
    // The step through unsigned char matters: where char is signed, a byte such as 0xE9 would
    // otherwise widen to 0xFFFFFFE9 and spoil the other half of the unit.
    return static_cast<uint32_t>(static_cast<unsigned char>(bytes[2 * i])) |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[2 * i + 1])) << 8;
  };
  for (size_t i = 0; i < n; ++i) {
    uint32_t u = unit(i);
    // A pair needs a high half followed directly by a low half; i + 1 < n is tested before unit(i
    // + 1) so that the last unit never reads past the end.
    if (u >= 0xD800 && u < 0xDC00 && i + 1 < n && unit(i + 1) >= 0xDC00 && unit(i + 1) < 0xE000) {
      // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The
      // extra ++i then skips the low half just used.
      AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (unit(i + 1) - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u < 0xE000) {
      // Only this one unit is replaced; whatever follows a lone high half is still decoded on its
      // own.
      AppendUtf8(out, 0xFFFD);
    } else {
      AppendUtf8(out, u);
    }
  }
  return out;
}

// MacRoman's upper half, 0x80 to 0xFF.
constexpr uint16_t kMacRomanHigh[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5,
    0x00E7, 0x00E9, 0x00E8, 0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3, 0x00F2, 0x00F4,
    0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, 0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6,
    0x00DF, 0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8, 0x221E, 0x00B1, 0x2264, 0x2265,
    0x00A5, 0x00B5, 0x2202, 0x2211, 0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8, 0x00BF,
    0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB, 0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5,
    0x0152, 0x0153, 0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA, 0x00FF, 0x0178, 0x2044,
    0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02, 0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4, 0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9,
    0x0131, 0x02C6, 0x02DC, 0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7};

std::string MacRomanToUtf8(const std::string& bytes) {
  std::string out;
  // Because c is unsigned, c - 0x80 stays within 0 to 127, the table's bounds: 0x8E picks entry
  // 14, U+00E9.
  for (unsigned char c : bytes) AppendUtf8(out, c < 0x80 ? c : kMacRomanHigh[c - 0x80]);
  return out;
}

// The encoding decides the kind as well as the text: raw bytes become kData, which the tree shows
// by size only. The default case copies bytes unchecked, so a kString may hold invalid UTF-8 and
// whoever prints it has to deal with that.
Node StringNode(const zekrt::StringRef& s) {
  switch (s.encoding()) {
    case kREALEncodingRawBytes: return Node::Data(s.bytes());
    case kREALEncodingUTF16: return Node::String(Utf16ToUtf8(s.bytes()));
    case kREALEncodingMacRoman: return Node::String(MacRomanToUtf8(s.bytes()));
    default: return Node::String(s.bytes());  // UTF-8, ASCII and the rest: printed as UTF-8
  }
}

Node DateNode(const std::array<int32_t, 6>& f) {
  char buf[64];
  // Padding keeps the widths fixed: 2024, 3, 7, 9, 5, 0 becomes 2024-03-07T09:05:00Z. The Z is
  // literal; no zone conversion happens here.
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02dZ", f[0], f[1], f[2], f[3], f[4], f[5]);
  return Tagged(Node::Kind::kDate, &Node::text, std::string(buf));
}

Node ImageNode(const zekrt::Runtime& rt, REALobject object) {
  Node n;
  n.kind = Node::Kind::kImage;
  // The reference is used only for the two size queries and is neither retained nor released here.
  auto image = static_cast<CGImageRef>(const_cast<void*>(rt.WrappedReference(object)));
  // CoreGraphics is linked weakly, as the plugin links it.
  if (image != nullptr && &CGImageGetWidth != nullptr && &CGImageGetHeight != nullptr) {
    n.width = static_cast<int64_t>(CGImageGetWidth(image));
    n.height = static_cast<int64_t>(CGImageGetHeight(image));
  }
  // With a null reference or without the CoreGraphics symbols the node is still a kImage, with its
  // size left at 0 by 0.
  return n;
}

// Declared ahead because Read and ReadObject call each other; depth counts the containers entered
// so far.
Node Read(const zekrt::Runtime& rt, const zekrt::Value& value, int depth);

Node ReadObject(const zekrt::Runtime& rt, const zekrt::ObjectRef& ref, int depth) {
  REALobject object = ref.get();
  std::string cls = rt.ClassOf(object);
  if (cls == "Variant") {
    zekrt::Value inner = rt.Unbox(zekrt::Value(ref));
    if (inner.kind() == zekrt::Value::Kind::kObject) return Node::Object(cls);  // a box of a box: never made
    // The depth is unchanged, since opening a box adds no level to the tree. The inner value is
    // not an object here, so this call cannot come back to ReadObject.
    return Read(rt, inner, depth);
  }
  if (cls == "Dictionary") {
    Node n;
    n.kind = Node::Kind::kDictionary;
    // The root is depth 0, so a dictionary at depth 64 comes back with no entries and prints just
    // like an empty one.
    if (depth >= kMaxDepth) return n;
    for (const auto& [key, val] : rt.DictionaryEntries(object)) {
      // Keys are read like values and then flattened to text. Nothing is merged: an integer key 1
      // and a string key "1" would stay two entries with the same name.
      n.entries.emplace_back(KeyText(Read(rt, key, depth + 1)), Read(rt, val, depth + 1));
    }
    return n;
  }
  if (cls == "Array") {
    Node n;
    n.kind = Node::Kind::kArray;
    // Same limit as for dictionaries: an array this deep comes back empty.
    if (depth >= kMaxDepth) return n;
    for (const auto& element : rt.ArrayElements(object)) n.items.push_back(Read(rt, element, depth + 1));
    return n;
  }
  if (cls == "Date") {
    if (auto fields = rt.DateFields(object)) return DateNode(*fields);
    // A Date whose fields cannot be had is kept as a plain object showing its class name, rather
    // than as a kDate with made-up text.
    return Node::Object(cls);
  }
  if (cls == "FolderItem") {
    // A missing path gives a kFile with empty text, so the kind survives even when the path does
    // not.
    return Tagged(Node::Kind::kFile, &Node::text, rt.FolderItemPath(object).value_or(""));
  }
  if (cls == "MemoryBlock") return Node::Data(rt.MemoryBlockBytes(object).value_or(""));
  if (rt.IsA(object, "CGImageZEK")) return ImageNode(rt, object);
  return Node::Object(cls);
}

Node Read(const zekrt::Runtime& rt, const zekrt::Value& value, int depth) {
  using K = zekrt::Value::Kind;
  switch (value.kind()) {
    case K::kNil: return Node::Null();
    case K::kInt32: return Node::Int(value.int32());
    case K::kInt64: return Node::Int(value.int64());
    // Widening is exact but shows the single's own rounding: 0.1 held as a single becomes about
    // 0.10000000149 in the node.
    case K::kSingle: return Node::Double(static_cast<double>(value.single()));
    case K::kDouble: return Node::Double(value.dbl());
    case K::kBoolean: return Node::Bool(value.boolean());
    case K::kString: return StringNode(value.string());
    case K::kObject: return ReadObject(rt, value.object(), depth);
  }
  // Reached only if kind() yields a value outside the cases above; each of them returns.
  return Node::Null();
}

}  // namespace

// Tagged deduces its payload type from both the member pointer and the value, so the argument must
// have exactly the member's type. Every other field keeps its default.
Node Node::Bool(bool v) { return Tagged(Kind::kBool, &Node::boolean, v); }
Node Node::Int(int64_t v) { return Tagged(Kind::kInt, &Node::integer, v); }
Node Node::Double(double v) { return Tagged(Kind::kDouble, &Node::number, v); }
Node Node::String(std::string v) { return Tagged(Kind::kString, &Node::text, std::move(v)); }
Node Node::Data(std::string bytes) { return Tagged(Kind::kData, &Node::text, std::move(bytes)); }
Node Node::Object(std::string class_name) { return Tagged(Kind::kObject, &Node::text, std::move(class_name)); }

// A linear search in which the first of several equal keys wins. Any node that is not a dictionary
// normally has no entries and so gives nullptr. The pointer refers into entries and is valid only
// while that vector is unchanged.
const Node* Node::Find(std::string_view key) const {
  for (const auto& [k, v] : entries) {
    if (k == key) return &v;
  }
  return nullptr;
}

Node NodeFromHost(const zekrt::Runtime& rt, const zekrt::Value& value) { return Read(rt, value, 0); }

// The result need not be unique or valid UTF-8: images, arrays and dictionaries used as keys all
// become "?", and a kData key returns its raw bytes.
std::string KeyText(const Node& key) {
  switch (key.kind) {
    case Node::Kind::kString:
    case Node::Kind::kData:
    case Node::Kind::kDate:
    case Node::Kind::kFile:
    case Node::Kind::kObject: return key.text;
    case Node::Kind::kInt: return std::to_string(key.integer);
    case Node::Kind::kDouble: return NumberText(key.number);
    case Node::Kind::kBool: return key.boolean ? "true" : "false";
    case Node::Kind::kNull: return "null";
    default: return "?";
  }
}

}  // namespace zekhost
