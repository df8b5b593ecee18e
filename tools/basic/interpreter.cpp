/*
 * Runs a parsed script by walking its tree: Exec carries out statements, Eval computes
 * expressions. Return, Exit and Continue travel as Flow codes handed up from block to block, with
 * exit_kind_ and return_value_ holding the details, while script exceptions travel as the C++
 * exception Raised. Variables live in globals_ or in the top entry of frames_, one scope for each
 * running call. line_ follows execution so that errors can name their place.
 */
#include "interpreter.h"

#include <algorithm>
#include <exception>

#include "stdlib.h"

namespace basic {

namespace {

// Used to make names case-insensitive. The cast to unsigned char is needed because tolower is
// undefined for negative values, which bytes above 127 may be.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

Interpreter::Interpreter(zekrt::Runtime& rt, std::ostream& out, std::vector<std::string> args)
    : rt_(rt), host_(rt), out_(out), args_(std::move(args)) {}

Interpreter::~Interpreter() {
  // Host references go before the runtime does.
  frames_.clear();
  globals_.clear();
  return_value_ = Value();
}

// Builds a host exception and throws it as Raised, the type ExecTry catches. The line is that of
// the statement or condition last started.
void Interpreter::Throw(const std::string& exception_class, const std::string& message) const {
  throw Raised{const_cast<HostValues&>(host_).NewException(exception_class, message), line_};
}

void Interpreter::Run(const Program& program) {
  // All functions are registered before the main block starts, so a call may come before the
  // definition. Only pointers are stored, so the program must outlive its use here. Foo and FOO
  // count as the same name.
  for (const auto& fn : program.functions) {
    std::string key = Lower(fn->name);
    if (functions_.count(key)) throw ScriptMistake(fn->line, "'" + fn->name + "' is defined twice");
    functions_[key] = fn.get();
  }
  Flow flow = ExecBlock(program.main);
  if (flow == Flow::kContinue) Mistake("'Continue' outside of a loop");
}

// ---- statements -------------------------------------------------------------

Interpreter::Flow Interpreter::ExecBlock(const Block& block) {
  // The first statement that ends in anything but kNormal stops the block, and the code climbs
  // until a loop, Select or call takes it.
  for (const auto& s : block) {
    Flow flow = Exec(*s);
    if (flow != Flow::kNormal) return flow;
  }
  return Flow::kNormal;
}

// Called after each pass of a loop's body; true means the loop must return `flow` to its caller. A
// bare Exit or Continue belongs to the innermost loop, a named one to the nearest loop of that
// kind. For Exit For in a While inside a For, the While sees "for", returns kExit with exit_kind_
// intact, and the For then clears both and ends normally. A Return passes through every loop
// unchanged.
bool Interpreter::LoopShouldStop(Flow& flow, const char* kind) {
  if (flow == Flow::kNormal) return false;
  bool mine = exit_kind_.empty() || exit_kind_ == kind;
  if (flow == Flow::kContinue && mine) {
    flow = Flow::kNormal;
    exit_kind_.clear();
    return false;
  }
  if (flow == Flow::kExit && mine) {
    flow = Flow::kNormal;
    exit_kind_.clear();
  }
  return true;
}

Interpreter::Flow Interpreter::Exec(const Stmt& s) {
  line_ = s.line;
  switch (s.type) {
    case Stmt::Type::kDim:
      // The initial value is worked out once per name, so Dim a, b As New C creates two objects.
      for (const std::string& name : s.names) {
        Value v;
        if (s.decl_type.array) {
          auto data = std::make_shared<ArrayData>();
          data->element_type = s.decl_type.name.empty() ? "variant" : s.decl_type.name;
          if (s.dimension) {
            // The dimension is the last index, not the count: a(2) has three items and a(-1) none.
            int64_t upper = host_.Int64Of(Convert(Eval(*s.dimension), "int64"));
            if (upper < -1 || upper > 100000000) Throw("OutOfBoundsException", "array size " + std::to_string(upper) + " out of range");
            TypeRef element = s.decl_type;
            // Without this, DefaultOf would be asked for arrays instead of single elements.
            element.array = false;
            for (int64_t i = 0; i <= upper; ++i) data->items.push_back(DefaultOf(element));
          }
          if (s.expr) {
            v = Convert(Eval(*s.expr), s.decl_type);
          } else {
            v = Value::Array(data);
          }
        } else if (s.dim_new) {
          v = New(s.decl_type.written, EvalArgs(s.new_args));
        } else if (s.expr) {
          v = Convert(Eval(*s.expr), s.decl_type);
          if (s.decl_type.name.empty()) v.boxed = false;
        } else {
          v = DefaultOf(s.decl_type);
        }
        // Declared after its value is computed, so inside a function Dim x = x can still read a
        // global x.
        Declare(name, s.decl_type, std::move(v));
      }
      return Flow::kNormal;
    case Stmt::Type::kAssign: Assign(*s.target, Eval(*s.expr)); return Flow::kNormal;
    case Stmt::Type::kCompound: {
      // The old value is read before the right-hand side runs: in x += f(), a change that f makes
      // to x is overwritten.
      Value now = Eval(*s.target);
      Assign(*s.target, Binary(s.op, now, Eval(*s.expr)));
      return Flow::kNormal;
    }
    case Stmt::Type::kExpr: {
      const Expr& e = *s.expr;
      if (e.type == Expr::Type::kName) {
        // A name alone is a call without arguments. Passing an empty list instead of null makes
        // EvalName refuse a class name or an array as a statement.
        std::vector<Value> none;
        EvalName(e, &none);
      } else {
        Eval(e);
      }
      return Flow::kNormal;
    }
    case Stmt::Type::kIf: {
      if (Truth(Eval(*s.expr))) return ExecBlock(s.body);
      for (const auto& [cond, body] : s.elseifs) {
        // An ElseIf stands on its own line, and an error in its condition should report that one.
        line_ = cond->line;
        if (Truth(Eval(*cond))) return ExecBlock(body);
      }
      return ExecBlock(s.else_body);
    }
    case Stmt::Type::kWhile:
      for (;;) {
        // The body has moved line_ on, so it is set back before the condition is evaluated again.
        line_ = s.line;
        if (!Truth(Eval(*s.expr))) return Flow::kNormal;
        Flow flow = ExecBlock(s.body);
        if (LoopShouldStop(flow, "while")) return flow;
      }
    case Stmt::Type::kDo:
      for (;;) {
        line_ = s.line;
        // Covers both forms: While stops when the condition is false, Until when it is true.
        // Without a condition, only the body can end the loop.
        if (s.expr && !s.test_at_end && Truth(Eval(*s.expr)) != (s.op == "while")) return Flow::kNormal;
        Flow flow = ExecBlock(s.body);
        if (LoopShouldStop(flow, "do")) return flow;
        if (s.expr && s.test_at_end && Truth(Eval(*s.expr)) != (s.op == "while")) return Flow::kNormal;
      }
    case Stmt::Type::kFor: return ExecFor(s);
    case Stmt::Type::kForEach: return ExecForEach(s);
    case Stmt::Type::kSelect: return ExecSelect(s);
    case Stmt::Type::kReturn:
      // No frame means the main block is running, where a bare Return ends the script.
      if (frames_.empty() && s.expr) Mistake("'Return' with a value outside of a Function");
      // CallFunction picks the value up from here once kReturn has climbed to it.
      return_value_ = s.expr ? Eval(*s.expr) : Value();
      return Flow::kReturn;
    case Stmt::Type::kExit:
      if (s.op == "sub" || s.op == "function") {
        return_value_ = Value();
        return Flow::kReturn;
      }
      exit_kind_ = s.op;
      return Flow::kExit;
    case Stmt::Type::kContinue: exit_kind_ = s.op; return Flow::kContinue;
    case Stmt::Type::kPrint: {
      std::string text = s.expr ? Text(Eval(*s.expr)) : "";
      out_ << text << '\n';
      // Flushed line by line, so the output is already out if a later statement fails.
      out_.flush();
      return Flow::kNormal;
    }
    case Stmt::Type::kTry: return ExecTry(s);
    case Stmt::Type::kRaise: {
      Value e = Eval(*s.expr);
      if (e.kind != Value::Kind::kObject || !rt_.IsA(e.object.get(), "RuntimeException"))
        Throw("TypeMismatchException", "Raise needs an exception, got " + KindName(e, rt_));
      // Throws the same object, so a Catch that raises its variable again passes on the original
      // exception, now with this line.
      throw Raised{e.object, s.line};
    }
  }
  return Flow::kNormal;
}

Interpreter::Flow Interpreter::ExecFor(const Stmt& s) {
  const std::string& name = s.names[0];
  Value start = Eval(*s.expr);
  // With a type, For declares its own variable; without one, the variable must already exist and
  // keeps its type.
  if (!s.decl_type.name.empty()) Declare(name, s.decl_type, Convert(start, s.decl_type));
  Slot* slot = Find(name);
  if (!slot) Mistake("unknown name '" + name + "'");
  if (s.decl_type.name.empty()) slot->value = Convert(start, slot->type);
  // Limit and step are evaluated once, after the variable has its start value.
  Value limit = Eval(*s.limit);
  Value step = s.step ? Eval(*s.step) : Value::Integer(1);
  // DownTo writes its step as a positive number: DownTo 1 Step 2 counts by -2.
  if (s.op == "downto") step = Binary("-", Value::Integer(0), step);
  if (!limit.is_number() || !step.is_number() || !slot->value.is_number())
    Throw("TypeMismatchException", "For needs numbers");
  // The sign of the step decides which side of the limit ends the loop.
  bool up = Compare(step, Value::Integer(0)) >= 0;
  for (;;) {
    // Looked up again rather than kept across the body, where a Dim may shadow the variable. The
    // test comes before the body, so a start past the limit runs nothing. For i = 1 To 10 Step 3
    // runs with 1, 4, 7 and 10, and leaves i at 13.
    slot = Find(name);
    int c = Compare(slot->value, limit);
    if (up ? c > 0 : c < 0) return Flow::kNormal;
    Flow flow = ExecBlock(s.body);
    if (LoopShouldStop(flow, "for")) return flow;
    line_ = s.line;
    slot = Find(name);
    slot->value = Convert(Binary("+", slot->value, step), slot->type);
  }
}

Interpreter::Flow Interpreter::ExecForEach(const Stmt& s) {
  Value over = Eval(*s.expr);
  if (over.kind != Value::Kind::kArray) Throw("TypeMismatchException", "For Each needs an array, got " + KindName(over, rt_));
  // Loops over a copy of the list, so items added or removed by the body do not change the passes.
  std::vector<Value> items = over.array->items;
  TypeRef type = s.decl_type;
  if (type.name.empty()) {
    if (Slot* existing = Find(s.names[0])) type = existing->type;
  }
  for (const Value& item : items) {
    line_ = s.line;
    // Declare writes to the current scope, so inside a function a global of the same name keeps
    // its value. With an empty array the variable is not declared at all.
    Declare(s.names[0], type, Convert(item, type));
    Flow flow = ExecBlock(s.body);
    if (LoopShouldStop(flow, "for")) return flow;
  }
  return Flow::kNormal;
}

Interpreter::Flow Interpreter::ExecSelect(const Stmt& s) {
  Value subject = Eval(*s.expr);
  for (const CaseClause& clause : s.cases) {
    // A clause without tests is Case Else and matches at once, so clauses after it are not
    // reached.
    bool hit = clause.tests.empty();
    for (const CaseClause::Test& test : clause.tests) {
      if (hit) break;
      Value v = Eval(*test.value);
      if (!test.is_op.empty()) {
        hit = Truth(Binary(test.is_op, subject, v));
      } else if (test.upto) {
        // The upper bound is evaluated only when the subject has passed the lower one.
        hit = Compare(subject, v) >= 0 && Compare(subject, Eval(*test.upto)) <= 0;
      } else {
        hit = Equal(subject, v);
      }
    }
    if (hit) {
      Flow flow = ExecBlock(clause.body);
      // Only Exit Select ends here. A bare Exit or a Continue goes on to the loop around the
      // Select.
      if (flow == Flow::kExit && exit_kind_ == "select") {
        exit_kind_.clear();
        return Flow::kNormal;
      }
      return flow;
    }
  }
  return Flow::kNormal;
}

// An exception that no clause takes, or that a Catch body raises, is held in `pending` so that
// Finally runs before it goes on.
Interpreter::Flow Interpreter::ExecTry(const Stmt& s) {
  Flow flow = Flow::kNormal;
  std::exception_ptr pending;
  try {
    flow = ExecBlock(s.body);
  } catch (Raised& raised) {
    const CatchClause* chosen = nullptr;
    for (const CatchClause& c : s.catches) {
      // The first matching clause wins, so a clause for a base class hides those for its
      // subclasses below it.
      if (c.class_name.empty() || rt_.IsA(raised.exception.get(), c.class_name)) {
        chosen = &c;
        break;
      }
    }
    if (!chosen) {
      pending = std::current_exception();
    } else {
      if (!chosen->variable.empty()) {
        TypeRef type;
        type.written = chosen->class_name.empty() ? "RuntimeException" : chosen->class_name;
        type.name = Lower(type.written);
        // Goes into the current scope like a Dim and stays there after the Try.
        Declare(chosen->variable, type, Value::Object(raised.exception));
      }
      try {
        flow = ExecBlock(chosen->body);
      } catch (Raised&) {
        pending = std::current_exception();
      }
    }
  }
  if (s.has_finally) {
    Flow after = ExecBlock(s.else_body);
    // A Return, Exit or Continue in Finally replaces the outcome of the Try and drops a pending
    // exception.
    if (after != Flow::kNormal) return after;
  }
  if (pending) std::rethrow_exception(pending);
  return flow;
}

// ---- variables ----------------------------------------------------------------

Interpreter::Slot* Interpreter::Find(const std::string& name) {
  // Searches the running call's scope, then the globals. The scopes of its callers are not
  // searched.
  std::string key = Lower(name);
  if (!frames_.empty()) {
    auto it = frames_.back().find(key);
    if (it != frames_.back().end()) return &it->second;
  }
  auto it = globals_.find(key);
  return it == globals_.end() ? nullptr : &it->second;
}

// Stores the value as given, so callers convert it first. Blocks have no scope of their own: a Dim
// inside an If is visible in the rest of the function, and a repeated Dim replaces the variable.
void Interpreter::Declare(const std::string& name, const TypeRef& type, Value value) {
  std::string key = Lower(name);
  if (functions_.count(key)) Mistake("'" + name + "' is already a Sub or Function");
  Scope& scope = frames_.empty() ? globals_ : frames_.back();
  scope[key] = Slot{std::move(value), type};
}

void Interpreter::Assign(const Expr& target, Value value) {
  switch (target.type) {
    case Expr::Type::kName: {
      Slot* slot = Find(target.name);
      if (!slot) Mistake("unknown name '" + target.name + "' (declare it with Dim)");
      slot->value = Convert(value, slot->type);
      return;
    }
    case Expr::Type::kMember: SetMember(Eval(*target.base), target.name, {}, value); return;
    case Expr::Type::kCall: {
      std::vector<Value> args = EvalArgs(target.args);
      // A member with arguments, as in d.Value(k) = v, is set through the member with its
      // arguments; it is not read and then indexed.
      if (target.base->type == Expr::Type::kMember) {
        SetMember(Eval(*target.base->base), target.base->name, args, value);
        return;
      }
      // The evaluated Value shares its ArrayData with the variable, so the write below changes the
      // variable's own array.
      Value base = Eval(*target.base);
      if (base.kind != Value::Kind::kArray) Mistake("cannot assign to this");
      if (args.size() != 1) Mistake("an array takes one index");
      int64_t i = host_.Int64Of(Convert(args[0], "int64"));
      if (i < 0 || static_cast<size_t>(i) >= base.array->items.size())
        Throw("OutOfBoundsException", "index " + std::to_string(i) + " is outside 0 to " +
                                          std::to_string(static_cast<int64_t>(base.array->items.size()) - 1));
      base.array->items[static_cast<size_t>(i)] = Convert(value, base.array->element_type);
      return;
    }
    default: Mistake("cannot assign to this");
  }
}

// ---- expressions ----------------------------------------------------------------

std::vector<Value> Interpreter::EvalArgs(const std::vector<ExprPtr>& args) {
  std::vector<Value> out;
  out.reserve(args.size());
  for (const auto& a : args) out.push_back(Eval(*a));
  return out;
}

Value Interpreter::Eval(const Expr& e) {
  switch (e.type) {
    case Expr::Type::kLiteral: return e.value;
    case Expr::Type::kName: return EvalName(e, nullptr);
    case Expr::Type::kMember: {
      Value base = Eval(*e.base);
      return Member(base, e.name, {});
    }
    case Expr::Type::kCall: {
      if (e.base->type == Expr::Type::kName) {
        std::vector<Value> args = EvalArgs(e.args);
        return EvalName(*e.base, &args);
      }
      if (e.base->type == Expr::Type::kMember) {
        // The object is evaluated before the arguments.
        Value base = Eval(*e.base->base);
        return Member(base, e.base->name, EvalArgs(e.args));
      }
      Value base = Eval(*e.base);
      return Index(base, EvalArgs(e.args));
    }
    case Expr::Type::kNew: return New(e.name, EvalArgs(e.args));
    case Expr::Type::kUnary: {
      Value v = Eval(*e.base);
      if (e.op == "not") {
        if (v.kind == Value::Kind::kBoolean) return Value::Boolean(v.i == 0);
        // On integers Not flips the bits: Not 5 is -6.
        if (v.kind == Value::Kind::kInteger) return Value::Integer(~v.i, v.int_kind);
        if (v.boxed) return Value::Boolean(!Truth(v));
        Throw("TypeMismatchException", "Not needs a Boolean or an integer, got " + KindName(v, rt_));
      }
      if (e.op == "+") return v;
      // Negation is a subtraction from zero; the zero takes the operand's integer kind.
      return Binary("-", Value::Integer(0, v.kind == Value::Kind::kInteger ? v.int_kind : IntKind::kInt32), v);
    }
    case Expr::Type::kBinary: {
      Value a = Eval(*e.base);
      // A False left side settles And, and a True one settles Or, without running the right side,
      // so x <> Nil And x.Count > 0 does not touch a Nil x. With a left side that is not a
      // Boolean, both sides are evaluated.
      if (e.op == "and" && a.kind == Value::Kind::kBoolean && a.i == 0) return a;
      if (e.op == "or" && a.kind == Value::Kind::kBoolean && a.i != 0) return a;
      Value b = Eval(*e.rhs);
      if (e.op == "is") {
        // Nil counts as an object here, so x Is Nil works; what is compared is identity, not
        // content.
        bool a_obj = a.kind == Value::Kind::kObject || a.is_nil();
        bool b_obj = b.kind == Value::Kind::kObject || b.is_nil();
        if (!a_obj || !b_obj) Throw("TypeMismatchException", "Is compares objects");
        return Value::Boolean(a.object.get() == b.object.get());
      }
      return Binary(e.op, a, b);
    }
    case Expr::Type::kIsA: {
      Value v = Eval(*e.base);
      if (!IsClass(e.name)) Mistake("unknown class '" + e.name + "'");
      return Value::Boolean(v.kind == Value::Kind::kObject && rt_.IsA(v.object.get(), e.name));
    }
  }
  return {};
}

// A name with or without arguments: a variable (an array is indexed), a Sub
// or Function of the script, a standard function, or a class.
Value Interpreter::EvalName(const Expr& e, std::vector<Value>* args) {
  // Variables come first, so one named like a standard function hides it. The script's own
  // functions likewise come before the standard ones.
  if (Slot* slot = Find(e.name)) {
    if (!args) return slot->value;
    return Index(slot->value, *args);
  }
  std::string key = Lower(e.name);
  if (auto it = functions_.find(key); it != functions_.end()) return CallFunction(*it->second, args ? *args : std::vector<Value>{});
  if (const Builtin* b = FindBuiltin(key)) {
    std::vector<Value> none;
    std::vector<Value>& given = args ? *args : none;
    // Checked here, so a standard function can rely on getting at least min_args arguments.
    if (given.size() < b->min_args || given.size() > b->max_args)
      Mistake(e.name + " takes " +
              (b->min_args == b->max_args ? std::to_string(b->min_args)
                                          : std::to_string(b->min_args) + " to " + std::to_string(b->max_args)) +
              " arguments, not " + std::to_string(given.size()));
    return b->fn(*this, given);
  }
  if (!args && key == "binarystream") return Value::Class("BinaryStream");
  // Takes the class name in the host's spelling, however the script wrote it.
  if (!args && IsClass(e.name)) return Value::Class(rt_.FindClass(e.name)->name);
  Mistake("unknown name '" + e.name + "'");
}

Value Interpreter::Index(const Value& base, const std::vector<Value>& args) {
  if (base.kind != Value::Kind::kArray) {
    // Empty parentheses after a value that is not an array change nothing: x() is x.
    if (args.empty()) return base;
    if (base.is_nil()) Throw("NilObjectException", "indexing Nil");
    Throw("TypeMismatchException", KindName(base, rt_) + " cannot be indexed");
  }
  if (args.size() != 1) Mistake("an array takes one index");
  int64_t i = host_.Int64Of(Convert(args[0], "int64"));
  if (i < 0 || static_cast<size_t>(i) >= base.array->items.size())
    Throw("OutOfBoundsException", "index " + std::to_string(i) + " is outside 0 to " +
                                      std::to_string(static_cast<int64_t>(base.array->items.size()) - 1));
  return base.array->items[static_cast<size_t>(i)];
}

Value Interpreter::CallFunction(const Function& fn, std::vector<Value> args) {
  if (args.size() > fn.params.size())
    Mistake(fn.name + " takes at most " + std::to_string(fn.params.size()) + " arguments, not " + std::to_string(args.size()));
  // Each script call nests several C++ calls, so depth is limited before the native stack runs
  // out, and the script gets an exception it can catch.
  if (frames_.size() > 2000) Throw("RuntimeException", "stack overflow: calls nested too deep");
  Scope scope;
  for (size_t i = 0; i < fn.params.size(); ++i) {
    const Param& p = fn.params[i];
    Value v;
    if (i < args.size()) {
      v = std::move(args[i]);
    } else if (p.default_value) {
      // The new scope is not in place yet, so names in a default value are looked up in the
      // caller's scope, and earlier parameters are not visible.
      v = Eval(*p.default_value);
    } else {
      Mistake(fn.name + " needs its argument '" + p.name + "'");
    }
    scope[Lower(p.name)] = Slot{Convert(v, p.type), p.type};
  }
  int caller_line = line_;
  frames_.push_back(std::move(scope));
  // Removes the frame on every way out, exceptions included, so a Catch in the caller finds its
  // own variables on top.
  struct Pop {
    Interpreter* self;
    ~Pop() { self->frames_.pop_back(); }
  } pop{this};
  Flow flow = ExecBlock(fn.body);
  // A loop in the caller must not be ended or continued from inside the called function.
  if (flow == Flow::kExit || flow == Flow::kContinue) Mistake("'" + std::string(flow == Flow::kExit ? "Exit" : "Continue") + "' outside of a loop");
  Value result = std::move(return_value_);
  return_value_ = Value();
  // The rest of the calling statement reports errors under its own line again.
  line_ = caller_line;
  if (fn.is_sub) return {};
  // A Function that reaches its end without Return gives the default of its result type.
  return flow == Flow::kReturn ? Convert(result, fn.result) : DefaultOf(fn.result);
}

bool Interpreter::IsClass(const std::string& name) const { return rt_.FindClass(name) != nullptr; }

}  // namespace basic
