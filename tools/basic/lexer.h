// Script text to tokens. Keywords are identifiers; the parser knows them.
// Comments (' // Rem) end at the line's end; " _" at a line's end continues it.
#ifndef ZEK_BASIC_LEXER_H
#define ZEK_BASIC_LEXER_H

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace basic {

// A mistake in the script's text, where it is.
struct ParseError : std::runtime_error {
  ParseError(int line_, int column_, const std::string& what) : std::runtime_error(what), line(line_), column(column_) {}
  int line, column;
};

struct Token {
  enum class Type { kIdent, kInteger, kDouble, kString, kColor, kSymbol, kNewline, kEnd };
  Type type = Type::kEnd;
  std::string text;   // identifier as written, symbol, string contents
  std::string lower;  // identifier lower-cased
  uint64_t integer = 0;
  double number = 0;
  int line = 0, column = 0;
};

std::vector<Token> Tokenize(const std::string& source);

}  // namespace basic

#endif
