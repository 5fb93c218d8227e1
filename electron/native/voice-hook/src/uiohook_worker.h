/* The global input hook on a thread of its own, for the host's native add-on.
 * Call both functions from one controlling thread. From the callback (the
 * hook's own thread) both return 1 and change nothing.
 *
 * The callback may run its thread's run loop (a modal wait does). In the
 * default mode libuiohook reports that run's start and end as the hook enabled
 * and disabled, but the hook goes on, so the worker keeps both notices from
 * the callback. In another mode (a private one, or AppKit's modal panel mode)
 * libuiohook reports nothing and delivers no event until the callback
 * returns. A stop made meanwhile ends that run, in either mode, and, once the
 * callback returns, the one that dispatched the event: the worker then makes
 * hook_stop once more on the hook's thread, after any callback that a stop
 * met. A run in another mode that the callback begins after the stop is not
 * ended by it (the worker cannot see it begin): the stop returns once that run
 * has ended by itself and the callback has returned.
 *
 * On macOS, stop on the main thread serves the main run loop while it waits,
 * because the hook may be waiting on the main queue for a typed key's look-up;
 * start only waits, since libuiohook reports itself enabled before it can
 * deliver any event. So never call stop from a block or function running on
 * the main dispatch queue: that queue is serial, the look-up queued behind it
 * cannot run, and a stop that meets a typed key in flight never returns.
 *
 * Also on macOS, libuiohook 1.2 keeps the keyboard layout that a typed key's
 * look-up used, and releases it without a lock in three places: in the next
 * typed key's look-up (on the main thread), in hook_stop (on the thread that
 * calls stop) and at the end of the hook's thread. The worker keeps the last
 * two apart; it cannot keep hook_stop apart from a look-up. So a stop called
 * on any thread but the main one can release one layout twice (a crash then
 * or later) when it meets a typed key's look-up running on the main thread
 * while an earlier typed key's layout is kept. Call stop on the main thread;
 * a host that decides to stop elsewhere hands the call to the main thread's
 * run loop (not to the main dispatch queue, as above). */
#ifndef HALVO_UIOHOOK_WORKER_H
#define HALVO_UIOHOOK_WORKER_H

#include <uiohook.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 0 once the hook runs (or has already ended cleanly), 1 while a worker
 * exists or from the callback, 16 when no thread can be made, else
 * hook_run's own status.
 * `callback` then receives every event but the hook's enabled notice, on the
 * worker thread. */
int uiohook_worker_start(dispatcher_t callback);

/* 0 once the hook is stopped and its thread reaped (or when there is no
 * worker), else the nonzero status of a failing hook_stop, with the worker
 * left as it was. Also 1 (UIOHOOK_FAILURE), with the worker left as it is,
 * when called from the callback, or from the run loop that a stop on the
 * main thread serves while it waits (the worker is left to that stop); a
 * start from there returns 1 as well. A stop made while the callback runs
 * returns once the callback has returned. */
int uiohook_worker_stop(void);

#ifdef __cplusplus
}
#endif

#endif
