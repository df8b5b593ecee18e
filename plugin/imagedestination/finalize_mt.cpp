// Background finalization. The worker touches only its job, the shared
// state, the destination (through ImageIO) and the thread-naming lookup;
// everything else of the plugin stays on the host's thread.
#include "imagedestination/finalize_mt.h"

#include <dispatch/dispatch.h>
#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>

#include "host/references.h"
#include "imagedestination/destination_class.h"

namespace {

constexpr size_t kWorkerStackSize = 2097152;  // room for the encoders
constexpr Duration kPauseMilliseconds = 1;    // a positive Duration counts milliseconds
constexpr const char kThreadName[] = "CGImageDestinationFinalize";

// Where pthread_setname_np lives and how it is called. The platform's names
// the calling thread; Linux's takes the thread and refuses names longer than
// 15 characters, so the worker gets the first 15.
#ifdef __APPLE__
constexpr const char kThreadLibrary[] = "/usr/lib/libpthread.dylib";
using SetThreadNameFn = int (*)(const char* name);
#else
constexpr const char kThreadLibrary[] = "libc.so.6";
using SetThreadNameFn = int (*)(pthread_t thread, const char* name);
constexpr size_t kThreadNameLimit = 15;
#endif

// The thread-naming lookup: tried once per process, by whichever worker
// comes first; two workers may arrive together, so it is guarded.
std::atomic<SetThreadNameFn> pthread_setname_np_{nullptr};
std::atomic<bool> inited{false};
std::once_flag thread_name_lookup;

void LookUpThreadNaming() {
  inited.store(true);
  // The handle stays open for the life of the process.
  void* library = dlopen(kThreadLibrary, RTLD_NOW);
  if (library == nullptr) return;
  pthread_setname_np_.store(reinterpret_cast<SetThreadNameFn>(dlsym(library, "pthread_setname_np")));
}

void NameThisThread() {
  // Every worker passes the once-guard: one that only tested `inited` could
  // see it set while the first worker is still looking the function up.
  std::call_once(thread_name_lookup, &LookUpThreadNaming);
  SetThreadNameFn set_name = pthread_setname_np_.load();
  if (set_name == nullptr) return;
#ifdef __APPLE__
  set_name(kThreadName);
#else
  char name[kThreadNameLimit + 1];
  std::snprintf(name, sizeof name, "%.*s", static_cast<int>(kThreadNameLimit), kThreadName);
  set_name(pthread_self(), name);
#endif
}

// Shared by the waiting thread and the worker of one RunThreadedBlocks
// call. On the thread path it lives in the waiting call, which joins the
// worker; on the queue path it lives on the heap and is freed by the side
// that lets go last, as a block's captured state would be.
struct ThreadedWorkState {
  pthread_t thread;
  pthread_mutex_t* mutex;  // nil when its block could not be allocated
  std::atomic<bool> done;  // atomic, so the hand-over is safe without the mutex too
  void* data;
  ThreadedWorkFn work;
  ThreadedWorkFn idle;
  std::atomic<int> holders;  // queue path: the waiting call and the queued work
};

void SetDone(ThreadedWorkState* state) {
  pthread_mutex_t* mutex = state->mutex;
  if (mutex != nullptr) pthread_mutex_lock(mutex);
  state->done.store(true, std::memory_order_release);
  if (mutex != nullptr) pthread_mutex_unlock(mutex);
}

bool ReadDone(ThreadedWorkState* state) {
  pthread_mutex_t* mutex = state->mutex;
  if (mutex != nullptr) pthread_mutex_lock(mutex);
  bool done = state->done.load(std::memory_order_acquire);
  if (mutex != nullptr) pthread_mutex_unlock(mutex);
  return done;
}

void RunWorkerBody(ThreadedWorkState* state) {
  if (state->work != nullptr) state->work(state->data);
  SetDone(state);
}

void* threadfunction(void* state) {
  RunWorkerBody(static_cast<ThreadedWorkState*>(state));
  return nullptr;
}

void LetGo(ThreadedWorkState* state) {
  if (state->holders.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  state->~ThreadedWorkState();
  std::free(state);
}

void QueuedWork(void* state) {
  auto* shared = static_cast<ThreadedWorkState*>(state);
  RunWorkerBody(shared);
  LetGo(shared);
}

pthread_mutex_t* NewMutex() {
  auto* mutex = static_cast<pthread_mutex_t*>(std::calloc(1, sizeof(pthread_mutex_t)));
  if (mutex != nullptr && pthread_mutex_init(mutex, nullptr) != 0) {
    std::free(mutex);
    mutex = nullptr;
  }
  return mutex;
}

void DisposeMutex(ThreadedWorkState* state) {
  if (state->mutex == nullptr) return;
  pthread_mutex_destroy(state->mutex);
  std::free(state->mutex);
  state->mutex = nullptr;
}

void YieldToHost() {
  if (auto yield = host::REALYieldToRB()) yield();
}

void PauseOneMillisecond() {
  AbsoluteTime until = AddDurationToAbsolute(kPauseMilliseconds, UpTime());
  MPDelayUntil(&until);
}

// The host gets control at least twice, even when the work is done at the
// first look, then about once a millisecond while it runs.
void Wait(ThreadedWorkState* state) {
  YieldToHost();
  while (!ReadDone(state)) {
    YieldToHost();
    PauseOneMillisecond();
    if (state->idle != nullptr) state->idle(state->data);
  }
  YieldToHost();
  if (state->idle != nullptr) state->idle(state->data);
}

void InitState(ThreadedWorkState* state, pthread_mutex_t* mutex, void* data, ThreadedWorkFn work,
               ThreadedWorkFn idle, int holders) {
  state->thread = pthread_t{};
  state->mutex = mutex;
  state->done.store(false);
  state->data = data;
  state->work = work;
  state->idle = idle;
  state->holders.store(holders);
}

// The queue path. The state is shared with the queued work and freed by the
// side that lets go last; the waiting call does not wait for the other.
void RunOnQueue(pthread_mutex_t* mutex, void* data, ThreadedWorkFn work, ThreadedWorkFn idle) {
  void* block = std::calloc(1, sizeof(ThreadedWorkState));
  if (block == nullptr) {  // nothing to share with a worker: not started
    ThreadedWorkState local{};
    InitState(&local, mutex, data, work, idle, 1);
    DisposeMutex(&local);
    return;
  }
  auto* state = new (block) ThreadedWorkState{};
  InitState(state, mutex, data, work, idle, 2);
  dispatch_async_f(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), state, &QueuedWork);
  Wait(state);
  DisposeMutex(state);
  LetGo(state);
}

// The thread path: a POSIX thread of its own with a 2 MiB stack, joined
// before the state in this frame goes away.
void RunOnThread(pthread_mutex_t* mutex, void* data, ThreadedWorkFn work, ThreadedWorkFn idle) {
  ThreadedWorkState state{};
  InitState(&state, mutex, data, work, idle, 1);
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) {
    DisposeMutex(&state);
    return;
  }
  (void)pthread_attr_setstacksize(&attributes, kWorkerStackSize);  // a refusal is ignored
  pthread_t thread;
  int created = pthread_create(&thread, &attributes, &threadfunction, &state);
  pthread_attr_destroy(&attributes);
  if (created != 0) {  // the work has not run: the data is as the caller left it
    DisposeMutex(&state);
    return;
  }
  state.thread = thread;
  Wait(&state);
  DisposeMutex(&state);
  pthread_join(state.thread, nullptr);
}

// The FinalizeMT calls now waiting, innermost first. Waits nest strictly
// (an inner one ends before the outer one resumes), so a stack of frames
// in the waiting calls is all the bookkeeping needed; host thread only.
struct BusyInstance {
  REALobject instance;
  BusyInstance* outer;
};
BusyInstance* gBusyInstances = nullptr;

}  // namespace

void RunThreadedBlocks(void* data, ThreadedWorkFn work, ThreadedWorkFn idle) {
  pthread_mutex_t* mutex = NewMutex();
  if (IsPresent(dispatch_async_f)) {
    RunOnQueue(mutex, data, work, idle);
  } else {
    RunOnThread(mutex, data, work, idle);
  }
}

void DoImageWork(void* job) {
  NameThisThread();
  auto* finalize = static_cast<FinalizeJob*>(job);
  finalize->result = CGImageDestinationFinalize(finalize->destination) ? 1 : 0;
}

bool IsFinalizingInBackground(REALobject instance) {
  for (BusyInstance* busy = gBusyInstances; busy != nullptr; busy = busy->outer) {
    if (busy->instance == instance) return true;
  }
  return false;
}

RBBoolean rbCGImageDestinationFinalizeMT(REALobject instance) {
  if (IsFinalizingInBackground(instance)) return false;
  CGImageDestinationRef destination = DestinationDataOf(instance)->destination;
  if (destination == nullptr) return false;
  // The host must not destroy the instance, and with it the destination,
  // while the worker uses it.
  const bool locked = host::LockObject(instance);
  BusyInstance busy{instance, gBusyInstances};
  gBusyInstances = &busy;
  FinalizeJob job{destination, 0};
  RunThreadedBlocks(&job, &DoImageWork, nullptr);
  gBusyInstances = busy.outer;
  RBBoolean result = job.result;
  if (locked) host::UnlockObject(instance);
  return result;
}
