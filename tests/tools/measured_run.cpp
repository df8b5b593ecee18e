/*
 * Forks one command, lets it write its output into files of a scratch directory, and polls with
 * wait4 until it ends or the watchdog kills it. The same wait4 call brings the exit status and the
 * resource usage, so the peak memory is this child's and not that of earlier children. Because the
 * output goes to files and not to pipes, the child cannot block on a full pipe while the parent
 * sleeps between polls.
 */
#include "measured_run.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "e2e_support.h"

namespace e2e {

MeasuredRun RunMeasured(const std::vector<std::string>& args, const MeasuredOptions& options) {
  const std::string scratch = TempDir("measured");
  const std::string err_path = scratch + "/stderr";
  const std::string out_path = options.capture_out ? scratch + "/stdout" : std::string("/dev/null");
  std::vector<std::string> argv_text = {options.executable.empty() ? ZEK_BUILD_DIR "/tools/zekhost"
                                                                   : options.executable};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers lead into the strings of argv_text, which must not change from here to execv.
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  const bool drop = options.as_nobody && ::geteuid() == 0;

  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null_in = ::open("/dev/null", O_RDONLY);
    const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    // Each failed step before the program runs has its own exit code: 126 files, 125 user, 124
    // directory, 127 exec.
    if (null_in < 0 || out < 0 || err < 0) ::_exit(126);
    ::dup2(null_in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::setenv("ZEKHOST_CHECK_LEAKS", "1", 1);  // a leak of host or CF objects exits 3
    // Groups go first and the user last, since after setuid the child may no longer change its
    // groups.
    if (drop && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(125);
    // This precedes execv, so a relative executable path is resolved in the new directory.
    if (!options.working_dir.empty() && ::chdir(options.working_dir.c_str()) != 0) ::_exit(124);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  MeasuredRun run;
  // A failed fork leaves exit_code -1 with signal 0.
  if (pid < 0) return run;
  int status = 0;
  struct rusage usage {};
  for (;;) {
    const pid_t done = ::wait4(pid, &status, WNOHANG, &usage);
    if (done == pid) break;
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (elapsed > options.watchdog_seconds) {
      run.hung = true;
      ::kill(pid, SIGKILL);
      ::wait4(pid, &status, 0, &usage);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.peak_rss_kib = usage.ru_maxrss;
  if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
  run.err = ReadFile(err_path);
  if (options.capture_out) run.out = ReadFile(out_path);
  return run;
}

}  // namespace e2e
