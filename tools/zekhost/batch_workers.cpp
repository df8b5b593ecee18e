// thumb, convert and info over several host processes (-j N): which calls
// go to workers, what each worker is asked, and how their results make the
// one ordered report a single process would print.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <set>

#include "batch_workers.h"
#include "input_paths.h"
#include "output_names.h"
#include "output_safety.h"
#include "progress.h"
#include "workers.h"

namespace zekhost {

namespace fs = std::filesystem;

namespace {

// The options a worker is started with: the call's own but the batch ones.
std::vector<std::string> WorkerCommand(const Command& command, const Args& args) {
  char exe[4096];
  ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  std::vector<std::string> words{n > 0 ? std::string(exe, static_cast<size_t>(n)) : std::string("/proc/self/exe")};
  for (const char* global : {"--plugin", "--system"}) {
    if (auto v = args.Get(global)) words.push_back(std::string(global) + "=" + *v);
  }
  words.push_back(command.name);
  for (const OptionSpec& spec : command.options) {
    std::string name = spec.name;
    if (name == "--jobs" || name == "-o" || name == "--worker" || !args.Has(name)) continue;
    words.push_back(spec.takes_value ? name + "=" + *args.Get(name) : name);
  }
  words.push_back("--worker");
  return words;
}

void NoteLines(Progress& progress, const std::string& text) {
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    progress.Note(text.substr(start, end - start));
    start = end + 1;
  }
}

int RunInfoInWorkers(const Command& command, const Args& args, size_t workers) {
  bool json = args.Has("--json");
  std::vector<WorkItem> items;
  const InputList inputs = ListInputs(args.positionals, args);
  for (const auto& in : inputs.inputs) items.push_back({{in.shown}, in.shown, ""});
  Progress progress(items.size());
  int status = inputs.failed ? 1 : 0;
  bool first = true;
  std::string out = json ? "[" : "";
  int worst = RunInWorkers(
      WorkerCommand(command, args), items, workers, [](size_t) {}, [&](size_t done) { progress.Done(done); },
      [&](size_t, const WorkResult& r) {
        NoteLines(progress, r.err);
        if (r.status != 0) status = 1;
        std::string body = r.out;
        // One file's document is "[\n  {...}\n]\n"; the batch's holds them all.
        if (json) {
          const std::string head = "[\n  ", tail = "\n]\n";
          if (body.size() < head.size() + tail.size() || body.compare(0, head.size(), head) != 0) return;
          body = body.substr(head.size(), body.size() - head.size() - tail.size());
          out += (first ? "\n  " : ",\n  ") + body;
        } else {
          if (body.empty()) return;
          if (!first) out += "\n";
          out += body;
        }
        first = false;
        if (out.size() > (1u << 16)) {
          std::fwrite(out.data(), 1, out.size(), stdout);
          out.clear();
        }
      });
  if (json) out += first ? "]\n" : "\n]\n";
  std::fwrite(out.data(), 1, out.size(), stdout);
  return worst > status ? worst : status;
}

int RunImagesInWorkers(const Command& command, const Args& args, size_t workers) {
  BatchPlan plan = PlanBatch(args, command.name);
  // The checks of a batch as a whole are made here, in file order, before
  // any worker writes; each worker then checks its one file again.
  std::vector<std::string> inputs;
  for (const auto& job : plan.jobs) inputs.push_back(job.first);
  InputFiles input_files(inputs);
  OutputGuard guard(input_files, args.Has("--force"));
  std::vector<WorkItem> items;
  for (const auto& [input, output] : plan.jobs) {
    std::string refused = guard.Claim(input, output);
    // Each worker writes into folders made here, as one process makes them.
    if (refused.empty()) refused = MakeFolderFor(output);
    items.push_back({{input, output}, input, refused.empty() ? "" : "zekhost: " + input + ": " + refused});
  }
  Progress progress(items.size());
  size_t failed = 0;
  int worst = RunInWorkers(
      WorkerCommand(command, args), items, workers, [](size_t) {}, [&](size_t done) { progress.Done(done); },
      [&](size_t, const WorkResult& r) {
        NoteLines(progress, r.err);
        if (r.status != 0) ++failed;
      });
  progress.Finish();
  std::printf("%zu of %zu files written %s %s\n", items.size() - failed, items.size(),
              IsOutputTemplate(plan.folder) ? "as" : "to", plan.folder.c_str());
  int status = failed || plan.walk_failed ? 1 : 0;
  return worst > status ? worst : status;
}

}  // namespace

size_t WorkerCountFor(const Command& command, const Args& args) {
  std::string name = command.name;
  if (name != "info" && name != "thumb" && name != "convert") return 1;
  if (args.Has("--worker")) return 1;
  if (name != "info" && !args.Has("-o")) return 1;
  // Standard input is this process's.
  for (const auto& word : args.positionals) {
    if (word == kStandardStream) return 1;
  }
  if (args.positionals.size() < 2 && !args.Has("--recursive")) return 1;
  if (args.Has("-o") && *args.Get("-o") == kStandardStream) return 1;
  // A table's columns depend on every file.
  if (args.Has("--tags") || args.Has("--csv") || args.Has("--tsv")) return 1;
  if (name != "info" && args.Has("--force")) {
    // Forced, a later file of the same output name replaces the earlier one:
    // an order workers side by side cannot keep.
    std::set<std::string> outputs;
    for (const auto& job : PlanBatch(args, command.name).jobs) {
      if (!outputs.insert(job.second).second) return 1;
    }
  }
  long jobs = args.Integer("--jobs", static_cast<long>(DefaultWorkerCount()), 1, 1024);
  return static_cast<size_t>(jobs);
}

int RunBatchInWorkers(const Command& command, const Args& args, size_t workers) {
  if (std::string(command.name) == "info") return RunInfoInWorkers(command, args, workers);
  return RunImagesInWorkers(command, args, workers);
}

int ServeAsWorker(const Command& command, Session* session, const Args& args) {
  return ServeWorkItems([&](const std::vector<std::string>& positionals) {
    Args one = args;
    one.options.erase("--worker");
    one.positionals = positionals;
    try {
      return command.run(session, one);
    } catch (const UsageError& e) {
      std::fprintf(stderr, "zekhost: %s (see 'zekhost %s --help')\n", e.what(), command.name);
      return 2;
    }
  });
}

}  // namespace zekhost
