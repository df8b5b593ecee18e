// Declarations in the host's syntax: "Name(params) As Type", "Name As Type",
// "Name", "Constructor(file as folderitem, options as dictionary = nil)",
// "Value(key As Variant, Assigns _value As Variant)", "Names() As String()".
// Keywords and type names are case-insensitive.
#include <cctype>

#include "internal.h"

namespace zekrt {

namespace {

bool IsIdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IsIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.'; }

// Recursive descent over one declaration with a single cursor, pos_. Eat, Keyword and Identifier
// move the cursor only when they match, so a caller can try one alternative after another without
// saving a position. None of them skips leading white space, which is why SkipSpace comes before
// each attempt. The cursor never goes back, so a Parser serves one Run.
class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  Expected<Signature> Run() {
    Signature sig;
    SkipSpace();
    sig.name = Identifier();
    if (sig.name.empty()) return Fail("no method name");
    SkipSpace();
    if (Eat('(')) {
      SkipSpace();
      // "Name()" is taken here as an empty list. Once the loop is entered a parameter is required,
      // so "(a as integer,)" fails with "no parameter name".
      if (!Eat(')')) {
        for (;;) {
          auto param = ParseParam();
          if (!param) return Expected<Signature>::Error(param.error());
          sig.params.push_back(std::move(*param));
          SkipSpace();
          if (Eat(')')) break;
          if (!Eat(',')) return Fail("expected ',' or ')' after a parameter");
        }
      }
    }
    SkipSpace();
    if (Keyword("as")) {
      SkipSpace();
      std::string type = Identifier();
      if (type.empty()) return Fail("no result type after 'as'");
      sig.result_type = Lower(type);
      SkipSpace();
      if (Eat('(')) {
        SkipSpace();
        if (!Eat(')')) return Fail("array result needs '()'");
        sig.result_array = true;
      }
    }
    SkipSpace();
    // Whatever the grammar did not consume is an error: "Count As Integer = 1" stops at the "=".
    if (pos_ != text_.size()) return Fail("unexpected text");
    // Written as i + 1 < size() because size() - 1 would wrap around when there are no parameters.
    for (size_t i = 0; i + 1 < sig.params.size(); ++i)
      if (sig.params[i].assigns) return Fail("'Assigns' is allowed on the last parameter only");
    return sig;
  }

 private:
  Expected<Param> ParseParam() {
    Param p;
    SkipSpace();
    // Modifiers are tried before the name, so their words cannot serve as parameter names: in
    // "assigns as integer" the name becomes "as", and the parameter then fails for want of its own
    // "as". "byval" leaves no trace in the Param.
    for (;;) {  // modifiers
      if (Keyword("byval")) {
        SkipSpace();
        continue;
      }
      if (Keyword("assigns")) {
        p.assigns = true;
        SkipSpace();
        continue;
      }
      // Refused by name; otherwise "byref" would be read as the parameter's name and the error
      // would mislead.
      if (Keyword("byref") || Keyword("paramarray") || Keyword("extends"))
        return Expected<Param>::Error(Message("unsupported parameter modifier"));
      break;
    }
    p.name = Identifier();
    if (p.name.empty()) return Expected<Param>::Error(Message("no parameter name"));
    SkipSpace();
    if (Eat('(')) {
      SkipSpace();
      if (!Eat(')')) return Expected<Param>::Error(Message("array parameter needs '()'"));
      p.array = true;
      SkipSpace();
    }
    if (!Keyword("as")) return Expected<Param>::Error(Message("parameter without 'as'"));
    SkipSpace();
    std::string type = Identifier();
    if (type.empty()) return Expected<Param>::Error(Message("parameter without a type"));
    p.type = Lower(type);
    SkipSpace();
    if (Eat('(')) {  // "s as string()" is another spelling of an array
      SkipSpace();
      if (!Eat(')')) return Expected<Param>::Error(Message("array type needs '()'"));
      p.array = true;
      SkipSpace();
    }
    if (Eat('=')) {
      std::string value = DefaultText();
      if (value.empty()) return Expected<Param>::Error(Message("'=' without a default value"));
      p.default_value = std::move(value);
    }
    return p;
  }

  // Raw text up to the next ',' or ')' outside quotes, trimmed.
  std::string DefaultText() {
    // The closing ',' or ')' is left for Run to consume. Quotes stay in the result, so = "a,b"
    // yields the five characters "a,b" with both quotes. An unclosed quote runs to the end of the
    // text, and Run then reports the missing ')'.
    size_t start = pos_;
    bool quoted = false;
    while (pos_ < text_.size()) {
      char c = text_[pos_];
      if (c == '"') quoted = !quoted;
      if (!quoted && (c == ',' || c == ')')) break;
      ++pos_;
    }
    std::string_view v = text_.substr(start, pos_ - start);
    while (!v.empty() && std::isspace(static_cast<unsigned char>(v.front()))) v.remove_prefix(1);
    while (!v.empty() && std::isspace(static_cast<unsigned char>(v.back()))) v.remove_suffix(1);
    return std::string(v);
  }

  std::string Identifier() {
    if (pos_ >= text_.size() || !IsIdentStart(text_[pos_])) return {};
    size_t start = pos_;
    while (pos_ < text_.size() && IsIdentChar(text_[pos_])) ++pos_;
    return std::string(text_.substr(start, pos_ - start));
  }

  // A keyword followed by a non-identifier character.
  bool Keyword(std::string_view word) {
    // pos_ never passes text_.size(), so this subtraction cannot wrap.
    if (text_.size() - pos_ < word.size()) return false;
    if (!EqualsIgnoreCase(text_.substr(pos_, word.size()), word)) return false;
    size_t end = pos_ + word.size();
    // Keeps "as" from matching the start of "Assigns".
    if (end < text_.size() && IsIdentChar(text_[end])) return false;
    pos_ = end;
    return true;
  }

  bool Eat(char c) {
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }

  void SkipSpace() {
    while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
  }

  std::string Message(std::string_view what) const {
    // The column is one-based and marks where the cursor stopped, so build the message before
    // moving on.
    return "cannot read declaration \"" + std::string(text_) + "\": " + std::string(what) + " at column " +
           std::to_string(pos_ + 1);
  }
  Expected<Signature> Fail(std::string_view what) const { return Expected<Signature>::Error(Message(what)); }

  // A view of the caller's text, which must outlive Run; the Signature holds its own copies.
  std::string_view text_;
  size_t pos_ = 0;
};

}  // namespace

bool Signature::IsConstructor() const { return EqualsIgnoreCase(name, "constructor"); }

Expected<Signature> ParseDeclaration(std::string_view declaration) { return Parser(declaration).Run(); }

std::string NormalizeDeclaration(std::string_view declaration) {
  auto is_punct = [](char c) { return c == '(' || c == ')' || c == ',' || c == '='; };
  std::string out;
  bool pending_space = false;
  for (char c : declaration) {
    if (std::isspace(static_cast<unsigned char>(c))) {
      // A run of white space is only remembered here and written before the next character, so
      // leading and trailing space vanish: "Value( key  As Variant )" becomes "value(key as
      // variant)". Quoted defaults are lower-cased and collapsed too.
      pending_space = !out.empty();
      continue;
    }
    // pending_space implies that out is not empty, which makes out.back() valid.
    if (pending_space && !is_punct(c) && !is_punct(out.back())) out.push_back(' ');
    pending_space = false;
    out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  return out;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  // The cast matters: std::tolower is undefined for negative char values.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  // Equal lengths also keep b[i] in range below.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

}  // namespace zekrt
