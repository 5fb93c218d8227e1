/*
 * Installs a clean-up handler in which each side sets its own flag and then polls, through
 * eventually, for the other side's; a wait that times out sets broken_.
 */
#include "clean_up_meeting.h"

#include <chrono>
#include <thread>

bool eventually(const std::function<bool()> &condition, int seconds) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > limit) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  return true;
}

CleanUpMeeting::CleanUpMeeting(std::function<bool()> stop_also, std::function<bool()> exit_also) {
  uiohook_stand_in::at_clean_up([this, stop_also, exit_also](uiohook_stand_in::clean_up_site site) {
    if (site == uiohook_stand_in::clean_up_site::stop) {
      // Set before waiting: if both sides waited first, neither would see the other arrive.
      stop_read_ = true;
      wait_until(exit_read_, stop_also);
    } else {
      exit_read_ = true;
      wait_until(stop_read_, exit_also);
    }
  });
}

// The handler captures this, so it is taken out before the flags are destroyed.
CleanUpMeeting::~CleanUpMeeting() { uiohook_stand_in::at_clean_up(nullptr); }

void CleanUpMeeting::wait_until(const std::atomic<bool> &other, const std::function<bool()> &also) {
  // Only a deadlock ever runs into this limit; a test then fails on broken().
  if (!eventually([&] { return other.load() || (also && also()); })) {
    broken_ = true;
  }
}
