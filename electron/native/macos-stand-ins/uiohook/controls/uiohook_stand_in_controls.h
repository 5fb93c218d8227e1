// Test controls of the libuiohook stand-in. Tests and benchmarks only: product
// code sees nothing but <uiohook.h>.
#pragma once

#include <uiohook.h>

#include <chrono>
#include <functional>

namespace uiohook_stand_in {

struct Calls {
  unsigned set_logger_proc = 0;
  unsigned set_dispatch_proc = 0;
  unsigned post_event = 0;
  unsigned run = 0;
  unsigned stop = 0;

  unsigned total() const { return set_logger_proc + set_dispatch_proc + post_event + run + stop; }
};

// How often each libuiohook call was made since the last reset.
Calls calls();

// Clears pending faults, call counts, undelivered events and the main-queue
// settings below. Only between runs: a hook that is running keeps running.
void reset();

// The next hook_run returns `status` at once, dispatching nothing. A status of
// 0 stands for a hook that ended cleanly before it could report itself enabled.
void fail_next_run(int status);

// The next hook_stop returns `status` and leaves the hook running.
void fail_next_stop(int status);

// The running hook ends as if the system had disabled it: the event being
// dispatched completes, those still queued are dropped, then the disabled
// notice, then hook_run returns UIOHOOK_SUCCESS. False when no hook is running.
bool end_by_itself();

// What a callback on the hook's thread sets off in the macOS library when it
// runs that thread's run loop itself (CFRunLoopRun, or CFRunLoopRunInMode in
// the default mode, as a modal wait does): the library's observer sees that
// run's entry and exit like its own, so the run begins with an enabled notice
// and ends with a disabled notice and the library's clean-up, while the hook's
// own run goes on once the callback returns. The nested run dispatches posted
// events until `events` are handled (0: no limit), a hook_stop stops it (a
// stop ends the innermost run only, so one made during the nested run leaves
// the hook's own running), or the hook ends by itself (which ends every run).
// Only from a callback the hook is dispatching.
//
// Each run has its own stop, as CFRunLoopStop sets the innermost run's flag
// (its per-run data): a hook_stop made before a nested run begins stays with
// the run it was made in, and the nested run does not see it.
enum class nested_end { handled, stopped, hook_ended, timed_out };
nested_end run_loop_nested(unsigned events);

// The same callback running the run loop in a mode other than the default
// one instead (CFRunLoopRunInMode with a private mode, or AppKit's
// NSModalPanelRunLoopMode), with a source or timer of the host's in that mode
// (an empty mode would end the run at once). libuiohook 1.2 adds its observer
// and its event tap's source to the default mode only, so such a run reports
// nothing (no enabled or disabled notice, no exit clean-up) and dispatches
// nothing: events posted meanwhile wait until the callback has returned to a
// run in the default mode, which takes them. Its mode is current, so a
// hook_stop during it succeeds, stops this run only (the one the callback
// returns to goes on) and makes its clean-up on its caller's thread as ever.
// The run ends after `limit` (CFRunLoopRunInMode's timeout), when stopped, or
// when the hook ends by itself, which ends every run. Only from a callback the
// hook is dispatching.
nested_end run_loop_nested_in_other_mode(std::chrono::milliseconds limit);

// Runs of the hook thread's run loop nested in the hook's own right now, in
// any mode: a nested run counts from its beginning (from then on a hook_stop
// stops it), before its enabled notice if it sends one.
unsigned nested_runs();

// Dispatches in progress on the hook's thread, the library's look-up before
// the callback included: a callback that runs the run loop nested keeps its
// own open while the nested run dispatches more. Once this equals
// nested_runs(), every callback the innermost run dispatched has returned.
unsigned dispatches_in_progress();

// Events that a stop or an end of the hook dropped since the last reset.
unsigned dropped_events();

// True while the hook's enabled notice is inside the dispatch procedure: the
// worker has not yet taken it as its start signal.
bool dispatching_enabled_notice();

// ---- The main-queue hop ----------------------------------------------------
// A hook running off the main thread waits, before dispatching an event of a
// hopping kind, until the main thread has run its run loop once (GNUstep's,
// as CFRunLoopRunInMode or -[NSRunLoop runMode:beforeDate:] run it). By
// default only EVENT_KEY_TYPED hops, as the library's typed-character look-up
// does; switch other input events on to stand for system keys. The enabled and
// disabled notices never hop, as in the library, whatever is asked here.
void hop_to_main_queue_before(event_type type, bool hop);

// Called on the main thread for every hop it serves (the look-up's stand-in).
void on_main_queue(void (*work)());

struct HopCounts {
  unsigned requested = 0;  // hops the hook made since the last reset
  unsigned served = 0;     // of those, the ones the main thread served
  unsigned waiting = 0;    // hooks waiting for the main thread right now
};
HopCounts hop_counts();

// Releases hooks waiting for a main thread that will never serve them, so a
// test of a frozen host can fail instead of hanging. Their look-ups still run
// if the main thread serves them later.
void abandon_waiting_hops();

// ---- The keyboard layout of the typed-key look-up ---------------------------
// Each typed key's look-up keeps a copy of the current layout and releases the
// one kept before; the library's clean-up releases the kept one and forgets
// it, without a lock. hook_stop runs that clean-up on its caller's thread
// after ending the hook's loop, and the hook's thread runs it again after its
// disabled notice: two clean-ups that meet can release one layout twice.
enum class clean_up_site { stop, exit };

// Runs `hook` in every clean-up, on its thread, after it has read the kept
// layout and before it releases it; cleared by reset.
void at_clean_up(std::function<void(clean_up_site)> hook);

struct LayoutCounts {
  unsigned copied = 0;                   // layouts the look-ups copied
  unsigned released = 0;                 // releases of those, all together
  unsigned released_more_than_once = 0;  // layouts released twice or more
  bool kept = false;                     // a layout is kept right now
};
LayoutCounts layout_counts();

// True while hook_run is between its enabled and its disabled notice.
bool running();

// Calls the installed dispatch procedure on the calling thread, as the hook
// does for an input event, bypassing the queue: the dispatch cost alone.
void dispatch(uiohook_event *event);

// The event the hook is dispatching on the calling thread, or null.
const uiohook_event *current_event();

logger_t installed_logger();

// Sends a message through the installed logger, as libuiohook does; returns
// what the logger returned, or false when none is installed.
template <typename... Args>
bool log(unsigned int level, const char *format, Args... args) {
  const logger_t logger = installed_logger();
  return logger != nullptr && logger(level, format, args...);
}

}  // namespace uiohook_stand_in
