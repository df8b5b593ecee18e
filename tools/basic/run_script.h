// zekhost run SCRIPT [ARG...]: loads the plugin into the host runtime and
// runs a BASIC script on it.
#ifndef ZEK_BASIC_RUN_SCRIPT_H
#define ZEK_BASIC_RUN_SCRIPT_H

#include <ostream>
#include <string>
#include <vector>

#include "zekrt/Runtime.h"

namespace basic {

// Runs `source` (named `script_name` in messages) on a loaded runtime;
// `args` are Args(1...). Output to `out`, errors to `err`. Returns the exit
// status: 0, 1 for an uncaught exception or a mistake found while running,
// 2 for a parse error.
int RunSource(zekrt::Runtime& rt, const std::string& script_name, const std::string& source,
              const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// The command: `words` as zekhost got them, `at` the index of "run".
int RunCommand(const std::vector<std::string>& words, size_t at, char** argv);

}  // namespace basic

#endif
