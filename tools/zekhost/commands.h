// The commands of zekhost. Each takes the loaded session and its parsed
// arguments and returns the exit status (0 all well, 1 some file failed);
// a usage mistake throws UsageError.
#ifndef ZEKHOST_COMMANDS_H
#define ZEKHOST_COMMANDS_H

#include <span>
#include <string>
#include <utility>
#include <vector>

#include "cli.h"
#include "session.h"

namespace zekhost {

struct Command {
  const char* name;
  const char* summary;  // one line: what it is for
  const char* usage;    // the --help text after the summary, ending in an example
  std::span<const OptionSpec> options;
  bool needs_plugin;
  int (*run)(Session* session, const Args& args);
};

// All commands, in the order --help lists them.
std::span<const Command> Commands();

int RunInfo(Session* session, const Args& args);
// info with -t, --csv or --tsv: the entries asked for, a row per image.
int RunInfoSelected(Session* session, const Args& args);
int RunThumb(Session* session, const Args& args);
int RunConvert(Session* session, const Args& args);
int RunKeys(Session* session, const Args& args);
int RunTypes(Session* session, const Args& args);
int RunClasses(Session* session, const Args& args);
int RunSample(Session* session, const Args& args);
int RunReport(Session* session, const Args& args);

// The (input, output) pairs of thumb or convert FILE... -o DIR, named as
// one process running the batch names them, and the folder.
struct BatchPlan {
  std::vector<std::pair<std::string, std::string>> jobs;  // (input as named, output)
  std::string folder;                                      // -o DIR or the template
  bool walk_failed = false;                                // a folder of -r could not be read
};
BatchPlan PlanBatch(const Args& args, const char* command);

// Prints "zekhost: FILE: message" on stderr.
void ReportFileError(const std::string& file, const std::string& message);

}  // namespace zekhost

#endif
