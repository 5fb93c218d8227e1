/*
 * Plays a schedule's steps against the worker while tracking the state the worker should be in,
 * from which it derives the statuses each call may return. The steps are split by caller: those of
 * the main thread run directly, the others on a controller thread while the main thread serves its
 * run loop. Around a start or stop, the fault is armed first, a watchdog guard bounds the call,
 * and the result goes to the invariants before the tracked state moves on. Posting threads run
 * alongside the steps and are joined before the schedule is over.
 */
#include "runner.h"

#include "invariants.h"
#include "main_thread.h"
#include "thread_seam.h"
#include "watchdog.h"

#include "uiohook_stand_in_controls.h"
#include "uiohook_worker.h"

#include <atomic>
#include <sstream>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// What the last accepted calls should have left. With ended, the hook is over but the worker still
// has to be stopped, so a start is refused just as with running.
enum class Worker { idle, running, ended };

// The state carried from step to step. It has no lock: the main thread and a controller thread
// never use it at the same time, because the main thread waits for the controller to be joined.
struct Play {
  Worker state = Worker::idle;
  // Whether the current run reported itself enabled, so stop must see its disabled notice.
  bool hook_enabled = false;
  std::vector<std::thread> posters;
  RunTotals totals;
};

// The look-up a stop on the main thread serves, calling the worker again.
std::atomic<bool> reentry_armed{false};
// Statuses of the nested calls; -1 means that the call was not made.
std::atomic<int> nested_start{-1};
std::atomic<int> nested_stop{-1};
void call_again_from_run_loop() {
  if (!reentry_armed.exchange(false)) {
    return;
  }
  nested_start = uiohook_worker_start(Invariants::callback);
  nested_stop = uiohook_worker_stop();
}

std::string label(std::size_t index, const Step &step) {
  std::ostringstream out;
  out << "step " << index + 1 << " (" << describe(step) << ')';
  return out.str();
}

void post(unsigned poster, std::uint32_t number, event_type type) {
  uiohook_event event{};
  event.type = type;
  // The poster and number travel in the time field, which lets the callback side tell threads
  // apart and check their order. The keycode keeps only the low 16 bits of the number.
  event.time = stamp(poster, number);
  event.data.keyboard.keycode = static_cast<uint16_t>(number);
  hook_post_event(&event);
}

void start_posters(Play &play, const Step &step, std::uint64_t seed) {
  for (unsigned p = 0; p < step.posters; ++p) {
    const unsigned poster = invariants().new_poster();
    // The step is captured by value because the thread goes on after this function has returned,
    // while later steps are being played.
    play.posters.emplace_back([poster, step, seed] {
      // Each thread its own stream, still fixed by the seed.
      std::uint64_t x = seed * 0x9E3779B97F4A7C15ull + poster;
      const event_type kinds[] = {EVENT_KEY_PRESSED, EVENT_KEY_RELEASED, EVENT_MOUSE_MOVED, EVENT_MOUSE_CLICKED,
                                  EVENT_MOUSE_WHEEL};
      for (std::uint32_t number = 1; number <= step.events; ++number) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        // With typed_share 30, remainders 0 to 29 make a typed key. The other kinds are picked
        // from higher bits, so the kind does not simply follow from the remainder that failed this
        // test.
        const bool typed = x % 100 < step.typed_share;
        post(poster, number, typed ? EVENT_KEY_TYPED : kinds[(x >> 8) % 5]);
        if (step.interval_us != 0) {
          // Draws a gap from 0 to twice the interval, both included, so the average is the
          // interval itself: 800 gives 0 to 1600 microseconds.
          std::this_thread::sleep_for(std::chrono::microseconds(x % (2 * step.interval_us + 1)));
        }
      }
    });
  }
}

// Until a look-up waits for the main thread to serve it, or a while has
// passed. The hook's count of waiting threads alone can still include a hop
// the main thread served a moment ago.
bool look_up_waits_for_main_thread() {
  const auto deadline = Clock::now() + 2s;
  for (;;) {
    // Only polls and never turns the run loop: serving the look-up here would leave none waiting
    // for the stop that follows.
    const auto hops = uiohook_stand_in::hop_counts();
    if (hops.requested > hops.served) {
      return true;
    }
    if (Clock::now() > deadline) {
      return false;
    }
    std::this_thread::sleep_for(100us);
  }
}

void do_start(Play &play, std::size_t index, const Step &step) {
  const std::string name = label(index, step);
  // Outside idle a worker already exists, so the start must be refused with 1 and no fault is
  // armed for it.
  std::vector<int> expected{1};
  bool hook_should_run = false;
  if (play.state == Worker::idle) {
    invariants().set_slow_callback(step.slow_callback_us);
    // Opened before the call because the hook's thread may reach the callback before start has
    // returned here.
    invariants().callbacks_may_come();
    switch (step.twist) {
      case Twist::run_fails:
        uiohook_stand_in::fail_next_run(step.status);
        expected = {step.status};
        ++play.totals.faults_injected;
        break;
      case Twist::thread_fails:
        thread_seam::fail_next_thread_create();
        expected = {16};
        ++play.totals.faults_injected;
        break;
      default:
        expected = {0};
        hook_should_run = true;
        break;
    }
  }
  int status = -1;
  {
    const watchdog::Watched watched(name + ": start", call_bound);
    status = uiohook_worker_start(Invariants::callback);
  }
  // Only an untwisted start from idle counts as the start that has to succeed after a completed
  // stop; with a twist the failure was asked for.
  invariants().expect_start(name, status, expected, play.state == Worker::idle && step.twist == Twist::none,
                            hook_should_run);
  if (play.state != Worker::idle) {
    return;
  }
  if (status == 0) {
    // A start that returns 0 without a running hook, as when hook_run returns 0 at once, still
    // leaves a worker to stop, hence ended and not idle.
    play.state = hook_should_run ? Worker::running : Worker::ended;
    play.hook_enabled = hook_should_run;
  } else {
    invariants().expect_worker_gone(name, false);
  }
}

// Works out the allowed statuses from the tracked state, not from the step alone: a twist takes
// effect only while the worker is running. In idle the stop is expected to return 0 and nothing
// else changes.
void do_stop(Play &play, std::size_t index, const Step &step, Caller caller) {
  const std::string name = label(index, step);
  std::vector<int> expected{0};
  const bool running = play.state == Worker::running;
  bool reentry = false;
  if (running && step.twist == Twist::stop_fails) {
    uiohook_stand_in::fail_next_stop(step.status);
    expected = {step.status};
    ++play.totals.faults_injected;
  } else if (running && (step.twist == Twist::typed_key_in_flight || step.twist == Twist::reentered_from_run_loop)) {
    post(invariants().new_poster(), 1, EVENT_KEY_TYPED);
    // Only the main thread's stop serves the look-up; elsewhere the main
    // thread turns its run loop anyway, and the key may be in flight or done.
    const bool in_flight = caller == Caller::main_thread && look_up_waits_for_main_thread();
    play.totals.stops_meeting_a_look_up += in_flight ? 1 : 0;
    if (in_flight && step.twist == Twist::reentered_from_run_loop) {
      // Cleared before arming, since the look-up may run as soon as the stop serves the run loop,
      // and the results are read only after that stop has returned.
      nested_start = -1;
      nested_stop = -1;
      reentry_armed = true;
      reentry = true;
    }
  } else if (play.state == Worker::ended) {
    // The hook may not have told the worker yet that it ended: then hook_stop
    // fails on it and the worker stays, as after any failing hook_stop.
    expected = {0, UIOHOOK_FAILURE};
  }
  // Taken before the outer stop, so the difference passed to expect_refused covers the outer call
  // and the nested one together.
  const unsigned stops_before = uiohook_stand_in::calls().stop;
  int status = -1;
  {
    const watchdog::Watched watched(name + ": stop", call_bound);
    status = uiohook_worker_stop();
  }
  // If the look-up did not come during this stop, a later one must not call the worker again
  // unasked.
  reentry_armed = false;
  invariants().expect_stop(name, status, expected);
  if (reentry) {
    play.totals.calls_from_the_run_loop += nested_start != -1 ? 2 : 0;
    invariants().expect_refused(name, nested_start, nested_stop, uiohook_stand_in::calls().stop - stops_before);
  }
  // After a failing stop the state stays as it was, so a later stop is still judged against a live
  // worker. For example, stop_fails with status 2 expects 2 and leaves running.
  if (play.state == Worker::idle || status != 0) {
    return;
  }
  invariants().expect_worker_gone(name, play.hook_enabled);
  play.state = Worker::idle;
}

void serve_for(std::chrono::milliseconds span) {
  const auto until = Clock::now() + span;
  // The body runs before the time is checked, so a pause of 0 ms still serves the run loop once.
  do {
    serve_run_loop_once();
    std::this_thread::sleep_for(200us);
  } while (Clock::now() < until);
}

void do_step(Play &play, std::size_t index, const Step &step, std::uint64_t seed) {
  if (step.caller == Caller::other_thread && (step.action == Action::start || step.action == Action::stop)) {
    ++play.totals.other_thread_calls;
  }
  switch (step.action) {
    case Action::start: do_start(play, index, step); break;
    case Action::stop:
      do_stop(play, index, step, step.caller);
      // A stop that met a hook ending by itself is answered by the next one.
      if (play.state == Worker::ended) {
        do_stop(play, index, Step{Action::stop, step.caller}, step.caller);
      }
      break;
    case Action::post: start_posters(play, step, seed); break;
    case Action::end_by_itself:
      // The schedule was drawn without knowing how the calls would turn out, so the worker may not
      // be running here. hook_enabled stays set, as the hook did report itself enabled and the
      // next stop must still see its disabled notice.
      if (play.state == Worker::running) {
        uiohook_stand_in::end_by_itself();
        play.state = Worker::ended;
        ++play.totals.faults_injected;
      }
      break;
    case Action::pause:
      if (step.caller == Caller::main_thread && step.serve_run_loop) {
        serve_for(std::chrono::milliseconds(step.pause_ms));
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(step.pause_ms));
      }
      break;
  }
}

// Another controlling thread plays its steps while the main thread, as the
// host's, keeps turning its run loop.
void play_elsewhere(Play &play, const Schedule &schedule, std::size_t first, std::size_t end) {
  std::atomic<bool> done{false};
  std::thread controller([&] {
    for (std::size_t i = first; i < end; ++i) {
      do_step(play, i, schedule.steps[i], schedule.seed);
    }
    done = true;
  });
  // Without these turns, a look-up sent to the main thread would wait unserved while the
  // controller thread is inside a stop.
  while (!done) {
    serve_run_loop_once();
    std::this_thread::sleep_for(200us);
  }
  controller.join();
}

}  // namespace

// Its statuses are not reported to the invariants; only the time limit applies. The bound is three
// times the usual one because a single guard covers the start, the serving and the stop.
void warm_up() {
  uiohook_stand_in::reset();
  invariants().begin_seed();
  invariants().callbacks_may_come();
  const watchdog::Watched watched("warm-up: start, a typed key and stop on the main thread", 3 * call_bound);
  if (uiohook_worker_start(Invariants::callback) == 0) {
    post(invariants().new_poster(), 1, EVENT_KEY_TYPED);
    serve_for(50ms);
    uiohook_worker_stop();
  }
  uiohook_stand_in::reset();
}

RunTotals run(const Schedule &schedule) {
  uiohook_stand_in::reset();
  uiohook_stand_in::hop_to_main_queue_before(EVENT_KEY_PRESSED, schedule.system_keys_hop);
  uiohook_stand_in::hop_to_main_queue_before(EVENT_KEY_RELEASED, schedule.system_keys_hop);
  uiohook_stand_in::on_main_queue(call_again_from_run_loop);
  invariants().begin_seed();
  Play play;
  std::size_t i = 0;
  while (i < schedule.steps.size()) {
    // Takes the longest stretch of steps with one caller. Callers main, main, other, main give the
    // stretches 0-1, 2 and 3, and each stretch of the other caller gets a controller thread of its
    // own.
    const Caller caller = schedule.steps[i].caller;
    std::size_t end = i;
    while (end < schedule.steps.size() && schedule.steps[end].caller == caller) {
      ++end;
    }
    if (caller == Caller::main_thread) {
      for (; i < end; ++i) {
        do_step(play, i, schedule.steps[i], schedule.seed);
      }
    } else {
      play_elsewhere(play, schedule, i, end);
      i = end;
    }
  }
  {
    const watchdog::Watched watched("joining the posting threads", call_bound);
    // Posters may still be sending after the last stop. They have to be joined before play goes
    // away, because destroying a joinable std::thread terminates the process.
    for (std::thread &poster : play.posters) {
      poster.join();
    }
  }
  // A failed seed may leave a worker behind; the next seed starts from idle.
  for (int attempt = 0; attempt < 3 && play.state != Worker::idle; ++attempt) {
    const watchdog::Watched watched("stop after a failed seed", call_bound);
    if (uiohook_worker_stop() == 0) {
      play.state = Worker::idle;
    }
  }
  uiohook_stand_in::on_main_queue(nullptr);
  return play.totals;
}
