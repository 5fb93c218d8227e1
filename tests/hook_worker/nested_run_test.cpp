// A host's callback may run the hook thread's run loop itself (a modal wait
// does). libuiohook then reports that run's entry and exit as the hook enabled
// and disabled while its own run goes on, and hook_stop stops only the
// innermost run. The hook has not ended: the host hears neither notice, and a
// stop, before, during or after such a run, ends the worker and returns.
#include "main_thread.h"
#include "worker_fixture.h"

#include "uiohook_stand_in_controls.h"
#include "uiohook_worker.h"
#include "uv_seam.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using uiohook_stand_in::nested_end;

// Far beyond what a working stop takes, far below the test's timeout; the
// rescue ends the hook, so a stop that would wait for good fails instead.
constexpr auto rescue_after = 5s;

// What the callback does on EVENT_KEY_PRESSED: runs the run loop, nested in
// whatever run dispatched the key, while `runs_to_begin` lasts.
std::atomic<unsigned> runs_to_begin{0};
std::atomic<unsigned> events_per_run{0};
std::atomic<bool> begin_after_a_stop{false};
std::atomic<unsigned> runs_open{0};
std::mutex ends_lock;
std::vector<nested_end> ends;

void nesting_callback(uiohook_event *const event) {
  first_recorder.record(event);
  if (event->type != EVENT_KEY_PRESSED || runs_to_begin == 0) {
    return;
  }
  --runs_to_begin;
  if (begin_after_a_stop) {
    for (int waited = 0; uiohook_stand_in::calls().stop == 0 && waited < 10000; ++waited) {
      std::this_thread::sleep_for(1ms);
    }
  }
  ++runs_open;
  const nested_end end = uiohook_stand_in::run_loop_nested(events_per_run);
  --runs_open;
  const std::lock_guard held(ends_lock);
  ends.push_back(end);
}

std::vector<nested_end> ends_so_far() {
  const std::lock_guard held(ends_lock);
  return ends;
}

bool wait_for_ends(std::size_t count) {
  for (int waited = 0; ends_so_far().size() < count || runs_open != 0; ++waited) {
    if (waited == 10000) {
      return false;
    }
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

void post_all(const std::vector<event_type> &types) {
  for (std::size_t i = 0; i < types.size(); ++i) {
    post(make_event(types[i], static_cast<uint16_t>(i)));
  }
}

void end_the_hook() { uiohook_stand_in::end_by_itself(); }

class WorkerNestedRuns : public WorkerTest {
 protected:
  void SetUp() override {
    WorkerTest::SetUp();
    runs_to_begin = 0;
    events_per_run = 0;
    begin_after_a_stop = false;
    runs_open = 0;
    const std::lock_guard held(ends_lock);
    ends.clear();
  }
  void TearDown() override {
    runs_to_begin = 0;
    WorkerTest::TearDown();
  }

  // A stop that ends the worker, with the host told of the end once, last.
  static void expect_stop_ends_the_worker(unsigned hook_stops) {
    const unsigned joined = uv_seam::threads_joined();
    const HangRescue rescue(rescue_after, end_the_hook);
    EXPECT_EQ(uiohook_worker_stop(), 0);
    EXPECT_FALSE(rescue.rescued()) << "stop waited for an end that never came";
    EXPECT_EQ(runs_open, 0u) << "stop returned while the callback still ran";
    EXPECT_EQ(uiohook_stand_in::calls().stop, hook_stops);
    EXPECT_EQ(uv_seam::threads_joined() - joined, 1u);
    EXPECT_TRUE(uv_seam::last_created_was_joined());
    EXPECT_FALSE(uiohook_stand_in::running());
    const auto received = first_recorder.received();
    ASSERT_FALSE(received.empty());
    EXPECT_EQ(received.back().event.type, EVENT_HOOK_DISABLED);
    EXPECT_EQ(first_recorder.count(EVENT_HOOK_DISABLED), 1u);
    EXPECT_EQ(first_recorder.count(EVENT_HOOK_ENABLED), 0u);
  }
};

// ---- Runs that end on their own: the hook goes on ----------------------------

struct EndedRunsCase {
  std::string name;
  unsigned runs;
  unsigned events_per_run;
  std::vector<event_type> posted;
};

std::ostream &operator<<(std::ostream &out, const EndedRunsCase &c) { return out << c.name; }

class NestedRunsThatEnd : public WorkerNestedRuns, public ::testing::WithParamInterface<EndedRunsCase> {};

TEST_P(NestedRunsThatEnd, LeaveTheHookRunningAndALaterStopEndsIt) {
  const EndedRunsCase &c = GetParam();
  runs_to_begin = c.runs;
  events_per_run = c.events_per_run;
  ASSERT_EQ(uiohook_worker_start(nesting_callback), 0);
  post_all(c.posted);
  ASSERT_TRUE(wait_for_ends(c.runs));
  EXPECT_EQ(ends_so_far(), std::vector<nested_end>(c.runs, nested_end::handled));
  EXPECT_EQ(first_recorder.count(EVENT_HOOK_DISABLED), 0u) << "the host was told the hook had ended";

  // The hook's own run still takes input.
  post(make_event(EVENT_KEY_RELEASED, 99));
  ASSERT_TRUE(first_recorder.wait_for(EVENT_KEY_RELEASED));
  EXPECT_EQ(first_recorder.received().size(), c.posted.size() + 1);
  EXPECT_EQ(uiohook_stand_in::calls().stop, 0u);

  expect_stop_ends_the_worker(1);
  expect_state_and_reap(WorkerState::idle, first_recorder);
}

INSTANTIATE_TEST_SUITE_P(
    Worker, NestedRunsThatEnd,
    ::testing::Values(
        EndedRunsCase{"OneRun", 1, 1, {EVENT_KEY_PRESSED, EVENT_MOUSE_MOVED}},
        EndedRunsCase{"TwoRunsInTurn", 2, 1, {EVENT_KEY_PRESSED, EVENT_MOUSE_MOVED, EVENT_KEY_PRESSED, EVENT_MOUSE_MOVED}},
        // The inner run begins on the outer nested run's first event and ends
        // after two more; the outer nested run then takes its second.
        EndedRunsCase{"ARunInsideAnother",
                      2,
                      2,
                      {EVENT_KEY_PRESSED, EVENT_KEY_PRESSED, EVENT_MOUSE_MOVED, EVENT_MOUSE_MOVED, EVENT_MOUSE_MOVED}}),
    [](const auto &info) { return info.param.name; });

// ---- A stop that meets a run the callback began --------------------------------

struct StopCase {
  std::string name;
  unsigned runs;
  bool begin_after_the_stop;
  unsigned hook_stops;  // the stop's own, and one again for each run it missed
};

std::ostream &operator<<(std::ostream &out, const StopCase &c) { return out << c.name; }

class StopsMeetingNestedRuns : public WorkerNestedRuns, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StopsMeetingNestedRuns, EndEveryRunAndTheWorker) {
  const StopCase &c = GetParam();
  runs_to_begin = c.runs;
  events_per_run = 0;
  begin_after_a_stop = c.begin_after_the_stop;
  ASSERT_EQ(uiohook_worker_start(nesting_callback), 0);
  post_all(std::vector<event_type>(c.runs, EVENT_KEY_PRESSED));
  if (c.begin_after_the_stop) {
    // The callback holds the key until the stop has reached libuiohook.
    ASSERT_TRUE(first_recorder.wait_for(EVENT_KEY_PRESSED));
  } else {
    // Taken by the innermost run: every run has begun.
    post(make_event(EVENT_MOUSE_MOVED, 7));
    ASSERT_TRUE(first_recorder.wait_for(EVENT_MOUSE_MOVED));
  }

  expect_stop_ends_the_worker(c.hook_stops);
  EXPECT_EQ(ends_so_far(), std::vector<nested_end>(c.runs, nested_end::stopped));
  expect_state_and_reap(WorkerState::idle, first_recorder);
}

INSTANTIATE_TEST_SUITE_P(Worker, StopsMeetingNestedRuns,
                         ::testing::Values(StopCase{"DuringARun", 1, false, 2},
                                           StopCase{"DuringARunInsideAnother", 2, false, 3},
                                           StopCase{"BeforeTheCallbackBeginsARun", 1, true, 3}),
                         [](const auto &info) { return info.param.name; });

TEST_F(WorkerNestedRuns, AFailedStopDuringARunLeavesItRunningAndTheNextStopEndsAll) {
  runs_to_begin = 1;
  ASSERT_EQ(uiohook_worker_start(nesting_callback), 0);
  post_all({EVENT_KEY_PRESSED, EVENT_MOUSE_MOVED});
  ASSERT_TRUE(first_recorder.wait_for(EVENT_MOUSE_MOVED));

  uiohook_stand_in::fail_next_stop(UIOHOOK_FAILURE);
  EXPECT_EQ(uiohook_worker_stop(), UIOHOOK_FAILURE);
  post(make_event(EVENT_MOUSE_MOVED, 8));
  ASSERT_TRUE(first_recorder.wait_for(EVENT_MOUSE_MOVED, 2)) << "the failed stop ended a run";
  EXPECT_EQ(runs_open, 1u);
  EXPECT_EQ(uiohook_stand_in::calls().stop, 1u);

  expect_stop_ends_the_worker(3);
  EXPECT_EQ(ends_so_far(), std::vector<nested_end>{nested_end::stopped});
}

TEST_F(WorkerNestedRuns, AHookEndingDuringARunEndsEveryRunAndLeavesTheWorkerToBeReaped) {
  runs_to_begin = 1;
  ASSERT_EQ(uiohook_worker_start(nesting_callback), 0);
  post_all({EVENT_KEY_PRESSED, EVENT_MOUSE_MOVED});
  ASSERT_TRUE(first_recorder.wait_for(EVENT_MOUSE_MOVED));

  end_hook_and_wait();
  EXPECT_EQ(ends_so_far(), std::vector<nested_end>{nested_end::hook_ended});
  EXPECT_EQ(first_recorder.count(EVENT_HOOK_DISABLED), 1u);
  EXPECT_EQ(first_recorder.received().back().event.type, EVENT_HOOK_DISABLED);
  expect_state_and_reap(WorkerState::ended, first_recorder);
}

}  // namespace
