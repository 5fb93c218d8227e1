// A link-time seam around the libuv calls of the worker (the test program is
// linked with --wrap for each), so tests can make thread creation fail and see
// which thread was joined, when the worker signalled and which locks are held.
#pragma once

#include <uv.h>

namespace uv_seam {

void reset();

// The next uv_thread_create returns `status` (a libuv error) without creating a thread.
void fail_next_thread_create(int status);

unsigned threads_created();
unsigned threads_joined();
// True when the most recent join was of the most recently created thread.
bool last_created_was_joined();
// True on the thread that uv_thread_create made most recently.
bool on_last_created_thread();

unsigned cond_signals();
// Waits on a condition variable that the worker's thread has begun.
unsigned cond_waits_on_worker_thread();
unsigned mutex_locks();
// libuv mutexes the calling thread holds right now.
int mutexes_held_here();

}  // namespace uv_seam
