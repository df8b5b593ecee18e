// zekhost: a command-line host that runs the ImageIO plugin on a user's
// images. It is a user's program: everything it does with images goes
// through the classes the plugin registered, by their declarations.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cli.h"
#include "batch_workers.h"
#include "commands.h"
#include "interrupts.h"
#include "locations.h"
#include "run_script.h"
#include "session.h"
#include "zekrt/Runtime.h"

using namespace zekhost;

namespace {

// The two options marked true take a value, and the scan at the start of Run skips two words for
// each. Another global option with a value has to be added there as well.
constexpr OptionSpec kGlobalOptions[] = {
    {"--plugin", nullptr, true}, {"--system", nullptr, true}, {"--help", "-h", false}, {"--version", nullptr, false}};

void PrintOverview(FILE* out) {
  std::fprintf(out,
               "usage: zekhost [--plugin PATH] [--system current|legacy] COMMAND [ARGS]\n"
               "commands:\n");
  for (const auto& c : Commands()) std::fprintf(out, "  %s\n      %s\n", c.name, c.summary);
  std::fprintf(out,
               "info, thumb and convert take -j N: a batch in N processes (default: one per\n"
               "core), reported in the order of the files.\n"
               "'zekhost COMMAND --help' tells more. --plugin: the plugin bundle (default: the one\n"
               "of this build); --system legacy: run against the legacy system libraries.\n");
}

// Names must match in full; nullptr means there is no such command.
const Command* FindCommand(const std::string& name) {
  for (const auto& c : Commands()) {
    if (name == c.name) return &c;
  }
  return nullptr;
}

// With ZEKHOST_CHECK_LEAKS=1 (the end-to-end tests), no host object or
// string and no CoreFoundation object may outlive the command.
int CheckLeaks(std::unique_ptr<Session>& session) {
  const char* check = std::getenv("ZEKHOST_CHECK_LEAKS");
  if (!check || std::strcmp(check, "1") != 0) return 0;
  int status = 0;
  // The session is null for commands that do not need the plugin; the CoreFoundation check below
  // still runs for them.
  if (session) {
    std::string report = session->LeakReport();
    if (!report.empty()) {
      std::fprintf(stderr, "zekhost: host objects outlived the command:\n%s", report.c_str());
      status = 3;
    }
    // Destroyed before CoreFoundation is asked, so objects the session still holds are not counted
    // as leaks.
    session.reset();
  }
  std::string cf_report = zekrt::Runtime::CoreFoundationLeakReport();
  if (!cf_report.empty()) {
    std::fprintf(stderr, "zekhost: CoreFoundation objects outlived the command: %s", cf_report.c_str());
    status = 3;
  }
  return status;
}

// The command a usage mistake is pointed at the help of; none before one is named.
const char* g_hint_command = nullptr;

int Run(int argc, char** argv) {
  std::vector<std::string> words(argv + 1, argv + argc);
  // Global options may come before the command.
  size_t at = 0;
  // A lone "-" is not taken for an option, hence the size test.
  while (at < words.size() && words[at].size() > 1 && words[at][0] == '-') {
    // For "--plugin X info" this steps to index 2, the command. When the value is missing, `at`
    // may pass the end, which is why each later use tests it against the size.
    if (words[at] == "--plugin" || words[at] == "--system") at += 2;
    else ++at;
  }
  // run is handed all the words and its own position before any parsing here, so its arguments are
  // not checked against the options below.
  if (at < words.size() && words[at] == "run") return basic::RunCommand(words, at, argv);
  const Command* command = nullptr;
  std::vector<std::string> rest = words;
  if (at < words.size()) {
    command = FindCommand(words[at]);
    if (!command) throw UsageError("unknown command '" + words[at] + "'");
    g_hint_command = command->name;
    // With the command word gone, options before and after it are parsed together: "--system
    // legacy info a.jpg" leaves "--system legacy a.jpg".
    rest.erase(rest.begin() + static_cast<long>(at));
  }
  std::vector<OptionSpec> specs(std::begin(kGlobalOptions), std::end(kGlobalOptions));
  // A command's options are known only once it is named, so this has to come after the scan and
  // before Parse.
  if (command) specs.insert(specs.end(), command->options.begin(), command->options.end());
  Args args = Parse(rest, specs);

  if (args.Has("--version")) {
    std::printf("zekhost %s\n", ZEKHOST_VERSION);
    return 0;
  }
  if (!command) {
    if (args.Has("--help")) {
      PrintOverview(stdout);
      return 0;
    }
    if (!args.positionals.empty()) throw UsageError("unknown command '" + args.positionals[0] + "'");
    throw UsageError("no command given");
  }
  if (args.Has("--help")) {
    // The usage lines, then what the command is for, then the rest.
    std::string usage = command->usage;
    // Moves `body` past the leading lines that start with "usage:" or a space, so the summary can
    // be printed between them and the rest. Each of those lines must end in a newline.
    size_t body = 0;
    while (body < usage.size() && (usage.compare(body, 6, "usage:") == 0 || usage[body] == ' ')) {
      body = usage.find('\n', body) + 1;
    }
    std::printf("%s%s.\n%s", usage.substr(0, body).c_str(), command->summary, usage.c_str() + body);
    std::fputs("exit status: 0 done, 1 a file failed (the others go on), 2 a usage mistake.\n", stdout);
    return 0;
  }

  Locations where = DefaultLocations();
  if (auto system = args.Get("--system")) {
    if (*system != "current" && *system != "legacy") throw UsageError("--system is current or legacy, not '" + *system + "'");
    // Comes before any worker or plugin is started, because a successful switch replaces the
    // process and nothing done earlier would survive. "" means the wanted system is already in
    // use.
    std::string error = UseSystem(*system, where, argv);
    if (!error.empty()) {
      std::fprintf(stderr, "zekhost: %s\n", error.c_str());
      return 1;
    }
  }
  // A batch split over workers returns here, so this process opens no session of its own.
  if (size_t workers = WorkerCountFor(*command, args); workers > 1) {
    return RunBatchInWorkers(*command, args, workers);
  }
  std::unique_ptr<Session> session;
  if (command->needs_plugin) {
    std::string error;
    session = Session::Open(args.Get("--plugin").value_or(where.plugin), error);
    if (!session) {
      std::fprintf(stderr, "zekhost: %s\n", error.c_str());
      return 1;
    }
    // Has to follow Session::Open: it looks ImageIO up among the libraries already loaded and does
    // nothing when it is not there.
    CleanUpPartialFilesOnInterrupt();
  }
  // --worker is not among the global options, so it is accepted only where a command lists it
  // itself.
  int status = args.Has("--worker") ? ServeAsWorker(*command, session.get(), args) : command->run(session.get(), args);
  int leaks = CheckLeaks(session);
  // A leak, status 3, takes the place of the command's own status, so it shows even when the
  // command succeeded.
  return leaks ? leaks : status;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const UsageError& e) {
    // Set once Run has recognised a command; mistakes made before that point to the general help.
    if (g_hint_command) {
      std::fprintf(stderr, "zekhost: %s (see 'zekhost %s --help')\n", e.what(), g_hint_command);
    } else {
      std::fprintf(stderr, "zekhost: %s (see 'zekhost --help')\n", e.what());
    }
    return 2;
  }
}
