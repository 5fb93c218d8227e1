// The stand-in's hook run directly on a thread of the test's, without the
// worker, for the hook's own thread behaviour that the worker depends on.
#pragma once

#include "main_thread.h"
#include "recorder.h"
#include "uiohook_stand_in_controls.h"

#include <gtest/gtest.h>
#include <uiohook.h>

#include <atomic>
#include <chrono>
#include <thread>

class StandInHook : public ::testing::Test {
 protected:
  void SetUp() override {
    uiohook_stand_in::reset();
    first_recorder.clear();
    hook_set_dispatch_proc(first_callback);
  }
  void TearDown() override {
    if (runner.joinable()) {
      hook_stop();
      // A hook waiting for the main queue ends only once that is served.
      EXPECT_TRUE(serve_until_finished());
      uiohook_stand_in::abandon_waiting_hops();
      runner.join();
    }
    uiohook_stand_in::reset();
  }
  void start() {
    runner = std::thread([this] {
      status = hook_run();
      finished = true;
    });
    ASSERT_TRUE(first_recorder.wait_for(EVENT_HOOK_ENABLED));
  }
  // Serves the main run loop, as the host's main thread does, until hook_run has returned.
  bool serve_until_finished(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!finished) {
      if (std::chrono::steady_clock::now() > deadline) {
        return false;
      }
      serve_run_loop_once();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  std::thread runner;
  std::atomic<int> status{-1};
  std::atomic<bool> finished{false};
};
