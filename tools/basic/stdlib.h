// The standard functions a script may call by name (Str, Val, Len, ...).
#ifndef ZEK_BASIC_STDLIB_H
#define ZEK_BASIC_STDLIB_H

#include <string>
#include <vector>

#include "value.h"

namespace basic {

class Interpreter;

struct Builtin {
  const char* name;  // lower-case
  size_t min_args, max_args;
  Value (*fn)(Interpreter& in, std::vector<Value>& args);
};

const Builtin* FindBuiltin(const std::string& lower_name);

// Format(number, mask): # and 0 digits, "." and "," separators, % (times
// 100), "-" and "+" for the sign, \x a literal; "pos;neg;zero" sections.
std::string FormatNumber(double value, const std::string& mask);

}  // namespace basic

#endif
