// What the host's callback saw: each event copied with the thread it came on
// and whether the controlling thread had already seen stop return.
#pragma once

#include <uiohook.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace real_uiohook {

struct Delivery {
  uiohook_event event;
  std::thread::id thread;
  bool after_stop;
};

using Deliveries = std::vector<Delivery>;

// The callback handed to uiohook_worker_start.
void record(uiohook_event *event);
// A second callback, to tell which one a worker holds.
void record_elsewhere(uiohook_event *event);

void clear_log();
// Called right after uiohook_worker_stop returns.
void note_stop_returned();
Deliveries deliveries();
std::size_t elsewhere_count();
// Waits until `done` holds for what was delivered so far; false on timeout.
bool wait_for(const std::function<bool(const Deliveries &)> &done,
              std::chrono::milliseconds timeout = std::chrono::seconds(10));

std::size_t count_of(const Deliveries &seen, event_type type);
// The fields a host reads, per kind, as one line a failure message can show.
std::string describe(const uiohook_event &event);

}  // namespace real_uiohook
