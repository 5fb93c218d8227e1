#include "uiohook_worker.h"

#include <CoreFoundation/CoreFoundation.h>
#include <uv.h>

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>

namespace {

// libuiohook's own statuses leave 0x10 free since 1.0 (it was the thread
// creation failure of the older interface), so a caller can tell ours apart.
constexpr int thread_unavailable = 16;

// What stop and start return when called where they cannot do their work, with
// the worker left as it is, as after a failing hook_stop: from the run loop
// that a stop on the main thread serves while it waits (that stop is still
// busy with the worker), or on the hook's own thread, from the callback (a
// stop there would join the thread it runs on).
constexpr int busy = UIOHOOK_FAILURE;

// How long a wait on the main thread may leave the main queue unserved.
constexpr uint64_t serving_slice_ns = 1000 * 1000;

uv_thread_t thread;
uv_mutex_t control;
uv_cond_t changed;
bool enabled = false;
bool finished = false;
bool initialized = false;
int result = 1;
// Set once the hook has dispatched its disabled notice: its loop has ended
// and the library's own clean-up follows on the hook's thread.
bool disabled = false;
// True while stop is inside hook_stop, whose clean-up the hook's must not meet.
bool in_hook_stop = false;
// Set by a stop whose hook_stop succeeded (or is in progress): from then on
// the hook's thread stops again any run of its run loop that one missed.
bool stop_wanted = false;
// The run the hook's thread returns to once the callback returns may still be
// going although a stop is wanted, since hook_stop stops only the innermost
// run: one the callback began, perhaps in a mode the worker hears nothing of.
// Set under `control` by a stop before its hook_stop (cleared again if that
// fails) and by the end of a nested run during a stop; cleared under
// `control` by the hook's thread once it has stopped its run again. The
// hook's thread reads it after every callback without the lock: relaxed is
// enough, since a run that the stop ended inside the callback learnt of the
// stop through the run loop's own lock, after the flag was set.
std::atomic<bool> stop_again{false};
dispatcher_t dispatcher = nullptr;
// True while a stop on the main thread serves the run loop; only that thread
// reads or writes it.
bool stopping = false;

// The callback may run the hook thread's run loop itself (a modal wait does).
// In the default mode, libuiohook's observer then reports that run's entry
// and exit as the hook enabled and disabled, although the hook's own run goes
// on. In any other mode (a private one, or AppKit's modal panel mode) the
// library sees nothing of it: its observer and its event source are in the
// default mode only, so such a run sends no notice and takes no event. Either
// way hook_stop stops only the innermost run. Only the hook's thread uses this.
// The runs in the default mode of the run loop the hook's thread is in, its
// own first.
unsigned runs = 0;
// The hook's thread as it names itself, so a call can tell it is made there
// (from the callback); guarded by `control`.
uv_thread_t hook_thread;
bool hook_thread_named = false;

bool logger_proc(unsigned int level, const char *format, ...) {
  if (level != LOG_LEVEL_WARN && level != LOG_LEVEL_ERROR) {
    return false;
  }
  va_list arguments;
  va_start(arguments, format);
  const int written = std::vfprintf(stderr, format, arguments);
  va_end(arguments);
  return written >= 0;
}

// libuiohook 1.2 on macOS releases the keyboard layout kept by the last
// typed key's look-up in two places without a lock: in hook_stop, on the
// stopping thread after it has ended the hook's loop, and in the loop's exit
// observer right after it dispatches the disabled notice. Met, the two
// release one layout twice. So the notice, once the host has had it, waits
// here until a hook_stop in progress has returned, and a stop that comes
// after the notice makes no hook_stop. The wait adds the rest of hook_stop (a
// release and a log line) to the library's own exit, through which its event
// tap already answers no event; it never runs while the loop takes input.
// A nested run's notice is no end of the hook: the host does not hear it, and
// once the callback has returned to the run it was dispatched from, a stop
// that the nested run took is made again there.
void take_disabled_notice(uiohook_event *const event) {
  // A notice without its enabled one is the hook's end, as it always was.
  const bool hook_ended = runs <= 1;
  runs = hook_ended ? 0 : runs - 1;
  if (hook_ended) {
    dispatcher(event);
  }
  uv_mutex_lock(&control);
  disabled = disabled || hook_ended;
  if (!hook_ended && stop_wanted) {
    stop_again.store(true, std::memory_order_relaxed);
  }
  while (in_hook_stop) {
    uv_cond_wait(&changed, &control);
  }
  uv_mutex_unlock(&control);
}

// On the hook's thread, where hook_stop stops the run the thread is in now.
// hook_stop here and on the stopping thread clean up the same state, so they
// take turns, as the disabled notice does with the stopping thread's. Each
// clean-up releases the kept keyboard layout and forgets it, so the second of
// two in turn finds none. Once this run is stopped, the runs the thread
// returns to later are ones it has stopped already, or nested ones whose end
// asks for the next stop again. Out of line, so the input events' path below
// keeps no registers for it.
[[gnu::noinline]] void stop_this_run_if_wanted() {
  uv_mutex_lock(&control);
  while (stop_wanted && in_hook_stop) {
    uv_cond_wait(&changed, &control);
  }
  const bool wanted = stop_wanted;
  in_hook_stop = wanted;
  stop_again.store(false, std::memory_order_relaxed);
  uv_mutex_unlock(&control);
  if (!wanted) {
    return;
  }
  // Inside a run of its own thread's run loop, libuiohook's hook_stop finds
  // the loop's mode current and succeeds.
  hook_stop();
  uv_mutex_lock(&control);
  in_hook_stop = false;
  uv_cond_signal(&changed);
  uv_mutex_unlock(&control);
}

void take_enabled_notice() {
  // A run the callback begins after a stop would otherwise wait for its own end.
  if (++runs > 1) {
    stop_this_run_if_wanted();
    return;
  }
  uv_mutex_lock(&control);
  enabled = true;
  uv_cond_signal(&changed);
  uv_mutex_unlock(&control);
}

// Out of line, so the input events' path below keeps no registers for them.
[[gnu::noinline]] void take_notice(uiohook_event *const event) {
  if (event->type == EVENT_HOOK_ENABLED) {
    take_enabled_notice();
  } else {
    take_disabled_notice(event);
  }
}

// Every input event passes here on the hook's thread, where a slow return
// delays the user's input: one comparison, a direct call and one relaxed
// load of a flag, nothing more. The two notices share the one comparison
// (they are types 1 and 2).
void worker_dispatch(uiohook_event *const event) {
  if (event->type <= EVENT_HOOK_DISABLED) [[unlikely]] {
    take_notice(event);
    return;
  }
  dispatcher(event);
  // A stop came while the callback ran: if it stopped only a run the callback
  // began, in whatever mode, the run this event came from is still going, so
  // it is stopped here, once. A stop that met the callback in this very run
  // makes one hook_stop more than it needed: a second CFRunLoopStop of a
  // stopped run changes nothing, and the library's second clean-up in turn
  // finds nothing.
  if (stop_again.load(std::memory_order_relaxed)) [[unlikely]] {
    stop_this_run_if_wanted();
  }
}

void run(void *) {
  uv_mutex_lock(&control);
  hook_thread = uv_thread_self();
  hook_thread_named = true;
  uv_mutex_unlock(&control);
  const int status = hook_run();
  uv_mutex_lock(&control);
  result = status;
  finished = true;
  uv_cond_signal(&changed);
  uv_mutex_unlock(&control);
}

// On macOS, libuiohook looks up typed characters and system keys on the main
// queue, synchronously, from the hook's thread. A main thread that blocks
// until that thread reports in would wait for a thread that waits for it, and
// the host would freeze. So a stop on the main thread keeps serving its run
// loop, which drains the main queue, in short slices until the hook's thread
// is done. Start needs none of this: the library sends its enabled notice from
// its run loop's entry observer, before the event tap can deliver anything
// that would hop. Entered and left with `control` held.
void wait_serving_main_queue_until_finished() {
  stopping = true;
  while (!finished) {
    uv_mutex_unlock(&control);
    CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0, true);
    uv_mutex_lock(&control);
    if (!finished) {
      uv_cond_timedwait(&changed, &control, serving_slice_ns);
    }
  }
  stopping = false;
}

// libuiohook makes the same test before it hops.
bool on_main_thread() { return CFRunLoopGetCurrent() == CFRunLoopGetMain(); }

bool on_hook_thread() {
  const uv_thread_t self = uv_thread_self();
  uv_mutex_lock(&control);
  const bool here = hook_thread_named && uv_thread_equal(&self, &hook_thread) != 0;
  uv_mutex_unlock(&control);
  return here;
}

void destroy() {
  uv_mutex_destroy(&control);
  uv_cond_destroy(&changed);
  initialized = false;
}

}  // namespace

extern "C" int uiohook_worker_start(dispatcher_t callback) {
  // Also a start from the run loop that a waiting stop serves, or from the
  // callback: the hook's thread lives only while the worker does.
  if (initialized) {
    return 1;
  }
  uv_mutex_init(&control);
  uv_cond_init(&changed);

  initialized = true;
  finished = false;
  enabled = false;
  disabled = false;
  hook_thread_named = false;
  in_hook_stop = false;
  stop_wanted = false;
  stop_again.store(false, std::memory_order_relaxed);
  runs = 0;
  result = 1;
  dispatcher = callback;

  hook_set_logger_proc(logger_proc);
  hook_set_dispatch_proc(worker_dispatch);

  // Held across the thread's creation so neither flag can be set, and its
  // signal lost, before the wait below has begun.
  uv_mutex_lock(&control);
  if (uv_thread_create(&thread, run, nullptr) != 0) {
    uv_mutex_unlock(&control);
    destroy();
    return thread_unavailable;
  }
  while (!enabled && !finished) {
    uv_cond_wait(&changed, &control);
  }
  const bool hook_running = enabled && !finished;
  const int status = result;
  uv_mutex_unlock(&control);

  // A hook that already ended cleanly stays to be reaped by stop.
  if (hook_running || status == 0) {
    return 0;
  }
  uv_thread_join(&thread);
  destroy();
  return status;
}

extern "C" int uiohook_worker_stop(void) {
  if (!initialized) {
    return 0;
  }
  // On the hook's thread, the callback is running, and the worker with it.
  // Asked first: `stopping` belongs to the main thread.
  if (on_hook_thread()) {
    return busy;
  }
  if (stopping) {
    return busy;
  }
  // A hook past its disabled notice ends by itself; hook_stop would only
  // clean up a second time beside the exit observer. `stop_again` is set
  // before hook_stop, since the callback may return from the run that
  // hook_stop ends before hook_stop itself has returned.
  uv_mutex_lock(&control);
  const bool exited = finished || disabled;
  in_hook_stop = !exited;
  stop_wanted = !exited;
  if (!exited) {
    stop_again.store(true, std::memory_order_relaxed);
  }
  uv_mutex_unlock(&control);

  // hook_stop fails on a hook that is no longer running, so an ended one is only reaped.
  if (!exited) {
    const int status = hook_stop();
    uv_mutex_lock(&control);
    in_hook_stop = false;
    stop_wanted = status == 0;
    if (status != 0) {
      stop_again.store(false, std::memory_order_relaxed);
    }
    uv_cond_signal(&changed);
    uv_mutex_unlock(&control);
    if (status != 0) {
      return status;
    }
  }
  // Once `finished` is set the thread dispatches nothing more, so the join
  // below is short and no callback runs after stop returns.
  if (on_main_thread()) {
    uv_mutex_lock(&control);
    wait_serving_main_queue_until_finished();
    uv_mutex_unlock(&control);
  }
  uv_thread_join(&thread);
  destroy();
  return 0;
}
