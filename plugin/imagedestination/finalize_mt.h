// Background finalization: FinalizeMT runs CGImageDestinationFinalize on a
// worker (a thread of the global dispatch queue where the system has one,
// else a POSIX thread of its own) while the host's thread waits, yielding to
// the host about every millisecond. The host may call into the plugin again
// from a yield, so waits nest; the instance being finalized is guarded
// meanwhile (see IsFinalizingInBackground).
#ifndef ZEK_PLUGIN_IMAGEDESTINATION_FINALIZE_MT_H
#define ZEK_PLUGIN_IMAGEDESTINATION_FINALIZE_MT_H

#include "zek_sdk/abi.h"
#include "platform/platform.h"

// The record handed to the work function; lives in the waiting call.
struct FinalizeJob {
  CGImageDestinationRef destination;  // borrowed from the instance
  RBBoolean result;                   // written once by the worker
};

using ThreadedWorkFn = void (*)(void* data);

// Runs work(data) on a worker and returns after it has finished, or at once
// without running it when no worker could be started. Meanwhile the calling
// (host) thread yields to the host about every millisecond and, after each
// pause and once at the end, calls idle(data) when idle is not nil.
void RunThreadedBlocks(void* data, ThreadedWorkFn work, ThreadedWorkFn idle);

// The work function of FinalizeMT; `job` is a FinalizeJob. Names the calling
// thread (the first 15 characters of "CGImageDestinationFinalize" on Linux,
// its limit) and finalizes the job's destination.
void DoImageWork(void* job);

// "FinalizeMT as boolean": true when the destination was written.
RBBoolean rbCGImageDestinationFinalizeMT(REALobject instance);

// True while a FinalizeMT of `instance` waits for its worker. The worker
// owns the destination and its buffer until then, so the instance's other
// methods, and a nested FinalizeMT of it, do nothing and return their empty
// value; other instances are unaffected.
bool IsFinalizingInBackground(REALobject instance);

#endif  // ZEK_PLUGIN_IMAGEDESTINATION_FINALIZE_MT_H
