/* Fault injection for test builds of the plugin. The test builds link the
   plugin's objects with -Wl,--wrap=malloc,--wrap=calloc,--wrap=realloc,
   --wrap=pthread_create,--wrap=pthread_mutex_unlock, so the plugin's own
   calls of those functions pass through the __wrap_ functions of this small
   shared library, which the tests link too. Unarmed, every call goes
   straight to the real function.

     ZEKFaultArm(kZEKFaultCalloc, 0, 1);   // the next calloc fails, once
     ...call the plugin...
     ZEKFaultDisarm();

   The counters are atomic: the plugin may allocate on a worker thread. */
#ifndef ZEK_TEST_SUPPORT_FAULTS_ZEK_FAULTS_H
#define ZEK_TEST_SUPPORT_FAULTS_ZEK_FAULTS_H

#ifdef __cplusplus
extern "C" {
#endif

typedef enum ZEKFaultKind {
  kZEKFaultMalloc,
  kZEKFaultCalloc,
  kZEKFaultRealloc,
  kZEKFaultPthreadCreate,
  /* Counted only, never failed: a call is counted once the real unlock has
     returned, so a test that sees the count knows what the unlock guarded
     is published (a worker's "done", for one). */
  kZEKFaultPthreadMutexUnlock,
  kZEKFaultKindCount
} ZEKFaultKind;

#define ZEK_FAULTS_API __attribute__((visibility("default")))

/* After `skip` more calls of `kind` that succeed, the next `count` calls
   fail (count < 0: every later call), until disarmed. */
ZEK_FAULTS_API void ZEKFaultArm(ZEKFaultKind kind, int skip, int count);
/* Disarms every kind and keeps the call counters. */
ZEK_FAULTS_API void ZEKFaultDisarm(void);
/* Calls of `kind` seen since the last reset, failed ones included. */
ZEK_FAULTS_API long ZEKFaultCalls(ZEKFaultKind kind);
/* Calls of `kind` that were made to fail since the last reset. */
ZEK_FAULTS_API long ZEKFaultFailures(ZEKFaultKind kind);
ZEK_FAULTS_API void ZEKFaultResetCounters(void);

#ifdef __cplusplus
}
#endif

#endif /* ZEK_TEST_SUPPORT_FAULTS_ZEK_FAULTS_H */
