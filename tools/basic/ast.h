// The parsed script: expressions and statements, each with its line.
#ifndef ZEK_BASIC_AST_H
#define ZEK_BASIC_AST_H

#include <memory>
#include <string>
#include <vector>

#include "value.h"

namespace basic {

struct Expr;
using ExprPtr = std::unique_ptr<Expr>;

struct Expr {
  enum class Type {
    kLiteral,  // value
    kName,     // name
    kMember,   // base . name
    kCall,     // base ( args ) - a call or an index, decided when run
    kNew,      // New name ( args )
    kUnary,    // op base
    kBinary,   // base op rhs
    kIsA,      // base IsA name
  };
  Type type = Type::kLiteral;
  int line = 0, column = 0;
  Value value;
  std::string name;  // as written (kName, kMember, kNew, kIsA)
  std::string op;    // lower-cased operator: "+", "and", "is", "not", "-"
  ExprPtr base, rhs;
  std::vector<ExprPtr> args;
  bool parenthesised = false;  // kCall written with ( )
};

// A declared type: "String", "Integer()" (array), "Dictionary".
struct TypeRef {
  std::string name;  // lower-cased; "" for none written (Variant)
  std::string written;
  bool array = false;
};

struct Stmt;
using Block = std::vector<std::unique_ptr<Stmt>>;

struct CaseClause {
  struct Test {
    ExprPtr value, upto;  // value [To upto]
    std::string is_op;    // Case Is > value
  };
  std::vector<Test> tests;  // empty: Case Else
  Block body;
};

struct CatchClause {
  std::string variable;    // "" when none
  std::string class_name;  // "" catches everything
  Block body;
};

struct Param {
  std::string name;
  TypeRef type;
  ExprPtr default_value;
  bool by_ref = false;
};

struct Stmt {
  enum class Type {
    kDim, kAssign, kCompound, kExpr, kIf, kFor, kForEach, kWhile, kDo, kSelect,
    kReturn, kExit, kContinue, kPrint, kTry, kRaise,
  };
  Type type = Type::kExpr;
  int line = 0;

  // kDim: names, type, dimension (a(2)), initial value or New arguments
  std::vector<std::string> names;
  TypeRef decl_type;
  ExprPtr dimension;
  bool dim_new = false;
  std::vector<ExprPtr> new_args;

  ExprPtr target;  // kAssign, kCompound (op), kFor (variable name in names[0])
  ExprPtr expr;    // value, condition, For start, Select subject, Return value, Print, Raise
  std::string op;  // kCompound "+"; kExit/kContinue what ("for", "while", "do", "sub", ""); kDo "until"/"while"
  bool test_at_end = false;  // Do ... Loop Until

  ExprPtr limit, step;  // For
  Block body;
  std::vector<std::pair<ExprPtr, Block>> elseifs;  // If
  Block else_body;                                  // If, Try Finally
  bool has_finally = false;
  std::vector<CaseClause> cases;
  std::vector<CatchClause> catches;
};

struct Function {
  std::string name;
  std::vector<Param> params;
  TypeRef result;  // name "" for a Sub
  bool is_sub = true;
  Block body;
  int line = 0;
};

struct Program {
  Block main;
  std::vector<std::unique_ptr<Function>> functions;
};

}  // namespace basic

#endif
