// libuiohook 1.2 on macOS cleans up its look-up state twice per stop without
// a lock: hook_stop on the stopping thread, the exit observer on the hook's.
// After a typed key that state holds a keyboard layout, and two clean-ups
// that meet release it twice. The worker orders them: the stand-in's
// CleanUpMeeting makes them meet wherever nothing keeps them apart.
#include "clean_up_meeting.h"
#include "main_run_loop_work.h"
#include "main_thread.h"
#include "worker_fixture.h"

#include "uiohook_stand_in_controls.h"
#include "uiohook_worker.h"
#include "uv_seam.h"

#include <gtest/gtest.h>

#include <atomic>
#include <ostream>
#include <thread>

namespace {

struct Caller {
  const char *name;
  bool other_thread;
};
void PrintTo(const Caller &caller, std::ostream *os) { *os << caller.name; }

const Caller callers[] = {{"MainThread", false}, {"OtherThread", true}};

int stop_from(const Caller &caller) {
  if (!caller.other_thread) {
    return uiohook_worker_stop();
  }
  int status = -1;
  std::thread([&] { status = uiohook_worker_stop(); }).join();
  return status;
}

// A stop on the main thread that makes no hook_stop turns the main run loop
// while it waits for the hook's thread; one on another thread joins it.
std::atomic<bool> served_since_stop_began{false};
void mark_served() { served_since_stop_began = true; }

void start_and_type_a_key() {
  ASSERT_TRUE(on_main_thread());
  ASSERT_EQ(uiohook_worker_start(first_callback), 0);
  // Served by waiting here: the look-up ends before any stop begins.
  post(make_event(EVENT_KEY_TYPED, 1));
  ASSERT_TRUE(first_recorder.wait_for(EVENT_KEY_TYPED));
  ASSERT_TRUE(uiohook_stand_in::layout_counts().kept);
}

void expect_each_layout_released_once() {
  const auto counts = uiohook_stand_in::layout_counts();
  EXPECT_EQ(counts.released_more_than_once, 0u) << "a keyboard layout was released twice";
  EXPECT_EQ(counts.released, counts.copied);
  EXPECT_FALSE(counts.kept);
}

class WorkerLayout : public WorkerTest, public ::testing::WithParamInterface<Caller> {};

// hook_stop's clean-up waits to meet the exit observer's, unless the hook's
// thread is held in the worker, where it waits for hook_stop to return.
TEST_P(WorkerLayout, StopReleasesTheLayoutOnce) {
  start_and_type_a_key();
  {
    const CleanUpMeeting meeting([] { return uv_seam::cond_waits_on_worker_thread() > 0; }, nullptr);
    EXPECT_EQ(stop_from(GetParam()), 0);
    EXPECT_FALSE(meeting.broken());
  }
  EXPECT_EQ(first_recorder.count(EVENT_HOOK_DISABLED), 1u);
  expect_each_layout_released_once();
}

// The hook ends by itself and is held in its exit observer's clean-up; a stop
// made then must not clean up beside it. The held clean-up goes on once the
// stop cleans up too, or waits for the hook's thread without having done so.
TEST_P(WorkerLayout, StopAfterTheHookEndedByItselfReleasesTheLayoutOnce) {
  start_and_type_a_key();
  const unsigned joins = uv_seam::threads_joined();
  const unsigned stops = uiohook_stand_in::calls().stop;
  served_since_stop_began = false;
  {
    const CleanUpMeeting meeting(nullptr, [joins] {
      return uv_seam::threads_joined() > joins || served_since_stop_began.load();
    });
    ASSERT_TRUE(uiohook_stand_in::end_by_itself());
    ASSERT_TRUE(eventually([&] { return meeting.exit_reached(); }));
    if (!GetParam().other_thread) {
      queue_on_main_run_loop(mark_served);
    }
    EXPECT_EQ(stop_from(GetParam()), 0);
    EXPECT_FALSE(meeting.broken());
  }
  EXPECT_EQ(uiohook_stand_in::calls().stop, stops) << "hook_stop called on a hook past its disabled notice";
  expect_each_layout_released_once();
}

INSTANTIATE_TEST_SUITE_P(WorkerLayout, WorkerLayout, ::testing::ValuesIn(callers),
                         [](const ::testing::TestParamInfo<Caller> &info) { return std::string(info.param.name); });

}  // namespace
