/*
 * Stands between the callers of six libuv functions and libuv itself: the __wrap_ functions record
 * what tests ask about and pass the call on to their __real_ counterparts. The exception is a
 * thread creation told to fail, which never reaches libuv. Tests clear the counts with reset(),
 * arm a failure if they want one, and read the counts afterwards. The counts are atomics because
 * different threads make these calls; the number of held mutexes is thread-local instead.
 */
#include "uv_seam.h"

#include <atomic>

extern "C" {
int __real_uv_thread_create(uv_thread_t *tid, uv_thread_cb entry, void *arg);
int __real_uv_thread_join(uv_thread_t *tid);
void __real_uv_cond_signal(uv_cond_t *cond);
void __real_uv_cond_wait(uv_cond_t *cond, uv_mutex_t *mutex);
void __real_uv_mutex_lock(uv_mutex_t *mutex);
void __real_uv_mutex_unlock(uv_mutex_t *mutex);
}

namespace {

std::atomic<int> pending_create_failure{0};
std::atomic<unsigned> created{0};
std::atomic<unsigned> joined{0};
std::atomic<uv_thread_t> last_created{};
std::atomic<uv_thread_t> last_joined{};
std::atomic<unsigned> signals{0};
std::atomic<unsigned> worker_thread_waits{0};
std::atomic<unsigned> locks{0};
thread_local int held_here = 0;

}  // namespace

extern "C" {

int __wrap_uv_thread_create(uv_thread_t *tid, uv_thread_cb entry, void *arg) {
  // The exchange takes the failure and clears it in one step, so exactly one creation fails; 0
  // means none is pending.
  if (const int status = pending_create_failure.exchange(0); status != 0) {
    return status;
  }
  const int status = __real_uv_thread_create(tid, entry, arg);
  if (status == 0) {
    last_created = *tid;
    ++created;
  }
  return status;
}

int __wrap_uv_thread_join(uv_thread_t *tid) {
  last_joined = *tid;
  ++joined;
  return __real_uv_thread_join(tid);
}

void __wrap_uv_cond_signal(uv_cond_t *cond) {
  ++signals;
  __real_uv_cond_signal(cond);
}

void __wrap_uv_cond_wait(uv_cond_t *cond, uv_mutex_t *mutex) {
  if (uv_seam::on_last_created_thread()) {
    ++worker_thread_waits;
  }
  __real_uv_cond_wait(cond, mutex);
}

void __wrap_uv_mutex_lock(uv_mutex_t *mutex) {
  // Counted only once the mutex is held, so a thread still waiting for it does not show as a
  // holder.
  __real_uv_mutex_lock(mutex);
  ++locks;
  ++held_here;
}

void __wrap_uv_mutex_unlock(uv_mutex_t *mutex) {
  --held_here;
  __real_uv_mutex_unlock(mutex);
}

}  // extern "C"

namespace uv_seam {

void reset() {
  pending_create_failure = 0;
  created = 0;
  joined = 0;
  last_created = uv_thread_t{};
  last_joined = uv_thread_t{};
  signals = 0;
  worker_thread_waits = 0;
  // The held_here count is left out: it is per thread and must keep matching the mutexes really
  // held.
  locks = 0;
}

void fail_next_thread_create(int status) { pending_create_failure = status; }

unsigned threads_created() { return created; }
unsigned threads_joined() { return joined; }

bool last_created_was_joined() {
  const uv_thread_t made = last_created;
  const uv_thread_t reaped = last_joined;
  return created > 0 && joined > 0 && uv_thread_equal(&made, &reaped) != 0;
}

bool on_last_created_thread() {
  const uv_thread_t self = uv_thread_self();
  const uv_thread_t made = last_created;
  return created > 0 && uv_thread_equal(&self, &made) != 0;
}

unsigned cond_signals() { return signals; }
unsigned cond_waits_on_worker_thread() { return worker_thread_waits; }
unsigned mutex_locks() { return locks; }
int mutexes_held_here() { return held_here; }

}  // namespace uv_seam
