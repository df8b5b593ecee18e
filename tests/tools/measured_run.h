// Running zekhost as a child whose peak memory and time are measured, with
// a watchdog that ends it when it hangs.
#ifndef ZEK_TESTS_TOOLS_MEASURED_RUN_H
#define ZEK_TESTS_TOOLS_MEASURED_RUN_H

#include <string>
#include <vector>

namespace e2e {

struct MeasuredRun {
  int exit_code = -1;  // -1: ended by a signal
  int signal = 0;
  bool hung = false;   // the watchdog ended it
  long peak_rss_kib = 0;  // wait4's ru_maxrss
  double seconds = 0;
  std::string err;
  std::string out;  // only with MeasuredOptions::capture_out
};

struct MeasuredOptions {
  std::string executable;    // default: this build's zekhost
  double watchdog_seconds = 60;
  bool as_nobody = false;    // when run as root: the child drops to user and group nobody
  std::string working_dir;   // default: this process's
  bool capture_out = false;  // keep stdout in MeasuredRun::out (else it goes to /dev/null)
};

MeasuredRun RunMeasured(const std::vector<std::string>& args, const MeasuredOptions& options = {});

}  // namespace e2e

#endif
