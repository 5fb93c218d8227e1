// State shared by the stand-in's library calls and its test controls.
#pragma once

#include <uiohook.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

namespace uiohook_stand_in {

struct CallCounters {
  std::atomic<unsigned> set_logger_proc{0};
  std::atomic<unsigned> set_dispatch_proc{0};
  std::atomic<unsigned> post_event{0};
  std::atomic<unsigned> run{0};
  std::atomic<unsigned> stop{0};
};

struct HookState {
  // The procedures are read on the hook's thread and by synchronous dispatch
  // without `lock`, as the library reads its globals.
  std::atomic<logger_t> logger{nullptr};
  std::atomic<dispatcher_t> dispatcher{nullptr};
  CallCounters counters;

  std::mutex lock;
  std::condition_variable wake;
  bool running = false;
  bool stop_requested = false;
  bool end_requested = false;
  std::deque<uiohook_event> posted;
  std::optional<int> next_run_status;
  std::optional<int> next_stop_status;
};

HookState &hook_state();

// Hands one event to the dispatch procedure on the calling thread.
void deliver(uiohook_event *event);

}  // namespace uiohook_stand_in
