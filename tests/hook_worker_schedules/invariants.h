// What must hold on every schedule, each with the short name a failure prints.
// Every check of the generator is here; the runner only reports what happened.
#pragma once

#include <uiohook.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

enum class Invariant {
  start_status,          // start returns 0, 1, 16 or hook_run's status, as the state says
  stop_status,           // stop returns 0, or hook_stop's failure leaving the worker as it was
  refused_reentry,       // start and stop called from the run loop a waiting stop serves return 1
  enabled_consumed,      // no callback before the enabled notice is consumed, and never that notice
  callback_after_stop,   // no callback once stop has returned 0, or start a failure
  disabled_then_reaped,  // stop returns only after the hook's thread dispatched its last notice and was joined
  once_in_order,         // every posted event reaches the callback at most once, in order per posting thread
  no_deadlock,           // every call returns within the bound
  ready_for_next_start,  // a start after a completed stop succeeds
};

const char *name_of(Invariant invariant);

struct Violation {
  Invariant invariant;
  std::string detail;
};

// The posting threads stamp each event with who posted it and its number.
std::uint64_t stamp(unsigned poster, std::uint32_t number);

class Invariants {
 public:
  // Forgets the previous seed: no callback expected, no poster known.
  void begin_seed();
  unsigned new_poster();

  // The dispatch procedure every start of the generator passes.
  static void callback(uiohook_event *const event);
  void set_slow_callback(unsigned microseconds) { slow_callback_us_ = microseconds; }

  // Around each call of the worker. `expected` lists the statuses the state
  // allows; an empty list means the call is outside the worker's contract.
  void callbacks_may_come() { open_ = true; }
  void expect_start(const std::string &step, int status, const std::vector<int> &expected, bool from_idle,
                    bool hook_should_run);
  void expect_stop(const std::string &step, int status, const std::vector<int> &expected);
  // After a start or stop that left no worker behind.
  void expect_worker_gone(const std::string &step, bool hook_reported_enabled);
  void expect_refused(const std::string &step, int nested_start, int nested_stop, unsigned hook_stops_made);

  void violate(Invariant invariant, const std::string &detail);
  std::vector<Violation> violations() const;

 private:
  void observe(const uiohook_event &event);

  std::atomic<bool> open_{false};
  std::atomic<unsigned> slow_callback_us_{0};
  std::atomic<unsigned> disabled_notices_{0};
  std::atomic<unsigned> posters_{0};
  // Worker threads made but never joined by earlier seeds, so a fault is
  // reported once, by the seed that met it.
  unsigned unjoined_before_ = 0;
  mutable std::mutex lock_;
  std::vector<std::uint32_t> last_number_;  // by poster
  std::vector<Violation> violations_;
};

Invariants &invariants();
