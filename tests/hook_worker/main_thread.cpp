/*
 * Tells the main thread by its run loop, turns the calling thread's loop without waiting, and
 * keeps a watchdog thread that frees a frozen test after a limit.
 */
#include "main_thread.h"

#include "uiohook_stand_in_controls.h"

#include <CoreFoundation/CoreFoundation.h>

bool on_main_thread() { return CFRunLoopGetCurrent() == CFRunLoopGetMain(); }

void serve_run_loop_once() { CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0, true); }

HangRescue::HangRescue(std::chrono::milliseconds limit, std::function<void()> also)
    : thread_([this, limit, also] {
        std::unique_lock held(lock_);
        // Returning here means the test finished in time: nothing is released and rescued_ stays
        // false.
        if (done_cv_.wait_for(held, limit, [this] { return done_; })) {
          return;
        }
        rescued_ = true;
        if (also) {
          also();
        }
        // Hops made after the first rescue would freeze the test again.
        while (!done_cv_.wait_for(held, std::chrono::milliseconds(10), [this] { return done_; })) {
          uiohook_stand_in::abandon_waiting_hops();
        }
      }) {}

HangRescue::~HangRescue() {
  {
    const std::lock_guard held(lock_);
    // Set under the lock, so the watchdog cannot miss it between its check and its sleep.
    done_ = true;
  }
  done_cv_.notify_one();
  thread_.join();
}

std::atomic<unsigned> look_ups{0};
std::atomic<unsigned> look_ups_off_main{0};
void look_up() {
  ++look_ups;
  if (!on_main_thread()) {
    ++look_ups_off_main;
  }
}
