/*
 * Turns a seed into a list of steps and turns steps back into the text that failures print. One
 * generator feeds the draws in a fixed order, so adding, removing or moving a draw changes the
 * schedules that existing seeds stand for. While drawing, a predicted worker state decides which
 * twists make sense for a start or stop. The text carries the values that were drawn for a step,
 * and the runner reuses it to label its calls.
 */
#include "schedule.h"

#include <uiohook.h>

#include <array>
#include <random>
#include <sstream>

namespace {

// hook_run's statuses on macOS, the generic ones, and 0 for a hook that ended
// cleanly before it could report itself enabled.
constexpr std::array<int, 8> run_statuses{UIOHOOK_SUCCESS,
                                          UIOHOOK_FAILURE,
                                          UIOHOOK_ERROR_OUT_OF_MEMORY,
                                          UIOHOOK_ERROR_AXAPI_DISABLED,
                                          UIOHOOK_ERROR_CREATE_EVENT_PORT,
                                          UIOHOOK_ERROR_CREATE_RUN_LOOP_SOURCE,
                                          UIOHOOK_ERROR_GET_RUNLOOP,
                                          UIOHOOK_ERROR_CREATE_OBSERVER};

enum class Expect { idle, running, ended };

// Both bounds of between are included, and chance(25) is true for 1 to 25 out of 100. The mapping
// done by uniform_int_distribution is left to the standard library, so a seed is replayed with the
// library it was found with.
class Draw {
 public:
  explicit Draw(std::uint64_t seed) : engine_(seed) {}
  unsigned between(unsigned low, unsigned high) { return std::uniform_int_distribution<unsigned>(low, high)(engine_); }
  bool chance(unsigned percent) { return between(1, 100) <= percent; }

 private:
  std::mt19937_64 engine_;
};

Step start_step(Draw &draw, Caller caller) {
  Step step;
  step.action = Action::start;
  step.caller = caller;
  // No delay in 60 of 100 draws, otherwise 20 to 2000 microseconds. The second draw is made only
  // in the latter case.
  step.slow_callback_us = draw.chance(60) ? 0 : draw.between(20, 2000);
  return step;
}

Step stop_step(Caller caller) {
  Step step;
  step.action = Action::stop;
  step.caller = caller;
  return step;
}

Step post_step(Draw &draw, Caller caller) {
  Step step;
  step.action = Action::post;
  step.caller = caller;
  step.posters = draw.between(1, 3);
  step.events = draw.between(1, 150);
  step.interval_us = draw.chance(30) ? 0 : draw.between(1, 800);
  step.typed_share = draw.between(0, 60);
  return step;
}

}  // namespace

// Draws 4 to 24 free steps and appends three closing ones, so a schedule has 7 to 27 steps. The
// caller is kept from step to step and switches with a chance of 30 percent, which gives stretches
// on one thread.
Schedule make_schedule(std::uint64_t seed) {
  Draw draw(seed);
  Schedule schedule;
  schedule.seed = seed;
  schedule.system_keys_hop = draw.chance(25);
  // What the worker is expected to be in, to draw steps that make sense; a
  // stop that meets a hook ending by itself is settled by the runner.
  Expect state = Expect::idle;
  Caller caller = draw.chance(50) ? Caller::main_thread : Caller::other_thread;
  const unsigned length = draw.between(4, 24);
  for (unsigned i = 0; i < length; ++i) {
    if (draw.chance(30)) {
      caller = caller == Caller::main_thread ? Caller::other_thread : Caller::main_thread;
    }
    // 1-35 start, 36-65 stop, 66-85 post, 86-91 the hook ending by itself, 92-100 pause. When no
    // hook is expected to run, 86-91 become pauses too.
    const unsigned roll = draw.between(1, 100);
    Step step;
    if (roll <= 35) {
      step = start_step(draw, caller);
      // A start in another state gets no twist and leaves the prediction alone, since the worker
      // should refuse it. From idle, 1-20 make hook_run return at once, 21-27 refuse the thread
      // and 28-100 start normally.
      if (state == Expect::idle) {
        const unsigned twist = draw.between(1, 100);
        if (twist <= 20) {
          step.twist = Twist::run_fails;
          step.status = run_statuses[draw.between(0, run_statuses.size() - 1)];
        } else if (twist <= 27) {
          step.twist = Twist::thread_fails;
        }
        if (step.twist == Twist::none) {
          // Only two outcomes leave idle: a normal start, and a hook_run that returns success at
          // once, which leaves a worker to be stopped. After any other twist the prediction stays
          // idle.
          state = Expect::running;
        } else if (step.twist == Twist::run_fails && step.status == UIOHOOK_SUCCESS) {
          state = Expect::ended;
        }
      }
    } else if (roll <= 65) {
      step = stop_step(caller);
      if (state == Expect::running) {
        const unsigned twist = draw.between(1, 100);
        // 1-15 fail the stop with status 1 or 2, 16-45 put a typed key in flight, and 46-60 add
        // the nested calls. The last needs the main thread, whose stop serves the look-up; for the
        // other caller 46-60 is a plain stop.
        if (twist <= 15) {
          step.twist = Twist::stop_fails;
          step.status = static_cast<int>(draw.between(1, 2));
        } else if (twist <= 45) {
          step.twist = Twist::typed_key_in_flight;
        } else if (twist <= 60 && caller == Caller::main_thread) {
          step.twist = Twist::reentered_from_run_loop;
        }
      }
      // A failed stop leaves the worker in place, so running is kept and a later stop can draw a
      // twist again.
      if (step.twist != Twist::stop_fails) {
        state = Expect::idle;
      }
    } else if (roll <= 85) {
      step = post_step(draw, caller);
    } else if (roll <= 91 && state == Expect::running) {
      step.action = Action::end_by_itself;
      step.caller = caller;
      state = Expect::ended;
    } else {
      step.action = Action::pause;
      step.caller = caller;
      step.pause_ms = draw.between(0, 20);
      // While another thread controls, the main thread turns its run loop anyway, so the flag is
      // simply true. The chance is drawn for the main thread only.
      step.serve_run_loop = caller == Caller::other_thread || draw.chance(60);
    }
    schedule.steps.push_back(step);
  }
  // Whatever happened, the worker ends stopped, and ready for the next start.
  const Caller last = draw.chance(50) ? Caller::main_thread : Caller::other_thread;
  // The first stop settles whatever state the free steps left, the start then runs from idle
  // without a twist, and the last stop leaves nothing behind.
  schedule.steps.push_back(stop_step(last));
  schedule.steps.push_back(start_step(draw, last));
  schedule.steps.back().slow_callback_us = 0;
  schedule.steps.push_back(stop_step(last));
  return schedule;
}

namespace {

const char *name_of(Caller caller) { return caller == Caller::main_thread ? "main" : "other"; }

// The texts begin with a space because they are appended directly to "start" or "stop"; no twist
// adds nothing.
const char *name_of(Twist twist) {
  switch (twist) {
    case Twist::none: return "";
    case Twist::run_fails: return " hook_run-returns";
    case Twist::thread_fails: return " no-thread";
    case Twist::stop_fails: return " hook_stop-returns";
    case Twist::typed_key_in_flight: return " typed-key-in-flight";
    case Twist::reentered_from_run_loop: return " typed-key-in-flight+start-and-stop-from-run-loop";
  }
  return " ?";
}

}  // namespace

std::string describe(const Step &step) {
  std::ostringstream out;
  out << name_of(step.caller) << ": ";
  switch (step.action) {
    case Action::start:
      out << "start" << name_of(step.twist);
      // Printed even when it is 0, because a hook_run that returns 0 at once is a case of its own:
      // "main: start hook_run-returns=0".
      if (step.twist == Twist::run_fails) out << '=' << step.status;
      if (step.slow_callback_us != 0) out << " slow-callback=" << step.slow_callback_us << "us";
      break;
    case Action::stop:
      out << "stop" << name_of(step.twist);
      if (step.twist == Twist::stop_fails) out << '=' << step.status;
      break;
    case Action::post:
      out << "post threads=" << step.posters << " events=" << step.events << " every=" << step.interval_us
          << "us typed=" << step.typed_share << '%';
      break;
    case Action::end_by_itself: out << "hook ends by itself"; break;
    case Action::pause:
      out << "pause " << step.pause_ms << "ms" << (step.serve_run_loop ? " serving the run loop" : "");
      break;
  }
  return out.str();
}

std::string describe(const Schedule &schedule) {
  std::ostringstream out;
  out << "schedule of seed " << schedule.seed << (schedule.system_keys_hop ? " (system keys hop too)" : "") << ":\n";
  for (std::size_t i = 0; i < schedule.steps.size(); ++i) {
    // Numbered from 1, as in the runner's step labels, so a violation's step can be found in this
    // list.
    out << "  " << i + 1 << ". " << describe(schedule.steps[i]) << '\n';
  }
  return out.str();
}
