/*
 * Stands between the worker and libuv's thread create and join calls, refusing a creation on
 * request and counting threads. The counters are never reset here, so a caller has to compare them
 * with earlier values.
 */
#include "thread_seam.h"

#include <uv.h>

#include <atomic>

namespace {

std::atomic<bool> refuse_next{false};
std::atomic<unsigned> created{0};
std::atomic<unsigned> joined{0};

}  // namespace

extern "C" {
int __real_uv_thread_create(uv_thread_t *tid, uv_thread_cb entry, void *arg);
int __real_uv_thread_join(uv_thread_t *tid);

int __wrap_uv_thread_create(uv_thread_t *tid, uv_thread_cb entry, void *arg) {
  // The exchange uses up the request, so one request refuses one creation.
  if (refuse_next.exchange(false)) {
    return UV_EAGAIN;
  }
  const int status = __real_uv_thread_create(tid, entry, arg);
  if (status == 0) {
    ++created;
  }
  return status;
}

int __wrap_uv_thread_join(uv_thread_t *tid) {
  const int status = __real_uv_thread_join(tid);
  ++joined;
  return status;
}
}

namespace thread_seam {

void fail_next_thread_create() { refuse_next = true; }
unsigned threads_created() { return created.load(); }
unsigned threads_joined() { return joined.load(); }

}  // namespace thread_seam
