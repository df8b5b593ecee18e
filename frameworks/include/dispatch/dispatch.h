/* Our libdispatch: the global concurrent queues and function submission.
   Clients link it weakly, as on the platform: every function is declared
   weak, so one that the running system lacks (the legacy system has no
   dispatch_async_f) reads as a null address. The block forms are not
   offered: the compiler has no blocks. Plain C. */
#ifndef ZEK_DISPATCH_DISPATCH_H
#define ZEK_DISPATCH_DISPATCH_H

#include <stdint.h>

#ifdef __cplusplus
#define DISPATCH_EXPORT extern "C" __attribute__((weak, visibility("default")))
#else
#define DISPATCH_EXPORT extern __attribute__((weak, visibility("default")))
#endif

typedef struct dispatch_queue_s* dispatch_queue_t;
typedef void (*dispatch_function_t)(void* context);

#define DISPATCH_QUEUE_PRIORITY_HIGH 2
#define DISPATCH_QUEUE_PRIORITY_DEFAULT 0
#define DISPATCH_QUEUE_PRIORITY_LOW (-2)
#define DISPATCH_QUEUE_PRIORITY_BACKGROUND INT16_MIN

/* The global concurrent queue of a priority (the values above; anything
   else gives NULL). flags is reserved: nonzero gives NULL. The queue lives
   for the process; retaining or releasing it is not needed. */
DISPATCH_EXPORT dispatch_queue_t dispatch_get_global_queue(long identifier, unsigned long flags);

/* Runs function(context) once, soon, on one of the queue's worker threads,
   never on the caller's. Every global queue shares one pool of workers as
   many as the cores, started at first use and kept for the process; the
   priorities only order waiting work. Work still waiting at process exit
   does not run. */
DISPATCH_EXPORT void dispatch_async_f(dispatch_queue_t queue, void* context, dispatch_function_t work);

#endif /* ZEK_DISPATCH_DISPATCH_H */
