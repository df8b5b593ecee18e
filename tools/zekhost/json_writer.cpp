/*
 * Writes a tree of Nodes as JSON by appending to one string. AppendJson recurses, and its indent
 * carries the layout: a negative value means one line and is passed down to nested levels. Keys
 * and string values go through JsonString, which first replaces invalid UTF-8 and then escapes, so
 * stray bytes in a string cannot break the output's encoding. The checking and the replacing
 * functions share one decoder, Utf8SequenceAt, and so agree on what is valid.
 */
#include "json_writer.h"

#include <cmath>
#include <cstdio>

#include "base64.h"
#include "number_text.h"

namespace zekhost {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the well-formed UTF-8 sequence at text[i], or 0 with `bad` set to
// the length of the maximal invalid subpart there.
size_t Utf8SequenceAt(std::string_view text, size_t i, size_t& bad) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char c = byte(i);
  // At least one byte is reported as bad, so a caller that skips `bad` bytes moves forward.
  bad = 1;
  if (c < 0x80) return 1;
  size_t need = 0;
  // These bounds hold for the second byte alone; later bytes take the full range 0x80 to 0xBF.
  unsigned char lo = 0x80, hi = 0xBF;
  // 0xC0 and 0xC1 are left out because they could start only overlong forms of ASCII.
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    // A smaller second byte would be an overlong form of a character below U+0800.
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    // The bounds below keep four-byte sequences within U+10000 to U+10FFFF.
    need = 3;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  for (size_t k = 1; k <= need; ++k) {
    if (i + k >= text.size()) return 0;
    unsigned char b = byte(i + k);
    unsigned char min = k == 1 ? lo : 0x80, max = k == 1 ? hi : 0xBF;
    if (b < min || b > max) return 0;
    // The bytes accepted so far form one invalid unit if the next one fails. For E2 82 41, `bad`
    // is 2 when 41 is refused, so E2 82 becomes one replacement and the letter A survives.
    bad = k + 1;
  }
  return need + 1;
}

void Indent(std::string& out, int indent) {
  if (indent < 0) return;
  out += '\n';
  out.append(static_cast<size_t>(indent), ' ');
}

void AppendNumber(std::string& out, double v) {
  // JSON has no text for infinities and NaN.
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  out += NumberText(v);
}

// {"$tag": <text as a JSON string>}
void AppendTagged(std::string& out, std::string_view tag, std::string_view text) {
  // The tag goes in unescaped, so it must be plain text with no quotes or backslashes.
  out += "{\"";
  out += tag;
  out += "\": ";
  out += JsonString(text);
  out += '}';
}

}  // namespace

bool IsValidUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    size_t bad = 0;
    size_t n = Utf8SequenceAt(text, i, bad);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

void AppendValidUtf8(std::string& out, std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    size_t bad = 0;
    size_t n = Utf8SequenceAt(text, i, bad);
    if (n == 0) {
      out += kReplacement;
      i += bad;
    } else {
      out.append(text.substr(i, n));
      i += n;
    }
  }
}

std::string JsonString(std::string_view text) {
  std::string valid;
  // Cleaning comes first so that the loop can copy bytes from 0x80 up unchanged, knowing they
  // belong to whole sequences.
  AppendValidUtf8(valid, text);
  std::string out = "\"";
  for (unsigned char c : valid) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

void AppendJson(std::string& out, const Node& node, int indent) {
  // -1 stays -1 on the way down, so a one-line value has no line breaks at any depth.
  int inner = indent < 0 ? -1 : indent + 2;
  switch (node.kind) {
    case Node::Kind::kNull: out += "null"; return;
    case Node::Kind::kBool: out += node.boolean ? "true" : "false"; return;
    case Node::Kind::kInt: out += std::to_string(node.integer); return;
    case Node::Kind::kDouble: AppendNumber(out, node.number); return;
    case Node::Kind::kString: out += JsonString(node.text); return;
    case Node::Kind::kData: AppendTagged(out, "$data", Base64Encode(node.text)); return;
    case Node::Kind::kDate: AppendTagged(out, "$date", node.text); return;
    case Node::Kind::kFile: AppendTagged(out, "$file", node.text); return;
    case Node::Kind::kObject: AppendTagged(out, "$object", node.text); return;
    case Node::Kind::kImage:
      out += "{\"$image\": {\"width\": " + std::to_string(node.width) + ", \"height\": " +
             std::to_string(node.height) + "}}";
      return;
    case Node::Kind::kArray: {
      if (node.items.empty()) {
        out += "[]";
        return;
      }
      // Arrays of scalars stay on one line: version numbers, ISO values.
      bool flat = true;
      // One item that is not a scalar puts the whole array on separate lines.
      for (const auto& item : node.items) flat = flat && item.is_scalar();
      out += '[';
      bool first = true;
      for (const auto& item : node.items) {
        // In the laid-out form Indent adds the line break after the comma, so a space there would
        // trail on the line.
        if (!first) out += flat || indent < 0 ? ", " : ",";
        first = false;
        if (!flat) Indent(out, inner);
        AppendJson(out, item, flat ? -1 : inner);
      }
      if (!flat) Indent(out, indent);
      out += ']';
      return;
    }
    case Node::Kind::kDictionary: {
      if (node.entries.empty()) {
        out += "{}";
        return;
      }
      out += '{';
      bool first = true;
      for (const auto& [key, value] : node.entries) {
        if (!first) out += indent < 0 ? ", " : ",";
        first = false;
        // At indent 0, a dictionary with key a and the array 1, 2 puts "a": [1, 2] on its own line
        // two spaces in, and the closing brace back at column 0.
        Indent(out, inner);
        out += JsonString(key);
        out += ": ";
        AppendJson(out, value, inner);
      }
      Indent(out, indent);
      out += '}';
      return;
    }
  }
}

std::string ToJson(const Node& node, int indent) {
  std::string out;
  AppendJson(out, node, indent);
  return out;
}

}  // namespace zekhost
