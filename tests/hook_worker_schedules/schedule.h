// A random schedule for the hook worker, drawn from a seed: which thread calls
// start and stop, what the hook does meanwhile, and what the platform refuses.
// The same seed always gives the same schedule.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class Caller { main_thread, other_thread };

enum class Action {
  start,
  stop,
  post,           // poster threads feed the hook events at a rate
  end_by_itself,  // the system disables the hook
  pause,          // the controlling thread does something else for a while
};

// What the platform does to one start or stop.
enum class Twist {
  none,
  run_fails,              // hook_run returns `status` at once (0: ended before enabled)
  thread_fails,           // no thread can be made
  stop_fails,             // hook_stop returns `status`
  typed_key_in_flight,    // stop while a typed key waits for the main queue
  reentered_from_run_loop,  // the same, and the look-up calls start and stop again
};

struct Step {
  Action action = Action::pause;
  Caller caller = Caller::main_thread;
  Twist twist = Twist::none;
  int status = 0;
  unsigned slow_callback_us = 0;  // start: what each input event costs the callback
  unsigned posters = 0;           // post: threads
  unsigned events = 0;            // post: events from each thread
  unsigned interval_us = 0;       // post: between two events of a thread
  unsigned typed_share = 0;       // post: percent of typed keys
  unsigned pause_ms = 0;          // pause
  bool serve_run_loop = false;    // pause on the main thread: the host turns its run loop
};

struct Schedule {
  std::uint64_t seed = 0;
  bool system_keys_hop = false;  // pressed and released keys also need the main queue
  std::vector<Step> steps;
};

Schedule make_schedule(std::uint64_t seed);

std::string describe(const Step &step);
std::string describe(const Schedule &schedule);
