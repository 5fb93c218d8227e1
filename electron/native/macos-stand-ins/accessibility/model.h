// The state behind the simulated Accessibility interface and NSWorkspace,
// shared by the calls and the test controls. Internal to this stand-in.
#pragma once

#include "ax_stand_in.h"

#include <mutex>

namespace ax_stand_in::detail {

struct Scheduled {
  unsigned after;
  std::function<void(World&)> edit;
};

struct State {
  std::mutex lock;
  World world;
  float global_timeout = default_timeout;
  unsigned reads = 0;
  std::vector<Scheduled> scheduled;
  std::function<void(const std::string&)> before_call;
  std::vector<std::string> journal;
  std::vector<Request> requests;
  std::vector<Comparison> comparisons;
  std::vector<Handout> handouts;
  std::vector<std::size_t> release_order;
  std::size_t live_running_applications = 0;
};

// The calls come from threads without a pool, as they may on macOS, where
// they autorelease nothing; what the stand-in autoreleases stays inside.
class LocalPool {
 public:
  LocalPool();
  LocalPool(const LocalPool&) = delete;
  LocalPool& operator=(const LocalPool&) = delete;
  ~LocalPool();

 private:
  void* pool_;
};

// The one state; the first call starts watching CFRelease.
State& state();

// With the lock held: `object` now belongs to the caller it is handed to.
void hand_out(State& state, const void* object, std::string what);

// With the lock held through `hold`: journals the call, then runs the test's
// hook on it with the lock let go; the lock is held again on return.
void journal_call(State& state, std::unique_lock<std::mutex>& hold, std::string line);

// With the lock held: one more request answered; runs the edits now due.
void count_read(State& state);

}  // namespace ax_stand_in::detail
