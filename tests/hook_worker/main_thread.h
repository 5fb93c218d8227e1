// The host calls the worker from its main thread, whose run loop also serves
// libuiohook's look-ups on macOS. These let a test stand in for that thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

bool on_main_thread();

// The look-up a test hands the stand-in's main-queue hop: it counts the
// calls, and those that ran anywhere but the main thread.
extern std::atomic<unsigned> look_ups;
extern std::atomic<unsigned> look_ups_off_main;
void look_up();

// One turn of the calling thread's run loop, serving whatever is pending:
// what the host's main thread does between two calls into the worker.
void serve_run_loop_once();

// A broken worker freezes the test's main thread for good. After `limit`, this
// releases the hook from its wait for the main queue (and runs `also`), so the
// test can fail on rescued() instead of hanging.
class HangRescue {
 public:
  explicit HangRescue(std::chrono::milliseconds limit, std::function<void()> also = {});
  ~HangRescue();
  HangRescue(const HangRescue &) = delete;
  HangRescue &operator=(const HangRescue &) = delete;
  bool rescued() const { return rescued_.load(); }

 private:
  std::mutex lock_;
  std::condition_variable done_cv_;
  bool done_ = false;
  std::atomic<bool> rescued_{false};
  std::thread thread_;
};
