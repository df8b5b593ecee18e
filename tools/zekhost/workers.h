// Batches over several host processes (-j N). The parent starts N workers,
// each a zekhost with its own runtime and plugin (the plugin runs on one
// host thread, so processes are the unit of parallel work), hands each one
// item at a time, and gives the results back in the order of the items. A
// worker that dies costs only the item it was on: that item fails and a
// fresh worker takes over the rest.
#ifndef ZEKHOST_WORKERS_H
#define ZEKHOST_WORKERS_H

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace zekhost {

// One item: the positionals of one worker call, and the file it is about.
struct WorkItem {
  std::vector<std::string> positionals;
  std::string file;
  // When not empty, the item fails with this line without going to a worker.
  std::string refusal;
};

// What one call printed and returned.
struct WorkResult {
  int status = 0;
  std::string out;
  std::string err;
};

// The number of workers when -j is not given: the cores this process may use.
size_t DefaultWorkerCount();

// Runs `items` in `workers` processes started as `worker_command` (the
// executable first). `started` is called as an item is handed out,
// `finished` with the count of items done, `emit` with each result in item
// order. Returns the highest exit status of the workers themselves (0, or 3
// when a worker found leaked objects).
int RunInWorkers(const std::vector<std::string>& worker_command, const std::vector<WorkItem>& items, size_t workers,
                 const std::function<void(size_t index)>& started, const std::function<void(size_t done)>& finished,
                 const std::function<void(size_t index, const WorkResult&)>& emit);

// The worker's side: reads items from stdin until it ends and runs each
// through `run_one` with stdout and stderr captured, sending each result
// back on stdout.
int ServeWorkItems(const std::function<int(const std::vector<std::string>& positionals)>& run_one);

}  // namespace zekhost

#endif
