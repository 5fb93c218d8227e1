// The runs of the hook thread's run loop that a test's callback begins, one
// per EVENT_KEY_PRESSED, on the libuiohook stand-in: in which mode and for how
// long each runs, which are open, and how each ended. The plan is shared with
// the hook's thread, so every use takes its lock or reads an atomic.
#pragma once

#include "uiohook_stand_in_controls.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <vector>

// In the default mode until `events` are handled (0: no limit), or in another
// mode until `limit`.
struct NestedRun {
  bool other_mode;
  unsigned events;
  std::chrono::milliseconds limit;
};
inline NestedRun in_default_mode(unsigned events) { return {false, events, std::chrono::milliseconds(0)}; }
inline NestedRun in_other_mode(std::chrono::milliseconds limit) { return {true, 0, limit}; }

class NestedRunPlan {
 public:
  // The runs the next keys begin; those already begun stay counted.
  void set(std::vector<NestedRun> runs) {
    const std::lock_guard held(lock_);
    runs_ = std::move(runs);
  }
  void reset() {
    const std::lock_guard held(lock_);
    runs_.clear();
    next_ = 0;
    ends_.clear();
    open_ = 0;
    other_mode_open_ = 0;
  }
  // The run this key begins, if the plan has one left.
  std::optional<NestedRun> next() {
    const std::lock_guard held(lock_);
    if (next_ >= runs_.size()) {
      return std::nullopt;
    }
    return runs_[next_++];
  }
  // Runs it from the callback, on the hook's thread, and keeps how it ended.
  void run(const NestedRun &run) {
    ++open_;
    other_mode_open_ += run.other_mode ? 1 : 0;
    const uiohook_stand_in::nested_end end = run.other_mode
                                                 ? uiohook_stand_in::run_loop_nested_in_other_mode(run.limit)
                                                 : uiohook_stand_in::run_loop_nested(run.events);
    other_mode_open_ -= run.other_mode ? 1 : 0;
    --open_;
    const std::lock_guard held(lock_);
    ends_.push_back(end);
  }
  // Runs begun and not yet ended, in any mode.
  unsigned open() const { return open_.load(); }
  // One of those runs is in another mode.
  bool in_other_mode_run() const { return other_mode_open_.load() != 0; }
  // In the order the runs ended.
  std::vector<uiohook_stand_in::nested_end> ends() const {
    const std::lock_guard held(lock_);
    return ends_;
  }

 private:
  mutable std::mutex lock_;
  std::vector<NestedRun> runs_;
  std::size_t next_ = 0;
  std::vector<uiohook_stand_in::nested_end> ends_;
  std::atomic<unsigned> open_{0};
  std::atomic<unsigned> other_mode_open_{0};
};
