#include "invariants.h"

#include "thread_seam.h"
#include "uiohook_stand_in_controls.h"

#include <algorithm>
#include <chrono>
#include <sstream>
#include <thread>

namespace {

constexpr unsigned most_posters = 4096;

std::string listed(const std::vector<int> &statuses) {
  std::ostringstream out;
  for (std::size_t i = 0; i < statuses.size(); ++i) {
    out << (i == 0 ? "" : " or ") << statuses[i];
  }
  return out.str();
}

bool allowed(int status, const std::vector<int> &expected) {
  return std::find(expected.begin(), expected.end(), status) != expected.end();
}

}  // namespace

const char *name_of(Invariant invariant) {
  switch (invariant) {
    case Invariant::start_status: return "start-status";
    case Invariant::stop_status: return "stop-status";
    case Invariant::refused_reentry: return "refused-reentry";
    case Invariant::enabled_consumed: return "enabled-consumed";
    case Invariant::callback_after_stop: return "callback-after-stop";
    case Invariant::disabled_then_reaped: return "disabled-then-reaped";
    case Invariant::once_in_order: return "once-in-order";
    case Invariant::no_deadlock: return "no-deadlock";
    case Invariant::ready_for_next_start: return "ready-for-next-start";
  }
  return "?";
}

// Poster id in the upper 32 bits, number in the lower: poster 2, number 5 gives 2 * 4294967296 + 5
// = 8589934597.
std::uint64_t stamp(unsigned poster, std::uint32_t number) {
  return (static_cast<std::uint64_t>(poster) << 32) | number;
}

Invariants &invariants() {
  static Invariants instance;
  return instance;
}

void Invariants::begin_seed() {
  open_ = false;
  slow_callback_us_ = 0;
  disabled_notices_ = 0;
  posters_ = 0;
  // Threads already unjoined before this seed form a baseline, so they are not blamed on a later
  // step.
  unjoined_before_ = thread_seam::threads_created() - thread_seam::threads_joined();
  const std::lock_guard held(lock_);
  // One slot more than most_posters, as ids start at 1; 0 in a slot means nothing seen yet, so a
  // poster's first number must be at least 1.
  last_number_.assign(most_posters + 1, 0);
  violations_.clear();
}

unsigned Invariants::new_poster() {
  const unsigned poster = ++posters_;
  // Beyond 4096, callers share the last id, so an id stays within last_number_.
  return poster <= most_posters ? poster : most_posters;
}

void Invariants::callback(uiohook_event *const event) { invariants().observe(*event); }

void Invariants::observe(const uiohook_event &event) {
  if (event.type == EVENT_HOOK_ENABLED) {
    violate(Invariant::enabled_consumed, "the callback received the enabled notice");
  } else if (uiohook_stand_in::dispatching_enabled_notice()) {
    violate(Invariant::enabled_consumed, "a callback ran while the enabled notice was still being dispatched");
  }
  if (!open_) {
    std::ostringstream out;
    out << "event of type " << event.type << " reached the callback with no worker started";
    violate(Invariant::callback_after_stop, out.str());
  }
  if (event.type == EVENT_HOOK_DISABLED) {
    ++disabled_notices_;
    return;
  }
  if (event.type == EVENT_HOOK_ENABLED) {
    return;
  }
  const auto poster = static_cast<unsigned>(event.time >> 32);
  const auto number = static_cast<std::uint32_t>(event.time);
  {
    const std::lock_guard held(lock_);
    std::ostringstream out;
    // Id 0 marks an event without a stamp, and an id above posters_ was not handed out.
    if (poster == 0 || poster > posters_.load() || poster >= last_number_.size()) {
      out << "an event nobody posted (stamp " << event.time << ")";
    } else if (number <= last_number_[poster]) {
      // Numbers must rise but may skip, since a stop drops queued events: after 7, 9 is fine,
      // while 7 is a repeat and 6 is out of order.
      out << "thread " << poster << "'s event " << number << " after its event " << last_number_[poster];
    } else {
      last_number_[poster] = number;
    }
    if (!out.str().empty()) {
      // Added directly because lock_ is already held and violate() would lock it again.
      violations_.push_back({Invariant::once_in_order, out.str()});
    }
  }
  // The sleep comes after the lock is released, so a slow callback does not hold up other threads
  // that report violations.
  if (const unsigned slow = slow_callback_us_.load()) {
    std::this_thread::sleep_for(std::chrono::microseconds(slow));
  }
}

void Invariants::expect_start(const std::string &step, int status, const std::vector<int> &expected, bool from_idle,
                              bool hook_should_run) {
  if (!allowed(status, expected)) {
    std::ostringstream out;
    out << step << ": start returned " << status << ", expected " << listed(expected);
    // Only a start from idle that had to return 0 counts against ready_for_next_start; with other
    // statuses allowed, or from another state, it is a start_status violation.
    violate(from_idle && expected == std::vector<int>{0} ? Invariant::ready_for_next_start : Invariant::start_status,
            out.str());
    return;
  }
  if (status == 0 && hook_should_run && !uiohook_stand_in::running()) {
    violate(Invariant::start_status, step + ": start returned 0 with no hook running");
  }
}

void Invariants::expect_stop(const std::string &step, int status, const std::vector<int> &expected) {
  if (!allowed(status, expected)) {
    std::ostringstream out;
    out << step << ": stop returned " << status << ", expected " << listed(expected);
    violate(Invariant::stop_status, out.str());
  }
}

void Invariants::expect_worker_gone(const std::string &step, bool hook_reported_enabled) {
  // From here on no callback may come, until the next start.
  open_ = false;
  std::ostringstream out;
  if (uiohook_stand_in::running()) {
    out << step << ": returned with the hook still running; ";
  }
  // With 12 created, 10 joined and 1 unjoined at the seed's start, 12 - 10 - 1 leaves 1 thread to
  // report.
  if (const unsigned unjoined = thread_seam::threads_created() - thread_seam::threads_joined() - unjoined_before_) {
    out << step << ": returned with " << unjoined << " worker thread(s) not joined; ";
  }
  // The exchange also zeroes the count for the next run. A run that reported itself enabled must
  // have delivered exactly 1 disabled notice, any other run 0.
  const unsigned disabled = disabled_notices_.exchange(0);
  if (disabled != (hook_reported_enabled ? 1u : 0u)) {
    out << step << ": the run's disabled notice reached the callback " << disabled << " time(s) before it returned";
  }
  if (!out.str().empty()) {
    violate(Invariant::disabled_then_reaped, out.str());
  }
}

void Invariants::expect_refused(const std::string &step, int nested_start, int nested_stop,
                                unsigned hook_stops_made) {
  // The stop's own hook_stop, and the one the hook's thread makes again after
  // the callback of the key the stop met, in case the callback had run its
  // run loop: the refused calls add none.
  if (nested_start != 1 || nested_stop != UIOHOOK_FAILURE || hook_stops_made != 2) {
    std::ostringstream out;
    out << step << ": from the run loop start returned " << nested_start << " and stop " << nested_stop
        << " (both must be 1); hook_stop was called " << hook_stops_made
        << " time(s), twice expected (the stop's own and the hook thread's after the key)";
    violate(Invariant::refused_reentry, out.str());
  }
}

void Invariants::violate(Invariant invariant, const std::string &detail) {
  const std::lock_guard held(lock_);
  violations_.push_back({invariant, detail});
}

std::vector<Violation> Invariants::violations() const {
  const std::lock_guard held(lock_);
  return violations_;
}
