// What the host's callback received. dispatcher_t carries no user data, so
// each recorder has its own plain callback.
#pragma once

#include <uiohook.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

struct Received {
  uiohook_event event;
  bool record_handed_on;   // the very record the hook dispatched, not a copy
  bool on_worker_thread;
  int mutexes_held;        // libuv mutexes held while the callback ran
};

class Recorder {
 public:
  void record(const uiohook_event *event);
  void clear();
  std::vector<Received> received() const;
  std::size_t count(event_type type) const;
  // True once `type` has arrived `times` times in all. On the main thread it
  // serves the run loop meanwhile, as the host's main thread would.
  bool wait_for(event_type type, std::size_t times = 1,
                std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

 private:
  mutable std::mutex lock_;
  mutable std::condition_variable arrived_;
  std::vector<Received> received_;
};

extern Recorder first_recorder;
extern Recorder second_recorder;
void first_callback(uiohook_event *const event);
void second_callback(uiohook_event *const event);
