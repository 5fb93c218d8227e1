// State shared by the stand-in's library calls and its test controls.
#pragma once

#include <uiohook.h>

#include "uiohook_stand_in_controls.h"

#include <array>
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
  std::atomic<unsigned> dropped{0};
  std::atomic<unsigned> enabled_notices_in_dispatch{0};
  std::atomic<unsigned> dispatches_from_hook{0};

  std::mutex lock;
  std::condition_variable wake;
  bool running = false;
  // The run loop's mode is current, which is what hook_stop asks: from before
  // the enabled notice until the exit observer's clean-up is done.
  bool in_run_loop = false;
  // The innermost run's stop flag; the outer runs' wait in the nested runs
  // that saved them.
  bool stop_requested = false;
  // Runs nested in the hook's own, in any mode.
  unsigned nested = 0;
  bool end_requested = false;
  std::deque<uiohook_event> posted;
  std::optional<int> next_run_status;
  std::optional<int> next_stop_status;
};

HookState &hook_state();

// Hands one event to the dispatch procedure on the calling thread.
void deliver(uiohook_event *event);

// GNUstep names no main thread until that thread has used Foundation, and a
// perform aimed at a main thread it does not know yet runs at once on the
// caller. The controlling thread installs the procedures before any hook runs,
// so meeting the main thread there, and making its run loop, keeps the hop
// honest in programs whose main thread never touches Foundation itself.
void meet_the_main_thread();

// Event kinds whose dispatch first waits for a look-up on the main queue.
std::atomic<bool> &hops_before(event_type type);
void restore_default_hops();

// The synchronous hop to the main thread's run loop that the macOS library
// makes, from a hook whose own run loop is not the main one, before the
// kinds above are dispatched. Returns once the main thread has served it.
void look_up_on_main_queue(event_type type);

// The typed key's look-up, on the main thread: keeps the current keyboard
// layout, releasing the one kept before.
void look_up_typed_key();

// The library's clean-up of its look-up state, as hook_stop and the exit
// observer both call it: releases the kept layout and forgets it.
void unload_input_helper(clean_up_site site);

void reset_layouts();

}  // namespace uiohook_stand_in
