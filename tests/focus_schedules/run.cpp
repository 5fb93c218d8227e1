/*
 * Plays a schedule's callers as real threads against the simulated desktop and gathers what each
 * check saw. The desktop is reset and its edits and pause hook are installed before the first
 * thread exists; a shared flag then lets the callers go. Each thread fills a record list of its
 * own, while the edit counter and the count of checks in flight are shared. Lists are merged
 * caller by caller after the joins, so the checks do not stand in order of time.
 */
#include "run.h"

#include "focused_control_mac.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

namespace focus_schedules {

namespace {

using clock_type = std::chrono::steady_clock;

// The pauses of the caller this thread plays, taken in turn at every
// platform call; threads that play no caller never pause.
thread_local const Caller* playing = nullptr;
thread_local std::size_t next_pause = 0;

void pause_before_call(const std::string&) {
  if (playing == nullptr || playing->pauses.empty()) return;
  // The index runs on across all the checks of one caller: with three pauses, the calls take 0, 1,
  // 2, 0 and so on.
  const Pause pause = playing->pauses[next_pause++ % playing->pauses.size()];
  if (pause < 0)
    std::this_thread::yield();
  else if (pause > 0)
    std::this_thread::sleep_for(std::chrono::duration<double>(pause));
}

// Checks in flight, so a return with none other in flight can read the
// process-wide timeout knowing nobody else has it set.
struct Flight {
  std::mutex lock;
  unsigned checks = 0;
};

}  // namespace

Observation run(const Schedule& schedule) {
  ax_stand_in::reset(schedule.world);
  std::atomic<unsigned> version{0};
  for (const WorldEdit& edit : schedule.edits)
    ax_stand_in::after_reads(edit.after_reads, [edit, &version](ax_stand_in::World& world) {
      apply(edit, world);
      // Raised once the edit is applied, so a version of 2 means that two edits are already in the
      // world.
      ++version;
    });
  ax_stand_in::before_each_call(pause_before_call);

  std::atomic<bool> go{false};
  Flight flight;
  // Sized before any thread starts, so the outer vector never moves while callers append to their
  // own entries.
  std::vector<std::vector<CheckRecord>> records(schedule.callers.size());
  std::vector<std::thread> threads;
  for (unsigned i = 0; i < schedule.callers.size(); ++i) {
    threads.emplace_back([&, i] {
      const Caller& caller = schedule.callers[i];
      playing = &caller;
      next_pause = 0;
      while (!go) std::this_thread::yield();
      if (caller.start_delay > 0) std::this_thread::sleep_for(std::chrono::duration<double>(caller.start_delay));
      for (unsigned n = 0; n < caller.calls; ++n) {
        CheckRecord record;
        record.caller = i;
        record.index = n;
        {
          std::lock_guard<std::mutex> hold(flight.lock);
          ++flight.checks;
        }
        record.version_before = version;
        const auto start = clock_type::now();
        record.answer = halvo_focused_control_is_noneditable();
        record.seconds = std::chrono::duration<double>(clock_type::now() - start).count();
        record.version_after = version;
        {
          std::lock_guard<std::mutex> hold(flight.lock);
          // Read under the lock: a new check must take it to be counted, so none can start in
          // between.
          if (--flight.checks == 0) record.timeout_when_alone = ax_stand_in::global_timeout();
        }
        records[i].push_back(record);
      }
      playing = nullptr;
    });
  }
  go = true;
  for (std::thread& thread : threads) thread.join();
  ax_stand_in::before_each_call(nullptr);

  Observation observation;
  for (const std::vector<CheckRecord>& caller_records : records)
    observation.checks.insert(observation.checks.end(), caller_records.begin(), caller_records.end());
  observation.final_timeout = ax_stand_in::global_timeout();
  observation.requests = ax_stand_in::requests();
  observation.handouts = ax_stand_in::handouts();
  return observation;
}

std::string describe(const CheckRecord& check) {
  char text[160];
  std::snprintf(text, sizeof text, "caller %u check %u: %s after %.4fs, desktop edits %u..%u", check.caller,
                check.index, check.answer ? "true" : "false", check.seconds, check.version_before,
                check.version_after);
  return text;
}

}  // namespace focus_schedules
