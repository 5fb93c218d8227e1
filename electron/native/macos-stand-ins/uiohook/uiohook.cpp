// libuiohook's calls as the worker and the add-on use them, with the hook's
// thread behaviour of the macOS library: hook_run blocks on the calling thread,
// reports itself enabled first and disabled last, and hook_stop only asks the
// hook's loop to end, which drops whatever it has not yet dispatched.
#include "hook_state.h"
#include "uiohook_stand_in_controls.h"

#include <chrono>

namespace uiohook_stand_in {
namespace {

thread_local const uiohook_event *dispatching = nullptr;

}  // namespace

HookState &hook_state() {
  static HookState state;
  return state;
}

void deliver(uiohook_event *event) {
  const uiohook_event *outer = dispatching;
  dispatching = event;
  if (const dispatcher_t dispatcher = hook_state().dispatcher.load(std::memory_order_acquire)) {
    dispatcher(event);
  }
  dispatching = outer;
}

const uiohook_event *current_event() { return dispatching; }

namespace {

void dispatch_from_hook(uiohook_event *event) {
  ++hook_state().dispatches_from_hook;
  if (hops_before(event->type).load()) {
    look_up_on_main_queue(static_cast<event_type>(event->type));
  }
  deliver(event);
  --hook_state().dispatches_from_hook;
}

uiohook_event notice(event_type type) {
  uiohook_event event{};
  event.type = type;
  event.time = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  return event;
}

// The library's run loop observer watches every run of the hook thread's run
// loop in its mode, not only the one hook_run starts: each entry reports the
// hook enabled, each exit reports it disabled and then cleans up.
void enter_run() {
  uiohook_event enabled = notice(EVENT_HOOK_ENABLED);
  ++hook_state().enabled_notices_in_dispatch;
  dispatch_from_hook(&enabled);
  --hook_state().enabled_notices_in_dispatch;
}

void exit_run() {
  uiohook_event disabled = notice(EVENT_HOOK_DISABLED);
  dispatch_from_hook(&disabled);
  unload_input_helper(clean_up_site::exit);
}

// One run's loop, entered and left with `held`: dispatches posted events until
// the run is stopped, the hook ends, or `limit` events are handled (0: none).
nested_end serve_posted(std::unique_lock<std::mutex> &held, unsigned limit) {
  auto &state = hook_state();
  for (unsigned handled = 0;; ++handled) {
    if (limit != 0 && handled == limit) {
      return nested_end::handled;
    }
    state.wake.wait(held, [&] { return !state.posted.empty() || state.stop_requested || state.end_requested; });
    // A stopped run loop takes no further event: the one being dispatched
    // has completed, and whatever is still queued never arrives.
    if (state.end_requested) {
      return nested_end::hook_ended;
    }
    if (state.stop_requested) {
      return nested_end::stopped;
    }
    uiohook_event event = state.posted.front();
    state.posted.pop_front();
    held.unlock();
    dispatch_from_hook(&event);
    held.lock();
  }
}

// A run begins nested in the one the callback was dispatched from, with a
// stop flag of its own (its per-run data): a hook_stop stops the innermost
// run only, and one that came before this run began still waits for the run
// it stopped. Returns that run's flag, for end_nested_run to give back.
bool begin_nested_run(std::unique_lock<std::mutex> &) {
  auto &state = hook_state();
  const bool outer_stopped = state.stop_requested;
  state.stop_requested = false;
  ++state.nested;
  return outer_stopped;
}

void end_nested_run(std::unique_lock<std::mutex> &, bool outer_stopped) {
  auto &state = hook_state();
  state.stop_requested = outer_stopped;
  --state.nested;
}

}  // namespace

nested_end run_loop_nested(unsigned events) {
  std::unique_lock held(hook_state().lock);
  const bool outer_stopped = begin_nested_run(held);
  held.unlock();
  enter_run();
  held.lock();
  const nested_end end = serve_posted(held, events);
  held.unlock();
  // A hook_stop during the exit observer still lands on this run, and is
  // lost with it.
  exit_run();
  held.lock();
  end_nested_run(held, outer_stopped);
  return end;
}

nested_end run_loop_nested_in_other_mode(std::chrono::milliseconds limit) {
  auto &state = hook_state();
  std::unique_lock held(state.lock);
  const bool outer_stopped = begin_nested_run(held);
  // Neither the library's observer nor its event source is in this mode: no
  // notice, no event taken, no clean-up at the exit; posted events stay queued
  // for the run in the default mode that the callback returns to.
  const bool woken = state.wake.wait_for(held, limit, [&] { return state.stop_requested || state.end_requested; });
  nested_end end = nested_end::timed_out;
  if (state.end_requested) {
    end = nested_end::hook_ended;
  } else if (woken) {
    end = nested_end::stopped;
  }
  end_nested_run(held, outer_stopped);
  return end;
}

unsigned dispatches_in_progress() { return hook_state().dispatches_from_hook.load(); }

unsigned nested_runs() {
  const std::lock_guard held(hook_state().lock);
  return hook_state().nested;
}

}  // namespace uiohook_stand_in

using uiohook_stand_in::hook_state;

namespace {

void log_quietly(unsigned int level, const char *message) {
  if (const logger_t logger = hook_state().logger.load()) {
    logger(level, "%s", message);
  }
}

}  // namespace

extern "C" {

void hook_set_logger_proc(logger_t logger_proc) {
  ++hook_state().counters.set_logger_proc;
  uiohook_stand_in::meet_the_main_thread();
  hook_state().logger.store(logger_proc);
}

void hook_set_dispatch_proc(dispatcher_t dispatch_proc) {
  ++hook_state().counters.set_dispatch_proc;
  uiohook_stand_in::meet_the_main_thread();
  hook_state().dispatcher.store(dispatch_proc, std::memory_order_release);
}

void hook_post_event(uiohook_event *const event) {
  auto &state = hook_state();
  ++state.counters.post_event;
  const std::lock_guard held(state.lock);
  // With no hook running, a posted event reaches no dispatcher, as on a Mac.
  if (!state.running) {
    return;
  }
  state.posted.push_back(*event);
  state.wake.notify_one();
}

int hook_run() {
  auto &state = hook_state();
  ++state.counters.run;
  {
    const std::lock_guard held(state.lock);
    if (state.next_run_status) {
      const int status = *state.next_run_status;
      state.next_run_status.reset();
      return status;
    }
    if (state.running) {
      return UIOHOOK_FAILURE;
    }
    state.running = true;
    state.in_run_loop = true;
    state.stop_requested = false;
    state.end_requested = false;
  }
  // The real library chatters at these levels on every run; the worker must
  // keep them off standard error.
  log_quietly(LOG_LEVEL_DEBUG, "stand-in hook_run: event loop starting\n");

  uiohook_stand_in::enter_run();
  std::unique_lock held(state.lock);
  uiohook_stand_in::serve_posted(held, 0);
  state.dropped += static_cast<unsigned>(state.posted.size());
  state.posted.clear();
  state.running = false;
  held.unlock();

  // The exit observer: the notice, then the clean-up, with the loop's mode
  // still current, so a hook_stop made meanwhile still succeeds and cleans up.
  uiohook_stand_in::exit_run();
  held.lock();
  state.in_run_loop = false;
  held.unlock();
  log_quietly(LOG_LEVEL_INFO, "stand-in hook_run: event loop ended\n");
  return UIOHOOK_SUCCESS;
}

int hook_stop() {
  auto &state = hook_state();
  ++state.counters.stop;
  {
    const std::lock_guard held(state.lock);
    if (state.next_stop_status) {
      const int status = *state.next_stop_status;
      state.next_stop_status.reset();
      return status;
    }
    if (!state.in_run_loop) {
      return UIOHOOK_FAILURE;
    }
    state.stop_requested = true;
    state.wake.notify_one();
  }
  // After the loop is told to end, so the hook's thread may be in its own
  // clean-up already: the library takes no lock around either.
  uiohook_stand_in::unload_input_helper(uiohook_stand_in::clean_up_site::stop);
  return UIOHOOK_SUCCESS;
}

}  // extern "C"
