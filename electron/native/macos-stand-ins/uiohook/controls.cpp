#include "hook_state.h"
#include "uiohook_stand_in_controls.h"

namespace uiohook_stand_in {

Calls calls() {
  const auto &counters = hook_state().counters;
  Calls snapshot;
  snapshot.set_logger_proc = counters.set_logger_proc.load();
  snapshot.set_dispatch_proc = counters.set_dispatch_proc.load();
  snapshot.post_event = counters.post_event.load();
  snapshot.run = counters.run.load();
  snapshot.stop = counters.stop.load();
  return snapshot;
}

void reset() {
  auto &state = hook_state();
  const std::lock_guard held(state.lock);
  // The installed logger and dispatcher survive a reset.
  state.next_run_status.reset();
  state.next_stop_status.reset();
  state.posted.clear();
  state.counters.set_logger_proc = 0;
  state.counters.set_dispatch_proc = 0;
  state.counters.post_event = 0;
  state.counters.run = 0;
  state.counters.stop = 0;
  state.dropped = 0;
  restore_default_hops();
  reset_layouts();
}

unsigned dropped_events() { return hook_state().dropped.load(); }

bool dispatching_enabled_notice() { return hook_state().enabled_notices_in_dispatch.load() != 0; }

void fail_next_run(int status) {
  const std::lock_guard held(hook_state().lock);
  // One hook_run uses this up, even when another hook is already running.
  hook_state().next_run_status = status;
}

void fail_next_stop(int status) {
  const std::lock_guard held(hook_state().lock);
  hook_state().next_stop_status = status;
}

bool end_by_itself() {
  auto &state = hook_state();
  const std::lock_guard held(state.lock);
  if (!state.running) {
    return false;
  }
  // Set under the lock hook_run waits with, so the wake-up cannot be lost.
  state.end_requested = true;
  state.wake.notify_one();
  return true;
}

bool running() {
  const std::lock_guard held(hook_state().lock);
  // Already false while the disabled notice is dispatched, although in_run_loop is still true
  // then.
  return hook_state().running;
}

void dispatch(uiohook_event *event) { deliver(event); }

logger_t installed_logger() { return hook_state().logger.load(); }

}  // namespace uiohook_stand_in
