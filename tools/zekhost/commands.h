// The commands of zekhost. Each takes the loaded session and its parsed
// arguments and returns the exit status (0 all well, 1 some file failed);
// a usage mistake throws UsageError.
#ifndef ZEKHOST_COMMANDS_H
#define ZEKHOST_COMMANDS_H

#include <span>

#include "cli.h"
#include "session.h"

namespace zekhost {

struct Command {
  const char* name;
  const char* usage;  // the --help text
  std::span<const OptionSpec> options;
  bool needs_plugin;
  int (*run)(Session* session, const Args& args);
};

// All commands, in the order --help lists them.
std::span<const Command> Commands();

int RunInfo(Session* session, const Args& args);
int RunThumb(Session* session, const Args& args);
int RunConvert(Session* session, const Args& args);
int RunKeys(Session* session, const Args& args);
int RunTypes(Session* session, const Args& args);
int RunClasses(Session* session, const Args& args);
int RunSample(Session* session, const Args& args);

// Prints "zekhost: FILE: message" on stderr.
void ReportFileError(const std::string& file, const std::string& message);

}  // namespace zekhost

#endif
