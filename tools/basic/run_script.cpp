/*
 * Runs BASIC scripts, from the command line or from source text already in memory. RunCommand
 * reads the options before the command word, loads the script and the plugin's runtime, then
 * passes both to RunSource. RunSource parses, interprets and turns each kind of failure into a
 * message and an exit status. That status becomes the command's own unless the optional leak check
 * finds something.
 */
#include "run_script.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

#include "interpreter.h"
#include "lexer.h"
#include "zekhost/locations.h"
#include "parser.h"

namespace basic {

int RunSource(zekrt::Runtime& rt, const std::string& script_name, const std::string& source,
              const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  Program program;
  try {
    // Parsing finishes before an interpreter exists, so a script with a syntax error produces no
    // output of its own.
    program = Parse(source);
  } catch (const ParseError& e) {
    err << script_name << ":" << e.line << ":" << e.column << ": parse error: " << e.what() << "\n";
    return 2;
  }
  // The script name goes first, which puts it at index 0 and the caller's arguments from 1.
  std::vector<std::string> all{script_name};
  all.insert(all.end(), args.begin(), args.end());
  Interpreter interpreter(rt, out, all);
  try {
    interpreter.Run(program);
  } catch (const Raised& raised) {
    zekrt::ExceptionView e = rt.DescribeException(raised.exception.get());
    err << script_name << ":" << raised.line << ": " << e.class_name << ": " << (e.message_nil ? "" : e.message) << "\n";
    return 1;
  } catch (const ScriptMistake& m) {
    err << script_name << ":" << m.line << ": error: " << m.what() << "\n";
    return 1;
  }
  return 0;
}

int RunCommand(const std::vector<std::string>& words, size_t at, char** argv) {
  zekhost::Locations where = zekhost::DefaultLocations();
  std::string plugin = where.plugin;
  // The bound i + 1 < at keeps an option's value before the command word, so a --plugin among the
  // script's own arguments is left alone. The last --plugin wins.
  for (size_t i = 0; i + 1 < at; ++i) {
    if (words[i] == "--plugin") plugin = words[i + 1];
    if (words[i] == "--system") {
      std::string error = zekhost::UseSystem(words[i + 1], where, argv);
      if (!error.empty()) {
        std::cerr << "zekhost: " << error << "\n";
        return 1;
      }
    }
  }
  if (at + 1 >= words.size() || words[at + 1] == "--help" || words[at + 1] == "-h") {
    std::cerr << "usage: zekhost run SCRIPT [ARG...]\nRuns a BASIC script on the host runtime with the plugin loaded.\n";
    // A missing script is a usage error with status 2, while asking for help succeeds.
    return at + 1 >= words.size() ? 2 : 0;
  }
  const std::string& script = words[at + 1];
  std::ifstream in(script, std::ios::binary);
  if (!in) {
    std::cerr << "zekhost: " << script << ": cannot read the script\n";
    return 1;
  }
  std::stringstream source;
  source << in.rdbuf();
  std::vector<std::string> args(words.begin() + static_cast<long>(at) + 2, words.end());

  auto loaded = zekrt::Runtime::Load(plugin, zekrt::HostConfig{});
  if (!loaded) {
    std::cerr << "zekhost: cannot load the plugin " << plugin << ": " << loaded.error() << "\n";
    return 1;
  }
  std::unique_ptr<zekrt::Runtime> rt = std::move(*loaded);
  int status = RunSource(*rt, script, source.str(), args, std::cout, std::cerr);
  std::cout.flush();
  // With ZEKHOST_CHECK_LEAKS=1 nothing may outlive the script.
  const char* check = std::getenv("ZEKHOST_CHECK_LEAKS");
  if (check && std::strcmp(check, "1") == 0) {
    // The interpreter and program were destroyed when RunSource returned, so their references no
    // longer count here.
    std::string report = rt->LeakReport();
    for (const std::string& p : rt->Problems()) report += "problem: " + p + "\n";
    // Both reports above need the runtime alive; the CoreFoundation one is taken after it is gone,
    // so what the runtime itself held is not counted.
    rt.reset();
    std::string cf = zekrt::Runtime::CoreFoundationLeakReport();
    if (!report.empty()) std::cerr << "zekhost: host objects outlived the script:\n" << report;
    if (!cf.empty()) std::cerr << "zekhost: CoreFoundation objects outlived the script: " << cf;
    if (!report.empty() || !cf.empty()) return 3;
  }
  return status;
}

}  // namespace basic
