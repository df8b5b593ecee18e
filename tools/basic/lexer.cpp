/*
 * Turns a script's text into a flat list of tokens in one pass: Run looks at the next characters,
 * picks a reader such as Ident or Number, and that reader moves pos_ past what it took and emits a
 * token. The readers share pos_, line_ and line_start_, so a newline has to be passed with Advance
 * or later positions are wrong. Blanks and comments leave no token, and text that fits no reader
 * ends the work with a ParseError. The list closes with a newline token and an end token.
 */
#include "lexer.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <cstdlib>

namespace basic {

namespace {

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Bytes with the top bit set count as letters, so a UTF-8 name stays whole although it is read
// byte by byte.
bool IdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || (c & 0x80); }
bool IdentPart(char c) { return IdentStart(c) || std::isdigit(static_cast<unsigned char>(c)); }

class Lexer {
 public:
  explicit Lexer(const std::string& s) : src_(s) {}

  std::vector<Token> Run() {
    while (pos_ < src_.size()) {
      char c = src_[pos_];
      if (c == ' ' || c == '\t' || c == '\r') {
        Advance();
      } else if (c == '\n' || c == ':') {
        // A colon ends a statement as a line break does. Emitting before Advance gives the token
        // the line it closes.
        Emit(Token::Type::kNewline, std::string(1, c));
        Advance();
      } else if (c == '\'' || (c == '/' && Peek(1) == '/')) {
        SkipLine();
      } else if (c == '_' && !IdentPart(Peek(1)) && RestOfLineBlank(pos_ + 1)) {
        SkipLine();  // continuation: drop the newline too
        // Advance rather than ++pos_, so that the dropped newline still counts in line_.
        if (pos_ < src_.size()) Advance();
      } else if (IdentStart(c)) {
        Ident();
      } else if (std::isdigit(static_cast<unsigned char>(c)) || (c == '.' && std::isdigit(static_cast<unsigned char>(Peek(1))))) {
        Number();
      } else if (c == '&' && std::strchr("hHbBoOcC", Peek(1)) && Peek(1) != 0 && Radix()) {
      } else if (c == '"') {
        String();
      } else {
        Symbol();
      }
    }
    // The last line may lack a newline; this one closes its statement all the same.
    Emit(Token::Type::kNewline, "");
    Emit(Token::Type::kEnd, "");
    return std::move(out_);
  }

 private:
  char Peek(size_t ahead) const { return pos_ + ahead < src_.size() ? src_[pos_ + ahead] : 0; }
  void Advance() {
    if (src_[pos_] == '\n') {
      ++line_;
      line_start_ = pos_ + 1;
    }
    ++pos_;
  }
  int Column(size_t at) const { return static_cast<int>(at - line_start_) + 1; }
  [[noreturn]] void Fail(size_t at, const std::string& what) { throw ParseError(line_, Column(at), what); }

  // `at` is where the token began; left out, it is pos_, which suits callers that emit before
  // moving. The returned reference holds only until the next Emit, as out_ may reallocate.
  Token& Emit(Token::Type type, std::string text, size_t at = SIZE_MAX) {
    Token t;
    t.type = type;
    t.text = std::move(text);
    t.line = line_;
    t.column = Column(at == SIZE_MAX ? pos_ : at);
    out_.push_back(std::move(t));
    return out_.back();
  }

  bool RestOfLineBlank(size_t from) const {
    for (size_t i = from; i < src_.size() && src_[i] != '\n'; ++i) {
      if (src_[i] == '\'') return true;
      if (src_[i] != ' ' && src_[i] != '\t' && src_[i] != '\r') return false;
    }
    return true;
  }

  void SkipLine() {
    while (pos_ < src_.size() && src_[pos_] != '\n') ++pos_;
  }

  void Ident() {
    size_t start = pos_;
    while (pos_ < src_.size() && IdentPart(src_[pos_])) ++pos_;
    std::string text = src_.substr(start, pos_ - start);
    std::string lower = Lower(text);
    // Tested on the whole word, so Rem starts a comment while Remark stays an identifier.
    if (lower == "rem") {
      SkipLine();
      return;
    }
    Token& t = Emit(Token::Type::kIdent, text, start);
    t.lower = lower;
  }

  void Number() {
    size_t start = pos_;
    bool real = false;
    while (std::isdigit(static_cast<unsigned char>(Peek(0)))) ++pos_;
    // A dot belongs to the number only with a digit behind it: 1.5 is one token, but 1.x stops
    // before the dot.
    if (Peek(0) == '.' && std::isdigit(static_cast<unsigned char>(Peek(1)))) {
      real = true;
      ++pos_;
      while (std::isdigit(static_cast<unsigned char>(Peek(0)))) ++pos_;
    }
    if ((Peek(0) == 'e' || Peek(0) == 'E') &&
        (std::isdigit(static_cast<unsigned char>(Peek(1))) ||
         ((Peek(1) == '+' || Peek(1) == '-') && std::isdigit(static_cast<unsigned char>(Peek(2)))))) {
      real = true;
      // Skips the e and the sign or first digit: in 2e-10 the loop then reads 10, in 2e10 just the
      // 0.
      pos_ += 2;
      while (std::isdigit(static_cast<unsigned char>(Peek(0)))) ++pos_;
    }
    std::string text = src_.substr(start, pos_ - start);
    if (IdentPart(Peek(0))) Fail(pos_, "unexpected '" + std::string(1, Peek(0)) + "' in a number");
    if (real) {
      Token& t = Emit(Token::Type::kDouble, text, start);
      t.number = std::strtod(text.c_str(), nullptr);
    } else {
      errno = 0;
      unsigned long long v = std::strtoull(text.c_str(), nullptr, 10);
      if (errno == ERANGE) Fail(start, "number too large: " + text);
      Token& t = Emit(Token::Type::kInteger, text, start);
      t.integer = v;
    }
  }

  // &hFF, &b101, &o17, &cRRGGBB
  bool Radix() {
    size_t start = pos_;
    char kind = static_cast<char>(std::tolower(static_cast<unsigned char>(Peek(1))));
    pos_ += 2;
    size_t digits_at = pos_;
    while (std::isxdigit(static_cast<unsigned char>(Peek(0)))) ++pos_;
    std::string digits = src_.substr(digits_at, pos_ - digits_at);
    int base = kind == 'b' ? 2 : kind == 'o' ? 8 : 16;
    if (digits.empty() || (kind == 'c' && digits.size() != 6 && digits.size() != 8))
      Fail(start, kind == 'c' ? "a colour is &cRRGGBB" : "digits expected after &" + std::string(1, kind));
    char* end = nullptr;
    errno = 0;
    unsigned long long v = std::strtoull(digits.c_str(), &end, base);
    // Hex digits were collected for each base, so a wrong one shows up here: for &b102 strtoull
    // stops at the 2 and *end is not zero. &o17 passes and gives 15.
    if (*end || errno == ERANGE) Fail(start, "bad number &" + std::string(1, kind) + digits);
    Token& t = Emit(kind == 'c' ? Token::Type::kColor : Token::Type::kInteger, src_.substr(start, pos_ - start), start);
    t.integer = v;
    return true;
  }

  void String() {
    size_t start = pos_;
    ++pos_;
    std::string text;
    for (;;) {
      // Fails before the newline is passed, so line_ and the column still point at the opening
      // quote.
      if (pos_ >= src_.size() || src_[pos_] == '\n') Fail(start, "string not closed");
      if (src_[pos_] == '"') {
        if (Peek(1) == '"') {
          text += '"';
          pos_ += 2;
          continue;
        }
        ++pos_;
        break;
      }
      text += src_[pos_++];
    }
    Emit(Token::Type::kString, text, start);
  }

  void Symbol() {
    static const char* const kTwo[] = {"<>", "<=", ">=", "+=", "-=", "*=", "/="};
    // Pairs are tried first, or <= would come out as < and =.
    for (const char* two : kTwo) {
      if (Peek(0) == two[0] && Peek(1) == two[1]) {
        Emit(Token::Type::kSymbol, two);
        pos_ += 2;
        return;
      }
    }
    char c = Peek(0);
    if (std::strchr("+-*/\\^&=<>(),.;", c)) {
      Emit(Token::Type::kSymbol, std::string(1, c));
      ++pos_;
      return;
    }
    Fail(pos_, "unexpected character '" + std::string(1, c) + "'");
  }

  // A reference, so the source must outlive the Lexer, as it does within Tokenize's single
  // expression.
  const std::string& src_;
  size_t pos_ = 0;
  int line_ = 1;
  size_t line_start_ = 0;
  std::vector<Token> out_;
};

}  // namespace

std::vector<Token> Tokenize(const std::string& source) { return Lexer(source).Run(); }

}  // namespace basic
