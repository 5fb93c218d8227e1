// Makes the two clean-ups of the macOS library meet, when nothing orders them:
// hook_stop's on the stopping thread and the exit observer's on the hook's
// thread. Each, once it has read the kept layout, waits until the other has
// read it too, so both release what they read; or until its own `also` holds,
// which a test gives for a side that may rightly never come while it waits.
#pragma once

#include "uiohook_stand_in_controls.h"

#include <atomic>
#include <functional>

class CleanUpMeeting {
 public:
  CleanUpMeeting(std::function<bool()> stop_also, std::function<bool()> exit_also);
  ~CleanUpMeeting();
  CleanUpMeeting(const CleanUpMeeting &) = delete;
  CleanUpMeeting &operator=(const CleanUpMeeting &) = delete;

  // The exit observer's clean-up has read the kept layout.
  bool exit_reached() const { return exit_read_.load(); }
  // True when the wait had to be cut off: something waited for the waiter.
  bool broken() const { return broken_.load(); }

 private:
  void wait_until(const std::atomic<bool> &other, const std::function<bool()> &also);

  std::atomic<bool> stop_read_{false};
  std::atomic<bool> exit_read_{false};
  std::atomic<bool> broken_{false};
};

// Waits for `condition`, polling; false after `seconds`.
bool eventually(const std::function<bool()> &condition, int seconds = 10);
