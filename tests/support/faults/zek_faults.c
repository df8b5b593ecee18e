/* The __wrap_ functions of the plugin's fault-injection test builds, and
   their controls. This library itself is linked without --wrap, so its own
   calls reach the real functions. */
#include "zek_faults.h"

#include <errno.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdlib.h>

/* Holds one FaultState per kind of call in a static table, zeroed at start and shared by all
   threads. The wrappers of the allocators and of thread creation ask ShouldFail first, then either
   report failure as the real function would or forward the call. Tests fill the table through
   ZEKFaultArm and read the counters, which run whether or not a kind is armed. */
typedef struct FaultState {
  atomic_int skip;
  atomic_int remaining; /* failures still to give; negative: no end */
  atomic_bool armed;
  atomic_long calls;
  atomic_long failures;
} FaultState;

static FaultState g_faults[kZEKFaultKindCount];

/* Counts the call and says whether it is to fail. */
static int ShouldFail(ZEKFaultKind kind) {
  FaultState* state = &g_faults[kind];
  atomic_fetch_add(&state->calls, 1);
  if (!atomic_load(&state->armed)) return 0;
  /* With skip 2 and count 1, two armed calls pass, the third fails, and later ones find remaining
     at 0 and pass. */
  if (atomic_load(&state->skip) > 0) {
    atomic_fetch_sub(&state->skip, 1);
    return 0;
  }
  int remaining = atomic_load(&state->remaining);
  if (remaining == 0) return 0;
  /* A negative count is left as it is, so it never runs down to 0. */
  if (remaining > 0) atomic_fetch_sub(&state->remaining, 1);
  atomic_fetch_add(&state->failures, 1);
  return 1;
}

void ZEKFaultArm(ZEKFaultKind kind, int skip, int count) {
  FaultState* state = &g_faults[kind];
  atomic_store(&state->skip, skip);
  atomic_store(&state->remaining, count);
  /* Stored last, so a thread that finds the kind newly armed also sees its new skip and remaining. */
  atomic_store(&state->armed, 1);
}

void ZEKFaultDisarm(void) {
  for (int k = 0; k < kZEKFaultKindCount; ++k) atomic_store(&g_faults[k].armed, 0);
}

long ZEKFaultCalls(ZEKFaultKind kind) { return atomic_load(&g_faults[kind].calls); }

long ZEKFaultFailures(ZEKFaultKind kind) { return atomic_load(&g_faults[kind].failures); }

void ZEKFaultResetCounters(void) {
  for (int k = 0; k < kZEKFaultKindCount; ++k) {
    atomic_store(&g_faults[k].calls, 0);
    atomic_store(&g_faults[k].failures, 0);
  }
}

ZEK_FAULTS_API void* __wrap_malloc(size_t size) {
  if (ShouldFail(kZEKFaultMalloc)) {
    errno = ENOMEM;
    return NULL;
  }
  return malloc(size);
}

ZEK_FAULTS_API void* __wrap_calloc(size_t count, size_t size) {
  if (ShouldFail(kZEKFaultCalloc)) {
    errno = ENOMEM;
    return NULL;
  }
  return calloc(count, size);
}

ZEK_FAULTS_API void* __wrap_realloc(void* block, size_t size) {
  /* The block stays allocated and unchanged, as after a real failure, so the caller still owns it. */
  if (ShouldFail(kZEKFaultRealloc)) {
    errno = ENOMEM;
    return NULL;
  }
  return realloc(block, size);
}

ZEK_FAULTS_API int __wrap_pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*),
                                         void* arg) {
  /* pthread_create returns its error number and does not report through errno. */
  if (ShouldFail(kZEKFaultPthreadCreate)) return EAGAIN;
  return pthread_create(thread, attr, start, arg);
}

ZEK_FAULTS_API int __wrap_pthread_mutex_unlock(pthread_mutex_t* mutex) {
  int result = pthread_mutex_unlock(mutex);
  /* ShouldFail is not asked, so arming this kind has no effect. */
  atomic_fetch_add(&g_faults[kZEKFaultPthreadMutexUnlock].calls, 1);
  return result;
}
