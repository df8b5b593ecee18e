// -j N for thumb, convert and info: the batch runs in N zekhost worker
// processes, with one progress bar and the report in the order of the files.
#ifndef ZEKHOST_BATCH_WORKERS_H
#define ZEKHOST_BATCH_WORKERS_H

#include <cstddef>

#include "commands.h"

namespace zekhost {

// How many workers this call runs in; 1 means in this process (a single
// file, a command that is no batch, -j 1, or a worker itself).
size_t WorkerCountFor(const Command& command, const Args& args);

int RunBatchInWorkers(const Command& command, const Args& args, size_t workers);

// A worker (--worker): runs the items its parent sends over its one runtime.
int ServeAsWorker(const Command& command, Session* session, const Args& args);

}  // namespace zekhost

#endif
