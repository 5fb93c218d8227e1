/* The global input hook on a thread of its own, for the host's native add-on.
 * Call both functions from one controlling thread, never from the callback. */
#ifndef HALVO_UIOHOOK_WORKER_H
#define HALVO_UIOHOOK_WORKER_H

#include <uiohook.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 0 once the hook runs (or has already ended cleanly), 1 while a worker
 * exists, 16 when no thread can be made, else hook_run's own status.
 * `callback` then receives every event but the hook's enabled notice, on the
 * worker thread. */
int uiohook_worker_start(dispatcher_t callback);

/* 0 once the hook is stopped and its thread reaped (or when there is no
 * worker), else the status of a failing hook_stop, with the worker left as it was. */
int uiohook_worker_stop(void);

#ifdef __cplusplus
}
#endif

#endif
