// A small strict JSON reader for the tools' tests: zekhost's documents and
// the corpus's exiftool sidecars. Objects keep their order; numbers are
// doubles (and integers up to 2^53 read back exactly).
#ifndef ZEK_TESTS_TOOLS_JSON_READER_H
#define ZEK_TESTS_TOOLS_JSON_READER_H

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ZEK/Utf8.h"

namespace testjson {

// `kind` tells which of the other fields holds the value. A number fills both `number` and `text`,
// the latter with its spelling in the source. A default Json is null.
struct Json {
  enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject };
  Kind kind = Kind::kNull;
  bool boolean = false;
  double number = 0;
  std::string text;
  std::vector<Json> items;
  std::vector<std::pair<std::string, Json>> members;

  // Duplicate keys are all kept in `members`, and the first one wins here. The pointer leads into
  // this value, so it lasts only as long as `members` is unchanged.
  const Json* Get(std::string_view key) const {
    if (kind != Kind::kObject) return nullptr;
    for (const auto& [k, v] : members) {
      if (k == key) return &v;
    }
    return nullptr;
  }
  // Get along a path of keys; nullptr where a step is missing.
  const Json* At(std::initializer_list<std::string_view> path) const {
    // An empty path gives this value itself.
    const Json* j = this;
    for (auto key : path) {
      if (!j || !(j = j->Get(key))) return nullptr;
    }
    return j;
  }
};

// Recursive descent over one view of the text, with `pos_` as the shared cursor that each step
// moves forward. Failures travel up as false. The text must stay alive during Parse, but the
// result holds its own copies.
class Reader {
 public:
  // nullopt with error() set when `text` is not one whole JSON value.
  std::optional<Json> Parse(std::string_view text) {
    text_ = text;
    pos_ = 0;
    error_.clear();
    Json value;
    if (!Value(value, 0)) return std::nullopt;
    Space();
    if (pos_ != text_.size()) {
      Fail("text after the value");
      return std::nullopt;
    }
    return value;
  }
  const std::string& error() const { return error_; }

 private:
  // Keeps the first message only, so the place nearest the fault is reported. It returns false so
  // that callers can fail in one statement.
  bool Fail(const std::string& why) {
    if (error_.empty()) error_ = why + " at byte " + std::to_string(pos_);
    return false;
  }
  void Space() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\n' || text_[pos_] == '\r' || text_[pos_] == '\t')) ++pos_;
  }
  // Moves the cursor only on a match, so callers can try one word after another.
  bool Literal(std::string_view word) {
    if (text_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }
  // Reports nothing itself; the caller words the error. The first digit is the highest: 00e9 gives
  // 0xE9.
  bool Hex4(unsigned& v) {
    if (pos_ + 4 > text_.size()) return false;
    v = 0;
    for (int i = 0; i < 4; ++i) {
      char c = text_[pos_++];
      v <<= 4;
      if (c >= '0' && c <= '9') v |= static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f') v |= static_cast<unsigned>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') v |= static_cast<unsigned>(c - 'A' + 10);
      else return false;
    }
    return true;
  }
  // Expects the cursor on the opening quote and leaves it after the closing one.
  bool String(std::string& out) {
    ++pos_;  // opening quote
    while (pos_ < text_.size()) {
      // Unsigned, so that UTF-8 bytes from 0x80 up are not taken for control characters below.
      // They are copied as they are.
      unsigned char c = static_cast<unsigned char>(text_[pos_++]);
      if (c == '"') return true;
      if (c < 0x20) return (Fail("raw control character in a string"));
      if (c != '\\') {
        out += static_cast<char>(c);
        continue;
      }
      if (pos_ >= text_.size()) break;
      char e = text_[pos_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          unsigned cp = 0;
          if (!Hex4(cp)) return (Fail("bad \\u escape"));
          // Characters above U+FFFF come as two escapes. D83D DE00 gives 0x10000 + (0x3D << 10) +
          // 0x200 = 0x1F600.
          if (cp >= 0xD800 && cp < 0xDC00 && Literal("\\u")) {
            unsigned lo = 0;
            if (!Hex4(lo) || lo < 0xDC00 || lo >= 0xE000) return (Fail("bad surrogate pair"));
            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
          }
          zek::AppendUtf8(out, cp);
          break;
        }
        default: return (Fail("bad escape"));
      }
    }
    return (Fail("unterminated string"));
  }
  bool Value(Json& out, int depth) {
    // Bounds the recursion so that deep nesting ends in an error instead of using up the stack.
    // The outermost value has depth 0.
    if (depth > 200) return (Fail("too deep"));
    Space();
    if (pos_ >= text_.size()) return (Fail("unexpected end"));
    char c = text_[pos_];
    if (c == '{') {
      out.kind = Json::Kind::kObject;
      ++pos_;
      Space();
      // The empty object is handled before the loop. After a comma the loop insists on another
      // key, so a trailing comma is an error.
      if (pos_ < text_.size() && text_[pos_] == '}') return ++pos_, true;
      for (;;) {
        Space();
        if (pos_ >= text_.size() || text_[pos_] != '"') return (Fail("expected a key"));
        std::string key;
        if (!String(key)) return false;
        Space();
        if (!Literal(":")) return (Fail("expected ':'"));
        Json v;
        if (!Value(v, depth + 1)) return false;
        out.members.emplace_back(std::move(key), std::move(v));
        Space();
        if (Literal(",")) continue;
        if (Literal("}")) return true;
        return (Fail("expected ',' or '}'"));
      }
    }
    if (c == '[') {
      out.kind = Json::Kind::kArray;
      ++pos_;
      Space();
      // As with objects: once past a comma, a closing bracket is rejected as a bad value.
      if (pos_ < text_.size() && text_[pos_] == ']') return ++pos_, true;
      for (;;) {
        Json v;
        if (!Value(v, depth + 1)) return false;
        out.items.push_back(std::move(v));
        Space();
        if (Literal(",")) continue;
        if (Literal("]")) return true;
        return (Fail("expected ',' or ']'"));
      }
    }
    if (c == '"') {
      out.kind = Json::Kind::kString;
      return String(out.text);
    }
    if (Literal("true")) return out.kind = Json::Kind::kBool, out.boolean = true, true;
    if (Literal("false")) return out.kind = Json::Kind::kBool, true;
    // Sets nothing, so it relies on `out` being a fresh Json, as each caller passes. "false"
    // leaves `boolean` alone for the same reason.
    if (Literal("null")) return true;
    // Numbers, by JSON's grammar.
    size_t start = pos_;
    if (text_[pos_] == '-') ++pos_;
    auto digits = [&] {
      size_t n = 0;
      while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_, ++n;
      return n;
    };
    // A leading zero stands alone. In 012 the number ends after the 0, and the caller then fails
    // on the 12 left over.
    if (pos_ < text_.size() && text_[pos_] == '0') ++pos_;
    else if (digits() == 0) return (Fail("bad value"));
    if (pos_ < text_.size() && text_[pos_] == '.') {
      ++pos_;
      if (digits() == 0) return (Fail("bad fraction"));
    }
    if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
      ++pos_;
      if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
      if (digits() == 0) return (Fail("bad exponent"));
    }
    out.kind = Json::Kind::kNumber;
    // strtod needs a terminated string, which a piece of a view is not, hence the copy.
    out.number = std::strtod(std::string(text_.substr(start, pos_ - start)).c_str(), nullptr);
    out.text = std::string(text_.substr(start, pos_ - start));
    return true;
  }

  std::string_view text_;
  size_t pos_ = 0;
  std::string error_;
};

// `error` is written only on failure, so an earlier message in it survives a success.
inline std::optional<Json> Parse(std::string_view text, std::string* error = nullptr) {
  Reader r;
  auto v = r.Parse(text);
  if (!v && error) *error = r.error();
  return v;
}

}  // namespace testjson

#endif
