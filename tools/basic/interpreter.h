// Runs a parsed script on the host runtime: statements, expressions and the
// calls into the plugin's classes, on the host's thread.
#ifndef ZEK_BASIC_INTERPRETER_H
#define ZEK_BASIC_INTERPRETER_H

#include <map>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "ast.h"
#include "host_values.h"
#include "value.h"

namespace basic {

// An exception of the script (a host exception object), on its way up.
struct Raised {
  zekrt::ObjectRef exception;
  int line = 0;
};

// A mistake the dialect's compiler would have caught (unknown name, wrong
// number of arguments); not catchable by the script.
struct ScriptMistake : std::runtime_error {
  ScriptMistake(int line_, const std::string& what) : std::runtime_error(what), line(line_) {}
  int line;
};

class Interpreter {
 public:
  // `args`: the script's path, then its arguments (Args).
  Interpreter(zekrt::Runtime& rt, std::ostream& out, std::vector<std::string> args);
  ~Interpreter();

  // Runs the script's main statements. Throws Raised (uncaught) or ScriptMistake.
  void Run(const Program& program);

  // For the standard library and members.
  HostValues& host() { return host_; }
  zekrt::Runtime& rt() { return rt_; }
  const std::vector<std::string>& args() const { return args_; }
  [[noreturn]] void Throw(const std::string& exception_class, const std::string& message) const;
  [[noreturn]] void Mistake(const std::string& what) const { throw ScriptMistake(line_, what); }
  Value Convert(const Value& v, const TypeRef& type) const;
  Value Convert(const Value& v, const std::string& type_name) const;
  Value DefaultOf(const TypeRef& type) const;
  bool Equal(const Value& a, const Value& b) const;
  int Compare(const Value& a, const Value& b) const;  // <0, 0, >0
  Value Binary(const std::string& op, const Value& a, const Value& b) const;
  std::string Text(const Value& v) const;  // Print's and Str's text
  bool Truth(const Value& v) const;
  bool IsClass(const std::string& name) const;  // a class the script may name
  int line() const { return line_; }

 private:
  enum class Flow { kNormal, kExit, kContinue, kReturn };
  struct Slot {
    Value value;
    TypeRef type;
  };
  using Scope = std::map<std::string, Slot>;

  Flow ExecBlock(const Block& block);
  Flow Exec(const Stmt& s);
  Flow ExecFor(const Stmt& s);
  Flow ExecForEach(const Stmt& s);
  Flow ExecTry(const Stmt& s);
  Flow ExecSelect(const Stmt& s);
  // A loop body's flow: consumes Exit/Continue meant for `kind`.
  bool LoopShouldStop(Flow& flow, const char* kind);

  Value Eval(const Expr& e);
  std::vector<Value> EvalArgs(const std::vector<ExprPtr>& args);
  Value EvalName(const Expr& e, std::vector<Value>* args);
  Value CallFunction(const Function& fn, std::vector<Value> args);
  Value Index(const Value& base, const std::vector<Value>& args);
  void Assign(const Expr& target, Value value);
  Slot* Find(const std::string& name);
  void Declare(const std::string& name, const TypeRef& type, Value value);

  // members.cpp
  Value Member(const Value& base, const std::string& name, const std::vector<Value>& args);
  void SetMember(const Value& base, const std::string& name, const std::vector<Value>& args, const Value& value);
  Value ClassMember(const std::string& class_name, const std::string& name, const std::vector<Value>& args);
  Value PluginMember(const Value& self, const std::string& name, const std::vector<Value>& args);
  Value New(const std::string& class_name, const std::vector<Value>& args);
  Value Finish(zekrt::CallResult result, const std::string& method);

  zekrt::Runtime& rt_;
  HostValues host_;
  std::ostream& out_;
  std::vector<std::string> args_;
  std::map<std::string, const Function*> functions_;
  Scope globals_;
  std::vector<Scope> frames_;  // one per running Sub/Function
  Value return_value_;
  std::string exit_kind_;
  int line_ = 0;
};

}  // namespace basic

#endif
