/*
 * Stores the events a callback receives, with the conditions it ran under, and lets tests query or
 * wait for them. Callbacks append through record() while test threads read, so lock_ guards the
 * list and arrived_ announces each entry. received() returns a copy, which a test can inspect
 * without the lock.
 */
#include "recorder.h"

#include "main_thread.h"
#include "uiohook_stand_in_controls.h"
#include "uv_seam.h"

#include <algorithm>

Recorder first_recorder;
Recorder second_recorder;

void first_callback(uiohook_event *const event) { first_recorder.record(event); }
void second_callback(uiohook_event *const event) { second_recorder.record(event); }

void Recorder::record(const uiohook_event *event) {
  // Read before taking our own lock, which would count as held.
  const Received entry{*event, event == uiohook_stand_in::current_event(),
                       uv_seam::on_last_created_thread(), uv_seam::mutexes_held_here()};
  const std::lock_guard held(lock_);
  received_.push_back(entry);
  arrived_.notify_all();
}

void Recorder::clear() {
  const std::lock_guard held(lock_);
  received_.clear();
}

std::vector<Received> Recorder::received() const {
  const std::lock_guard held(lock_);
  return received_;
}

std::size_t Recorder::count(event_type type) const {
  const std::lock_guard held(lock_);
  return static_cast<std::size_t>(std::count_if(received_.begin(), received_.end(),
                                                [type](const Received &r) { return r.event.type == type; }));
}

bool Recorder::wait_for(event_type type, std::size_t times, std::chrono::milliseconds limit) const {
  const auto arrived = [&] {
    return static_cast<std::size_t>(std::count_if(received_.begin(), received_.end(), [type](const Received &r) {
             return r.event.type == type;
           })) >= times;
  };
  const auto deadline = std::chrono::steady_clock::now() + limit;
  const bool serving = on_main_thread();
  std::unique_lock held(lock_);
  while (!arrived()) {
    // Tested after arrived(), so an event already recorded counts even when no time is left.
    if (std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
    if (!serving) {
      // An arrival of another type wakes this too, so the loop counts again.
      arrived_.wait_until(held, deadline);
      continue;
    }
    // The hook may be waiting for the main queue: serve it as a host would.
    held.unlock();
    serve_run_loop_once();
    held.lock();
    // Kept short because a hook waiting for the main queue does not signal arrived_; the run loop
    // must turn again soon.
    arrived_.wait_for(held, std::chrono::milliseconds(1));
  }
  return true;
}
