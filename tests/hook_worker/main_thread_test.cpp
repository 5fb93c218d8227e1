// The host calls start and stop on its main thread, whose run loop serves
// libuiohook's main-queue look-ups on macOS. A stop that waited there without
// serving them would freeze the host whenever a key is typed at that moment;
// these prove it ends promptly and leaves no callback running behind it, and
// that start, which no look-up can meet, leaves the host's run loop alone.
#include "main_run_loop_work.h"
#include "main_thread.h"
#include "worker_fixture.h"

#include "uiohook_stand_in_controls.h"
#include "uiohook_worker.h"
#include "uv_seam.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Far beyond what a working start or stop takes (tens of milliseconds under
// ThreadSanitizer on a loaded machine), far below the test's timeout.
constexpr auto rescue_after = 5s;
constexpr auto prompt = 2s;


bool wait_for_hook_to_wait_for_main_queue() {
  const auto deadline = Clock::now() + 5s;
  while (uiohook_stand_in::hop_counts().waiting == 0) {
    if (Clock::now() > deadline) {
      return false;
    }
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

class WorkerOnMainThread : public WorkerTest {
 protected:
  void SetUp() override {
    WorkerTest::SetUp();
    ASSERT_TRUE(on_main_thread()) << "these tests stand for the host's main thread";
    // GNUstep sets up its threads and run loops on first use, which takes
    // seconds under ThreadSanitizer: one hop first keeps that out of the timings.
    ASSERT_EQ(uiohook_worker_start(first_callback), 0);
    post(make_event(EVENT_KEY_TYPED, 0));
    ASSERT_TRUE(first_recorder.wait_for(EVENT_KEY_TYPED));
    ASSERT_EQ(uiohook_worker_stop(), 0);
    WorkerTest::SetUp();
    look_ups = 0;
    look_ups_off_main = 0;
    uiohook_stand_in::on_main_queue(look_up);
  }
};

TEST_F(WorkerOnMainThread, StopWithATypedKeyWaitingForTheMainQueueEndsPromptly) {
  ASSERT_EQ(uiohook_worker_start(first_callback), 0);
  post(make_event(EVENT_KEY_TYPED, 1));
  post(make_event(EVENT_MOUSE_MOVED, 2));
  ASSERT_TRUE(wait_for_hook_to_wait_for_main_queue());

  const HangRescue rescue(rescue_after);
  const auto began = Clock::now();
  const int status = uiohook_worker_stop();
  const auto took = Clock::now() - began;

  EXPECT_FALSE(rescue.rescued()) << "stop froze the main thread until the hook was released";
  EXPECT_EQ(status, 0);
  EXPECT_LT(took, prompt);
  EXPECT_EQ(look_ups, 1u);
  EXPECT_EQ(look_ups_off_main, 0u);
  // The event in flight completes; the one queued behind it is dropped.
  EXPECT_EQ(first_recorder.count(EVENT_KEY_TYPED), 1u);
  EXPECT_EQ(first_recorder.count(EVENT_HOOK_DISABLED), 1u);
  EXPECT_TRUE(uv_seam::last_created_was_joined());
  expect_state_and_reap(WorkerState::idle, first_recorder);
}

// ---- A steady stream and a slow callback ------------------------------------

std::atomic<bool> stop_returned{false};
std::atomic<bool> rescued_slow{false};
std::atomic<unsigned> delivered{0};
std::atomic<unsigned> after_stop{0};
void slow_callback(uiohook_event *const event) {
  if (stop_returned) {
    ++after_stop;
  }
  if (event->type != EVENT_HOOK_DISABLED) {
    ++delivered;
    if (!rescued_slow) {
      std::this_thread::sleep_for(1ms);
    }
  }
}

TEST_F(WorkerOnMainThread, StopEndsPromptlyUnderASteadyStreamAndNoCallbackFollowsIt) {
  stop_returned = false;
  rescued_slow = false;
  delivered = 0;
  after_stop = 0;
  ASSERT_EQ(uiohook_worker_start(slow_callback), 0);
  std::atomic<bool> posting{true};
  std::atomic<unsigned> posted{0};
  // Faster than the callback keeps up with, typed keys among them, so the
  // hook works through a growing backlog and hops to the main queue on the way.
  std::thread poster([&] {
    const event_type kinds[] = {EVENT_KEY_PRESSED, EVENT_KEY_TYPED, EVENT_KEY_RELEASED, EVENT_MOUSE_MOVED};
    for (unsigned i = 0; posting; ++i) {
      post(make_event(kinds[i % 4], static_cast<uint16_t>(i)));
      ++posted;
      std::this_thread::sleep_for(100us);
    }
  });
  // A few typed keys in: the backlog is there and the main queue is needed.
  const auto deadline = Clock::now() + 5s;
  while (uiohook_stand_in::hop_counts().served < 3 && Clock::now() < deadline) {
    serve_run_loop_once();
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_GE(uiohook_stand_in::hop_counts().served, 3u);

  unsigned at_stop = 0;
  Clock::duration took{};
  int status = -1;
  {
    const HangRescue rescue(rescue_after, [&posting] {
      rescued_slow = true;
      posting = false;
    });
    const auto began = Clock::now();
    status = uiohook_worker_stop();
    took = Clock::now() - began;
    stop_returned = true;
    at_stop = delivered;
    EXPECT_FALSE(rescue.rescued()) << "stop waited for the backlog";
  }
  // Events go on arriving at the stand-in; none may reach the callback now.
  std::this_thread::sleep_for(50ms);
  posting = false;
  poster.join();

  EXPECT_EQ(status, 0);
  EXPECT_LT(took, prompt);
  EXPECT_EQ(after_stop, 0u) << "a callback ran after stop returned";
  EXPECT_EQ(delivered, at_stop);
  EXPECT_GT(uiohook_stand_in::dropped_events(), 0u) << "no backlog to drop: the test proved nothing";
  EXPECT_LT(delivered.load(), posted.load());
}

// ---- Calls from the run loop a waiting stop serves, and start's -------------

std::atomic<int> nested_start{-1};
std::atomic<int> nested_stop{-1};
void call_the_worker_again() {
  nested_start = uiohook_worker_start(second_callback);
  nested_stop = uiohook_worker_stop();
}

TEST_F(WorkerOnMainThread, StopCalledFromTheRunLoopItServesIsRefusedAndTheOuterStopCompletes) {
  nested_start = -1;
  nested_stop = -1;
  uiohook_stand_in::on_main_queue(call_the_worker_again);
  ASSERT_EQ(uiohook_worker_start(first_callback), 0);
  post(make_event(EVENT_KEY_TYPED, 1));
  ASSERT_TRUE(wait_for_hook_to_wait_for_main_queue());
  const HangRescue rescue(rescue_after);
  EXPECT_EQ(uiohook_worker_stop(), 0);
  EXPECT_FALSE(rescue.rescued());
  EXPECT_EQ(nested_start, 1) << "a second worker while the first was being stopped";
  EXPECT_EQ(nested_stop, UIOHOOK_FAILURE) << "the nested stop did not say it left the worker alone";
  EXPECT_EQ(uv_seam::threads_joined(), 1u);
  EXPECT_TRUE(second_recorder.received().empty());
  expect_state_and_reap(WorkerState::idle, first_recorder);
}

// libuiohook reports itself enabled before anything can need the main queue,
// so start only waits: what the host queued on its run loop stays queued, and
// runs after start as ordinary calls of the controlling thread.
TEST_F(WorkerOnMainThread, StartLeavesTheHostsRunLoopAlone) {
  nested_start = -1;
  nested_stop = -1;
  queue_on_main_run_loop(call_the_worker_again);
  const HangRescue rescue(rescue_after);
  ASSERT_EQ(uiohook_worker_start(first_callback), 0);
  EXPECT_FALSE(rescue.rescued());
  EXPECT_EQ(nested_start, -1) << "start ran the host's run loop";
  EXPECT_EQ(nested_stop, -1) << "start ran the host's run loop";

  serve_run_loop_once();
  EXPECT_EQ(nested_start, 1) << "the queued work never ran: the test proved nothing";
  EXPECT_EQ(nested_stop, 0);
  EXPECT_TRUE(uv_seam::last_created_was_joined());
  EXPECT_TRUE(second_recorder.received().empty());
  expect_state_and_reap(WorkerState::idle, first_recorder);
}

// ---- A controlling thread that is not the main one ---------------------------

TEST_F(WorkerOnMainThread, AControllingThreadBesideTheMainOneLeavesTheMainQueueToTheMainThread) {
  std::atomic<int> started{-1};
  std::atomic<int> stopped{-1};
  std::atomic<bool> stopping{false};
  std::atomic<bool> done{false};
  std::thread controller([&] {
    started = uiohook_worker_start(first_callback);
    post(make_event(EVENT_KEY_TYPED, 1));
    if (wait_for_hook_to_wait_for_main_queue()) {
      stopping = true;
      stopped = uiohook_worker_stop();
    }
    done = true;
  });
  // The host's main thread turns its run loop, once the stop waits on the hook.
  const auto deadline = Clock::now() + 10s;
  while (!stopping && !done && Clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(look_ups, 0u);
  while (!done && Clock::now() < deadline) {
    serve_run_loop_once();
    std::this_thread::sleep_for(1ms);
  }
  uiohook_stand_in::abandon_waiting_hops();
  controller.join();
  EXPECT_EQ(started, 0);
  EXPECT_EQ(stopped, 0);
  EXPECT_EQ(look_ups, 1u);
  EXPECT_EQ(look_ups_off_main, 0u);
  EXPECT_EQ(first_recorder.count(EVENT_KEY_TYPED), 1u);
  EXPECT_TRUE(uv_seam::last_created_was_joined());
}

}  // namespace
