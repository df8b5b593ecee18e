// Tokens to a Program; throws ParseError naming the line and column.
#ifndef ZEK_BASIC_PARSER_H
#define ZEK_BASIC_PARSER_H

#include <string>

#include "ast.h"

namespace basic {

Program Parse(const std::string& source);

}  // namespace basic

#endif
