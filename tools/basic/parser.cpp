/*
 * Turns script source into a Program: the functions, plus a main block of the statements found
 * outside them. Tokenize supplies all tokens up front, and one recursive-descent pass walks them
 * by index, looking at most one token past the current one and not stepping back. Statement
 * methods call expression methods, which nest from the loosest binding to the tightest, and
 * finished nodes move up to the caller through unique_ptr. A block's parser stops in front of the
 * closing word, which the method that opened the block then checks. The first error throws
 * ParseError and ends the parse.
 */
#include "parser.h"

#include <initializer_list>
#include <span>

#include "lexer.h"

namespace basic {

namespace {

// Left-associative binary operators, one level each, loosest first: a
// level's operands are expressions of the level after it (after the last,
// of the operand the parser names).
struct Level {
  Token::Type type;  // kIdent: the operators are words; kSymbol: symbols
  std::initializer_list<const char*> ops;
};
// "or" and "xor" share a level and "and" binds tighter, so a or b and c groups as a or (b and c).
// "not" binds tighter still and is parsed by ParseNot.
constexpr Level kLogicLevels[] = {
    {Token::Type::kIdent, {"or", "xor"}},
    {Token::Type::kIdent, {"and"}},
};
constexpr Level kArithmeticLevels[] = {
    {Token::Type::kSymbol, {"+", "-", "&"}},
    {Token::Type::kIdent, {"mod"}},
    {Token::Type::kSymbol, {"\\"}},
    {Token::Type::kSymbol, {"*", "/"}},
};

// The token list is not changed after construction, so the Token references that methods keep
// across Next() and nested parsing stay valid. The list must not be empty, and Run relies on a
// kEnd token to stop.
class Parser {
 public:
  explicit Parser(std::vector<Token> tokens) : t_(std::move(tokens)) {}

  Program Run() {
    Program program;
    SkipNewlines();
    while (!At(Token::Type::kEnd)) {
      // "Public" and "Private" count as modifiers only when Sub or Function follows directly;
      // otherwise the line is parsed as a statement. Functions and statements may alternate, and
      // each list keeps source order.
      if (IsWord("sub") || IsWord("function") ||
          ((IsWord("public") || IsWord("private")) && (IsWord("sub", 1) || IsWord("function", 1)))) {
        program.functions.push_back(ParseFunction());
      } else {
        program.main.push_back(ParseStatement());
      }
      SkipNewlines();
    }
    return program;
  }

 private:
  // ---- tokens ----
  const Token& Cur(size_t ahead = 0) const { return t_[std::min(at_ + ahead, t_.size() - 1)]; }
  bool At(Token::Type type) const { return Cur().type == type; }
  // Keywords are plain identifiers, recognised only where a method asks for them. The argument
  // must be lower case because it is compared with the token's lowered text.
  bool IsWord(const char* w, size_t ahead = 0) const {
    return Cur(ahead).type == Token::Type::kIdent && Cur(ahead).lower == w;
  }
  // Compares the whole symbol, so "<" does not match a "<=" token and lists of operators can be
  // tried in any order.
  bool IsSymbol(const char* s, size_t ahead = 0) const {
    return Cur(ahead).type == Token::Type::kSymbol && Cur(ahead).text == s;
  }
  // Returns the current token and moves on, except at the last token, where the index stays put.
  // Reading past the end therefore yields that last token again.
  const Token& Next() { return t_[at_ < t_.size() - 1 ? at_++ : at_]; }
  bool Accept(const char* word) {
    if (!IsWord(word)) return false;
    Next();
    return true;
  }
  bool AcceptSymbol(const char* s) {
    if (!IsSymbol(s)) return false;
    Next();
    return true;
  }
  static std::string Describe(const Token& t) {
    switch (t.type) {
      case Token::Type::kNewline: return "end of line";
      case Token::Type::kEnd: return "end of script";
      case Token::Type::kString: return "\"" + t.text + "\"";
      default: return "'" + t.text + "'";
    }
  }
  // Reports the current token's position and text, so it has to be called before the offending
  // token is consumed.
  [[noreturn]] void Fail(const std::string& what) const {
    throw ParseError(Cur().line, Cur().column, what + ", found " + Describe(Cur()));
  }
  [[noreturn]] void Unexpected() const {
    throw ParseError(Cur().line, Cur().column, "unexpected " + Describe(Cur()));
  }
  void Expect(const char* word) {
    if (!Accept(word)) Fail(std::string("expected '") + word + "'");
  }
  void ExpectSymbol(const char* s) {
    if (!AcceptSymbol(s)) Fail(std::string("expected '") + s + "'");
  }
  std::string ExpectName() {
    if (!At(Token::Type::kIdent)) Fail("expected a name");
    return Next().text;
  }
  // Only checks; the newline stays in place for the caller's SkipNewlines. The end of the script
  // also ends a statement, so the last line needs no newline.
  void EndOfStatement() {
    if (!At(Token::Type::kNewline) && !At(Token::Type::kEnd)) Fail("expected end of statement");
  }
  void SkipNewlines() {
    while (At(Token::Type::kNewline)) Next();
  }

  // ---- declarations ----
  TypeRef ParseType() {
    TypeRef type;
    type.written = ExpectName();
    while (AcceptSymbol(".")) type.written += "." + ExpectName();
    // The lower-case name serves for matching built-in types, while the spelling in the script is
    // kept for class names and messages.
    type.name = type.written;
    for (char& c : type.name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Both tokens are tested before either is consumed, so in New Foo(1) the "(" is left for the
    // argument list.
    if (IsSymbol("(") && IsSymbol(")", 1)) {
      at_ += 2;
      type.array = true;
    }
    return type;
  }

  // Entered at the modifier or at Sub/Function itself. The parameter list may be missing
  // altogether, but a Function must declare its result with "As".
  std::unique_ptr<Function> ParseFunction() {
    Accept("public") || Accept("private");
    auto fn = std::make_unique<Function>();
    fn->line = Cur().line;
    fn->is_sub = IsWord("sub");
    Next();
    fn->name = ExpectName();
    if (AcceptSymbol("(")) {
      if (!IsSymbol(")")) {
        do {
          Param p;
          // "ByVal" is accepted and dropped, since passing by value is what an unmarked parameter
          // means.
          if (Accept("byref")) p.by_ref = true;
          else Accept("byval");
          p.name = ExpectName();
          bool array = false;
          if (IsSymbol("(") && IsSymbol(")", 1)) {
            at_ += 2;
            array = true;
          }
          if (Accept("as")) p.type = ParseType();
          // The parentheses may follow the name or the type: both a() As Integer and a As
          // Integer() declare an array.
          p.type.array = p.type.array || array;
          if (AcceptSymbol("=")) p.default_value = ParseExpr();
          fn->params.push_back(std::move(p));
        } while (AcceptSymbol(","));
      }
      ExpectSymbol(")");
    }
    if (!fn->is_sub) {
      Expect("as");
      fn->result = ParseType();
    }
    EndOfStatement();
    fn->body = ParseBlock();
    Expect("end");
    // The closing word must match the opening one, so a Sub cannot be closed by End Function.
    if (!Accept(fn->is_sub ? "sub" : "function")) Fail(fn->is_sub ? "expected 'End Sub'" : "expected 'End Function'");
    EndOfStatement();
    return fn;
  }

  // ---- blocks ----
  bool AtBlockEnd() const {
    // The end of the script closes a block too, so an unclosed block ends here and fails in the
    // caller's Expect instead of looping on the last token.
    if (At(Token::Type::kEnd)) return true;
    for (const char* w : {"end", "else", "elseif", "next", "wend", "loop", "case", "catch", "finally"})
      if (IsWord(w)) return true;
    return false;
  }

  // Leaves the closing word unread, because only the caller knows which one fits. A stray "Next"
  // inside a While body ends the block and then fails where "wend" is expected.
  Block ParseBlock() {
    Block block;
    SkipNewlines();
    while (!AtBlockEnd()) {
      block.push_back(ParseStatement());
      SkipNewlines();
    }
    return block;
  }

  std::unique_ptr<Stmt> Make(Stmt::Type type, int line) {
    auto s = std::make_unique<Stmt>();
    s->type = type;
    s->line = line;
    return s;
  }

  // Picks the statement form by its first word; whatever no keyword claims goes to ParseSimple.
  // The line is taken before any token is consumed, so a multi-line statement carries the line it
  // starts on.
  std::unique_ptr<Stmt> ParseStatement() {
    int line = Cur().line;
    if (IsWord("dim") || IsWord("var")) return ParseDim();
    if (Accept("if")) return ParseIf(line);
    if (Accept("for")) return ParseFor(line);
    if (Accept("while")) {
      auto s = Make(Stmt::Type::kWhile, line);
      s->expr = ParseExpr();
      EndOfStatement();
      s->body = ParseBlock();
      // The loop may be closed by "End While" or by "Wend".
      if (Accept("end")) Expect("while");
      else Expect("wend");
      EndOfStatement();
      return s;
    }
    if (Accept("do")) return ParseDo(line);
    if (Accept("select")) return ParseSelect(line);
    if (Accept("return")) {
      auto s = Make(Stmt::Type::kReturn, line);
      // A bare Return leaves expr null.
      if (!At(Token::Type::kNewline) && !At(Token::Type::kEnd)) s->expr = ParseExpr();
      EndOfStatement();
      return s;
    }
    if (IsWord("exit") || IsWord("continue")) {
      auto s = Make(IsWord("exit") ? Stmt::Type::kExit : Stmt::Type::kContinue, line);
      Next();
      // Records which construct to leave or continue; without such a word op stays empty.
      for (const char* w : {"for", "while", "do", "sub", "function", "select"})
        if (Accept(w)) s->op = w;
      EndOfStatement();
      return s;
    }
    if (Accept("print")) {
      auto s = Make(Stmt::Type::kPrint, line);
      if (!At(Token::Type::kNewline) && !At(Token::Type::kEnd)) s->expr = ParseExpr();
      EndOfStatement();
      return s;
    }
    if (Accept("try")) return ParseTry(line);
    if (Accept("raise")) {
      auto s = Make(Stmt::Type::kRaise, line);
      s->expr = ParseExpr();
      EndOfStatement();
      return s;
    }
    // "Call" is optional and has no effect on the tree.
    if (Accept("call")) {}
    // A closing word that reaches this point has no open block to close. Without the check a lone
    // "Next" or "Loop" would parse as a variable name and pass for a statement.
    for (const char* w : {"end", "else", "elseif", "next", "wend", "loop", "case", "catch", "finally", "then", "sub", "function"})
      if (IsWord(w)) Unexpected();
    return ParseSimple(line);
  }

  // Assignment, compound assignment or a call (parentheses optional).
  std::unique_ptr<Stmt> ParseSimple(int line) {
    // Reads only a postfix expression. ParseExpr would take the "=" of x = 5 as a comparison and
    // leave no assignment to find.
    ExprPtr target = ParsePostfix();
    if (AcceptSymbol("=")) {
      auto s = Make(Stmt::Type::kAssign, line);
      s->target = std::move(target);
      s->expr = ParseExpr();
      EndOfStatement();
      return s;
    }
    for (const char* op : {"+=", "-=", "*=", "/="}) {
      if (AcceptSymbol(op)) {
        auto s = Make(Stmt::Type::kCompound, line);
        // Keeps just the arithmetic operator: "+=" is stored as "+".
        s->op = std::string(1, op[0]);
        s->target = std::move(target);
        s->expr = ParseExpr();
        EndOfStatement();
        return s;
      }
    }
    // Only these forms may stand alone as a statement; a literal or a parenthesised sum such as (a
    // + b) is refused.
    if (target->type != Expr::Type::kName && target->type != Expr::Type::kMember && target->type != Expr::Type::kCall &&
        target->type != Expr::Type::kNew)
      Fail("expected a statement");
    auto s = Make(Stmt::Type::kExpr, line);
    // Anything left on the line is an argument list: in Beep 1, 2 the name is read first, then
    // wrapped in a call with two arguments. A name with nothing after it stays a plain kName
    // expression.
    if (!At(Token::Type::kNewline) && !At(Token::Type::kEnd)) {
      // a call without parentheses: name arg, arg
      auto call = std::make_unique<Expr>();
      call->type = Expr::Type::kCall;
      // The position has to be copied before target is moved into the call, which leaves it null.
      call->line = target->line;
      call->column = target->column;
      call->base = std::move(target);
      do call->args.push_back(ParseExpr());
      while (AcceptSymbol(","));
      target = std::move(call);
    }
    EndOfStatement();
    s->expr = std::move(target);
    return s;
  }

  // Gathers all names before the type, so in Dim a, b As Integer both share the one declared type
  // and the one initial value.
  std::unique_ptr<Stmt> ParseDim() {
    auto s = Make(Stmt::Type::kDim, Cur().line);
    Next();
    bool array = false;
    do {
      s->names.push_back(ExpectName());
      if (AcceptSymbol("(")) {
        array = true;
        // Empty parentheses declare an array without a size and leave dimension null.
        if (!IsSymbol(")")) s->dimension = ParseExpr();
        ExpectSymbol(")");
      }
    } while (AcceptSymbol(","));
    if (Accept("as")) {
      if (Accept("new")) {
        s->dim_new = true;
        s->decl_type = ParseType();
        if (AcceptSymbol("(")) s->new_args = ParseArgs();
      } else {
        s->decl_type = ParseType();
      }
    }
    s->decl_type.array = s->decl_type.array || array;
    if (AcceptSymbol("=")) {
      // With "As New" the initial value is the new object, so a second one after "=" is an error.
      if (s->dim_new) Fail("'As New' takes no '='");
      s->expr = ParseExpr();
    }
    EndOfStatement();
    return s;
  }

  std::unique_ptr<Stmt> ParseIf(int line) {
    auto s = Make(Stmt::Type::kIf, line);
    s->expr = ParseExpr();
    Expect("then");
    // Whatever follows "Then" on the same line selects the one-line form, which has no End If.
    if (!At(Token::Type::kNewline)) {  // one line: If c Then stmt [Else stmt]
      s->body.push_back(ParseInline());
      if (Accept("else")) s->else_body.push_back(ParseInline());
      EndOfStatement();
      return s;
    }
    s->body = ParseBlock();
    // Each branch body ends at the next closing word, and the loop decides whether that word opens
    // another branch. Anything but ElseIf or Else leaves the loop and must be End If.
    for (;;) {
      if (Accept("elseif")) {
        ExprPtr cond = ParseExpr();
        Expect("then");
        EndOfStatement();
        s->elseifs.emplace_back(std::move(cond), ParseBlock());
      } else if (Accept("else")) {
        // Stored as one more elseif rather than a nested If, so a single End If closes the whole
        // chain.
        if (Accept("if")) {  // "Else If" on one line
          ExprPtr cond = ParseExpr();
          Expect("then");
          EndOfStatement();
          s->elseifs.emplace_back(std::move(cond), ParseBlock());
          continue;
        }
        EndOfStatement();
        s->else_body = ParseBlock();
      } else {
        break;
      }
    }
    Expect("end");
    Expect("if");
    EndOfStatement();
    return s;
  }

  // A statement inside a one-line If: stops before Else.
  std::unique_ptr<Stmt> ParseInline() {
    // Does not check for the end of the statement, because "Else" may follow; ParseIf does so
    // after both branches. Expressions stop at "Else" by themselves, as it is no operator.
    int line = Cur().line;
    if (Accept("return")) {
      auto s = Make(Stmt::Type::kReturn, line);
      // "Else" must be ruled out here, or a bare Return before it would try to read "Else" as its
      // value.
      if (!At(Token::Type::kNewline) && !IsWord("else")) s->expr = ParseExpr();
      return s;
    }
    if (Accept("print")) {
      auto s = Make(Stmt::Type::kPrint, line);
      if (!At(Token::Type::kNewline) && !IsWord("else")) s->expr = ParseExpr();
      return s;
    }
    if (IsWord("exit") || IsWord("continue")) {
      auto s = Make(IsWord("exit") ? Stmt::Type::kExit : Stmt::Type::kContinue, line);
      Next();
      for (const char* w : {"for", "while", "do", "sub", "function", "select"})
        if (Accept(w)) s->op = w;
      return s;
    }
    if (Accept("raise")) {
      auto s = Make(Stmt::Type::kRaise, line);
      s->expr = ParseExpr();
      return s;
    }
    // As in ParseSimple, the target is read as a postfix expression so that "=" remains visible as
    // an assignment.
    ExprPtr target = ParsePostfix();
    auto s = Make(Stmt::Type::kExpr, line);
    if (AcceptSymbol("=")) {
      s->type = Stmt::Type::kAssign;
      s->target = std::move(target);
      s->expr = ParseExpr();
      return s;
    }
    s->expr = std::move(target);
    return s;
  }

  // Handles both loop forms; "For" is already consumed, and the word "Each" tells them apart.
  std::unique_ptr<Stmt> ParseFor(int line) {
    if (Accept("each")) {
      auto s = Make(Stmt::Type::kForEach, line);
      s->names.push_back(ExpectName());
      if (Accept("as")) s->decl_type = ParseType();
      Expect("in");
      s->expr = ParseExpr();
      EndOfStatement();
      s->body = ParseBlock();
      Expect("next");
      // The loop variable may be repeated after "Next"; it is skipped.
      if (At(Token::Type::kIdent)) Next();
      EndOfStatement();
      return s;
    }
    auto s = Make(Stmt::Type::kFor, line);
    s->names.push_back(ExpectName());
    if (Accept("as")) s->decl_type = ParseType();
    ExpectSymbol("=");
    s->expr = ParseExpr();
    // op is set only for a downward loop and stays empty for "To".
    if (Accept("downto")) s->op = "downto";
    else Expect("to");
    s->limit = ParseExpr();
    // step stays null when no Step is given.
    if (Accept("step")) s->step = ParseExpr();
    EndOfStatement();
    s->body = ParseBlock();
    Expect("next");
    if (At(Token::Type::kIdent)) Next();
    EndOfStatement();
    return s;
  }

  // The condition may stand after Do or after Loop. With neither, expr stays null and op empty.
  std::unique_ptr<Stmt> ParseDo(int line) {
    auto s = Make(Stmt::Type::kDo, line);
    if (IsWord("until") || IsWord("while")) {
      s->op = Next().lower;
      s->expr = ParseExpr();
    }
    EndOfStatement();
    s->body = ParseBlock();
    Expect("loop");
    if (IsWord("until") || IsWord("while")) {
      // A condition already read after Do means the loop would have two tests.
      if (s->expr) Fail("a Do loop tests at one end only");
      s->op = Next().lower;
      s->expr = ParseExpr();
      s->test_at_end = true;
    }
    EndOfStatement();
    return s;
  }

  std::unique_ptr<Stmt> ParseSelect(int line) {
    Expect("case");
    auto s = Make(Stmt::Type::kSelect, line);
    s->expr = ParseExpr();
    EndOfStatement();
    // Allows blank lines between the Select line and the first Case.
    SkipNewlines();
    while (Accept("case")) {
      CaseClause clause;
      // "Case Else" is recorded as a clause with no tests, so an empty test list has a meaning of
      // its own.
      if (!Accept("else")) {
        do {
          CaseClause::Test test;
          // A test takes one of three forms: Case Is < 5 fills is_op and value, Case 1 To 5 fills
          // value and upto, and Case 7 fills value alone. One Case may list several, separated by
          // commas.
          if (Accept("is")) {
            for (const char* op : {"=", "<>", "<=", ">=", "<", ">"})
              if (AcceptSymbol(op)) {
                test.is_op = op;
                break;
              }
            if (test.is_op.empty()) Fail("expected a comparison after 'Case Is'");
          }
          test.value = ParseExpr();
          // "To" is tried only without a comparison operator, so Case Is > 1 To 5 fails at the
          // end-of-statement check.
          if (test.is_op.empty() && Accept("to")) test.upto = ParseExpr();
          clause.tests.push_back(std::move(test));
        } while (AcceptSymbol(","));
      }
      EndOfStatement();
      clause.body = ParseBlock();
      s->cases.push_back(std::move(clause));
    }
    Expect("end");
    Expect("select");
    EndOfStatement();
    return s;
  }

  std::unique_ptr<Stmt> ParseTry(int line) {
    auto s = Make(Stmt::Type::kTry, line);
    EndOfStatement();
    s->body = ParseBlock();
    while (Accept("catch")) {
      CatchClause c;
      // Both the variable and its class are optional; a bare Catch leaves the two names empty.
      if (At(Token::Type::kIdent)) {
        c.variable = Next().text;
        if (Accept("as")) c.class_name = ParseType().written;
      }
      EndOfStatement();
      c.body = ParseBlock();
      s->catches.push_back(std::move(c));
    }
    if (Accept("finally")) {
      EndOfStatement();
      // The Finally body is kept in else_body. The flag records that the clause was present even
      // if its body is empty.
      s->has_finally = true;
      s->else_body = ParseBlock();
    }
    Expect("end");
    Expect("try");
    EndOfStatement();
    return s;
  }

  // ---- expressions ----
  ExprPtr Node(Expr::Type type, const Token& at) {
    auto e = std::make_unique<Expr>();
    e->type = type;
    e->line = at.line;
    e->column = at.column;
    return e;
  }
  ExprPtr Binary(std::string op, ExprPtr l, ExprPtr r, const Token& at) {
    auto e = Node(Expr::Type::kBinary, at);
    e->op = std::move(op);
    e->base = std::move(l);
    e->rhs = std::move(r);
    return e;
  }

  bool AtOperatorOf(const Level& level) const {
    for (const char* op : level.ops) {
      if (level.type == Token::Type::kIdent ? IsWord(op) : IsSymbol(op)) return true;
    }
    return false;
  }
  // Parses one level and recurses with the rest of the span for its operands; an empty span calls
  // the given operand method. The loop folds to the left, so 7 - 2 - 1 becomes (7 - 2) - 1 = 4. In
  // 1 + 2 * 3 the right operand of "+" comes from the deeper levels, which have already joined 2 *
  // 3.
  ExprPtr ParseLevels(std::span<const Level> levels, ExprPtr (Parser::*operand)()) {
    if (levels.empty()) return (this->*operand)();
    ExprPtr l = ParseLevels(levels.subspan(1), operand);
    while (AtOperatorOf(levels.front())) {
      const Token& at = Next();
      // Word operators are stored in lower case so that "MOD" and "Mod" yield the same op.
      std::string op = levels.front().type == Token::Type::kIdent ? at.lower : at.text;
      l = Binary(std::move(op), std::move(l), ParseLevels(levels.subspan(1), operand), at);
    }
    return l;
  }

  ExprPtr ParseExpr() { return ParseLevels(kLogicLevels, &Parser::ParseNot); }

  // Looser than the comparisons and tighter than "and": not a = b means not (a = b). The recursion
  // allows repeated "not".
  ExprPtr ParseNot() {
    if (IsWord("not")) {
      const Token& at = Next();
      auto e = Node(Expr::Type::kUnary, at);
      e->op = "not";
      e->base = ParseNot();
      return e;
    }
    return ParseCompare();
  }
  // Comparisons, "is" and "isa" share one level and group to the left: a = b = c is (a = b) = c.
  ExprPtr ParseCompare() {
    ExprPtr l = ParseArithmetic();
    for (;;) {
      bool matched = false;
      for (const char* op : {"=", "<>", "<=", ">=", "<", ">"}) {
        if (IsSymbol(op)) {
          const Token& at = Next();
          l = Binary(op, std::move(l), ParseArithmetic(), at);
          matched = true;
          break;
        }
      }
      if (matched) continue;
      if (IsWord("is")) {
        const Token& at = Next();
        l = Binary("is", std::move(l), ParseArithmetic(), at);
        continue;
      }
      if (IsWord("isa")) {
        const Token& at = Next();
        auto e = Node(Expr::Type::kIsA, at);
        e->base = std::move(l);
        // The right side of "isa" is a type name, not an expression, so it is stored as text in
        // the node.
        e->name = ParseType().written;
        l = std::move(e);
        continue;
      }
      return l;
    }
  }
  ExprPtr ParseArithmetic() { return ParseLevels(kArithmeticLevels, &Parser::ParseUnary); }
  // A sign applies to a whole power, so -2 ^ 2 is -(2 ^ 2) = -4.
  ExprPtr ParseUnary() {
    if (IsSymbol("-") || IsSymbol("+")) {
      const Token& at = Next();
      auto e = Node(Expr::Type::kUnary, at);
      e->op = at.text;
      e->base = ParseUnary();
      return e;
    }
    return ParsePower();
  }
  ExprPtr ParsePower() {
    ExprPtr l = ParsePostfix();
    if (IsSymbol("^")) {
      const Token& at = Next();
      // Taking the right side through ParseUnary allows a signed exponent such as 2 ^ -1 and makes
      // 2 ^ 3 ^ 2 equal 2 ^ 9 = 512.
      l = Binary("^", std::move(l), ParseUnary(), at);  // right-associative
    }
    return l;
  }

  std::vector<ExprPtr> ParseArgs() {  // after "(", through ")"
    std::vector<ExprPtr> args;
    if (!IsSymbol(")")) {
      do args.push_back(ParseExpr());
      while (AcceptSymbol(","));
    }
    ExpectSymbol(")");
    return args;
  }

  // Wraps a primary in member and call nodes from left to right, so a.b(1).c becomes member c of
  // the call on a.b. An array element such as a(0) yields the same kCall node as a function call,
  // as the syntax does not tell them apart.
  ExprPtr ParsePostfix() {
    ExprPtr e = ParsePrimary();
    for (;;) {
      if (IsSymbol(".")) {
        const Token& at = Next();
        auto m = Node(Expr::Type::kMember, at);
        // Any identifier will do after the dot, so a member may bear the name of a keyword, as in
        // x.End.
        if (!At(Token::Type::kIdent)) Fail("expected a name after '.'");
        m->name = Next().text;
        m->base = std::move(e);
        e = std::move(m);
      } else if (IsSymbol("(")) {
        const Token& at = Next();
        auto c = Node(Expr::Type::kCall, at);
        // The call takes the position of its callee's node rather than that of the "(".
        c->line = e->line;
        c->column = e->column;
        c->base = std::move(e);
        c->args = ParseArgs();
        // Marks the difference from the call node ParseSimple builds for arguments without
        // parentheses.
        c->parenthesised = true;
        e = std::move(c);
      } else {
        return e;
      }
    }
  }

  // Reads a literal, a name, New or a parenthesised expression. Each accepted case consumes its
  // tokens itself; failures are reported at the current token.
  ExprPtr ParsePrimary() {
    const Token& at = Cur();
    switch (at.type) {
      case Token::Type::kInteger: {
        Next();
        auto e = Node(Expr::Type::kLiteral, at);
        // A hex literal is marked by its leading "&". It may become UInt32 where a decimal one
        // goes to Int64: &hFFFFFFFF is UInt32, 4294967295 is Int64. Either form takes UInt64 above
        // 9223372036854775807.
        bool hex = at.text.size() > 1 && at.text[0] == '&';
        if (at.integer <= 0x7FFFFFFFull) e->value = Value::Integer(static_cast<int64_t>(at.integer));
        else if (hex && at.integer <= 0xFFFFFFFFull) e->value = Value::Integer(static_cast<int64_t>(at.integer), IntKind::kUInt32);
        else if (at.integer <= 0x7FFFFFFFFFFFFFFFull) e->value = Value::Integer(static_cast<int64_t>(at.integer), IntKind::kInt64);
        else e->value = Value::Integer(static_cast<int64_t>(at.integer), IntKind::kUInt64);
        return e;
      }
      case Token::Type::kDouble: {
        Next();
        auto e = Node(Expr::Type::kLiteral, at);
        e->value = Value::Double(at.number);
        return e;
      }
      case Token::Type::kString: {
        Next();
        auto e = Node(Expr::Type::kLiteral, at);
        e->value = Value::String(at.text);
        return e;
      }
      case Token::Type::kColor: {
        Next();
        auto e = Node(Expr::Type::kLiteral, at);
        e->value = Value::Color(static_cast<uint32_t>(at.integer));
        return e;
      }
      case Token::Type::kIdent: {
        if (at.lower == "true" || at.lower == "false") {
          Next();
          auto e = Node(Expr::Type::kLiteral, at);
          e->value = Value::Boolean(at.lower == "true");
          return e;
        }
        if (at.lower == "nil") {
          Next();
          // Nil is a literal node whose value is left at its default.
          return Node(Expr::Type::kLiteral, at);
        }
        if (at.lower == "new") {
          Next();
          auto e = Node(Expr::Type::kNew, at);
          e->name = ParseType().written;
          if (AcceptSymbol("(")) e->args = ParseArgs();
          return e;
        }
        // These words cannot start a value. Without the check, a missing operand as in "If x =
        // Then" would take "Then" as a variable name and the error would surface later, at the
        // wrong place.
        for (const char* w : {"then", "else", "end", "to", "step", "and", "or", "not", "mod", "is", "isa"})
          if (at.lower == w) Fail("expected a value");
        Next();
        auto e = Node(Expr::Type::kName, at);
        e->name = at.text;
        return e;
      }
      case Token::Type::kSymbol:
        if (at.text == "(") {
          Next();
          // Parentheses add no node; the grouping is already expressed by the shape of the inner
          // tree.
          ExprPtr inner = ParseExpr();
          ExpectSymbol(")");
          return inner;
        }
        break;
      default: break;
    }
    Fail("expected a value");
  }

  std::vector<Token> t_;
  // Index of the current token; it only moves forward and is kept within the list.
  size_t at_ = 0;
};

}  // namespace

// The tree is complete once this returns; a syntax error leaves as a ParseError with no partial
// result.
Program Parse(const std::string& source) { return Parser(Tokenize(source)).Run(); }

}  // namespace basic
