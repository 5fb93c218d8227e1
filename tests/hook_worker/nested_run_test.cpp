// A host's callback may run the hook thread's run loop itself (a modal wait
// does). In the default mode, libuiohook then reports that run's entry and
// exit as the hook enabled and disabled while its own run goes on; in another
// mode (a private one, or AppKit's modal panel mode) it reports nothing and
// delivers nothing. Either way hook_stop stops only the innermost run. The
// hook has not ended: the host hears no notice of such a run, and a stop,
// before, during or after such a run, ends the worker and returns.
#include "clean_up_meeting.h"
#include "main_thread.h"
#include "nested_run_plan.h"
#include "worker_fixture.h"

#include "uiohook_stand_in_controls.h"
#include "uiohook_worker.h"
#include "uv_seam.h"

#include <atomic>
#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using uiohook_stand_in::clean_up_site;
using uiohook_stand_in::nested_end;

// Far beyond what a working stop takes, far below the test's timeout; the
// rescue ends the hook, so a stop that would wait for good fails instead.
constexpr auto rescue_after = 5s;
// A run in another mode that only a stop or the hook's end may end: the
// rescue comes long before.
constexpr auto until_stopped = 60s;

// The runs the callback begins, each nested in whatever run dispatched its key.
NestedRunPlan plan;

std::atomic<bool> begin_after_a_stop{false};
std::atomic<unsigned> callbacks_open{0};
// Callbacks entered while a run in another mode was open on the hook's thread.
std::atomic<unsigned> events_during_other_mode{0};
// Set once the test's stop has returned: no callback may begin after it.
std::atomic<bool> stop_returned{false};
std::atomic<unsigned> callbacks_after_stop{0};
// hook_stop's clean-up, on whichever thread: it runs once the stop's run is stopped.
std::atomic<unsigned> stop_clean_ups{0};

void nesting_callback(uiohook_event *const event) {
  ++callbacks_open;
  if (stop_returned) {
    ++callbacks_after_stop;
  }
  if (plan.in_other_mode_run()) {
    ++events_during_other_mode;
  }
  first_recorder.record(event);
  const std::optional<NestedRun> run = event->type == EVENT_KEY_PRESSED ? plan.next() : std::nullopt;
  if (run) {
    if (begin_after_a_stop) {
      // Until the stop's hook_stop has stopped the run this key came from.
      eventually([] { return stop_clean_ups != 0; });
    }
    plan.run(*run);
  }
  --callbacks_open;
}

std::vector<nested_end> ends_so_far() { return plan.ends(); }

bool wait_for_ends(std::size_t count) {
  return eventually([count] { return ends_so_far().size() >= count && plan.open() == 0; });
}

void post_all(const std::vector<event_type> &types) {
  for (std::size_t i = 0; i < types.size(); ++i) {
    post(make_event(types[i], static_cast<uint16_t>(i)));
  }
}

void end_the_hook() { uiohook_stand_in::end_by_itself(); }

// Every callback the innermost run dispatched has returned: a stop that met
// one would make a hook_stop more after it, which the counts below leave out.
::testing::AssertionResult wait_until_the_innermost_run_is_idle() {
  if (!eventually([] { return uiohook_stand_in::dispatches_in_progress() == uiohook_stand_in::nested_runs(); })) {
    return ::testing::AssertionFailure() << "a callback of the innermost run did not return";
  }
  return ::testing::AssertionSuccess();
}

// Waits until `open` runs are open, `ended` have ended, and the innermost is
// inside its loop, idle. A run in the default mode shows it by taking an
// event; one in another mode takes none, so the stand-in tells when it has begun.
::testing::AssertionResult wait_for_the_innermost_run(const NestedRun &innermost, unsigned open, std::size_t ended) {
  if (!eventually([&] { return ends_so_far().size() == ended && uiohook_stand_in::nested_runs() == open; })) {
    return ::testing::AssertionFailure() << "the runs did not begin";
  }
  if (!innermost.other_mode) {
    const std::size_t moved = first_recorder.count(EVENT_MOUSE_MOVED);
    post(make_event(EVENT_MOUSE_MOVED, 7));
    if (!first_recorder.wait_for(EVENT_MOUSE_MOVED, moved + 1)) {
      return ::testing::AssertionFailure() << "the innermost run took no event";
    }
  }
  return wait_until_the_innermost_run_is_idle();
}

class WorkerNestedRuns : public WorkerTest {
 protected:
  void SetUp() override {
    WorkerTest::SetUp();
    plan.reset();
    begin_after_a_stop = false;
    callbacks_open = 0;
    events_during_other_mode = 0;
    stop_returned = false;
    callbacks_after_stop = 0;
    stop_clean_ups = 0;
    uiohook_stand_in::at_clean_up([](clean_up_site site) { stop_clean_ups += site == clean_up_site::stop ? 1 : 0; });
  }
  void TearDown() override {
    plan.set({});
    WorkerTest::TearDown();
  }
  static void set_plan(std::vector<NestedRun> runs) { plan.set(std::move(runs)); }

  // A stop that ends the worker once the callback has returned, with the host
  // told of the end once, last, and nothing after.
  static void expect_stop_ends_the_worker(unsigned hook_stops) {
    const unsigned joined = uv_seam::threads_joined();
    {
      const HangRescue rescue(rescue_after, end_the_hook);
      EXPECT_EQ(uiohook_worker_stop(), 0);
      stop_returned = true;
      EXPECT_FALSE(rescue.rescued()) << "stop waited for an end that never came";
    }
    EXPECT_EQ(callbacks_open, 0u) << "stop returned while the callback still ran";
    EXPECT_EQ(uiohook_stand_in::calls().stop, hook_stops);
    EXPECT_EQ(uv_seam::threads_joined() - joined, 1u);
    EXPECT_TRUE(uv_seam::last_created_was_joined());
    EXPECT_FALSE(uiohook_stand_in::running());
    const auto received = first_recorder.received();
    ASSERT_FALSE(received.empty());
    EXPECT_EQ(received.back().event.type, EVENT_HOOK_DISABLED);
    EXPECT_EQ(first_recorder.count(EVENT_HOOK_DISABLED), 1u);
    EXPECT_EQ(first_recorder.count(EVENT_HOOK_ENABLED), 0u);
    EXPECT_EQ(events_during_other_mode, 0u);
    // Events posted now reach no hook and no callback.
    post(make_event(EVENT_MOUSE_MOVED, 77));
    std::this_thread::sleep_for(10ms);
    EXPECT_EQ(first_recorder.received().size(), received.size());
    EXPECT_EQ(callbacks_after_stop, 0u) << "a callback ran after stop returned";
  }
};

// ---- Runs that end on their own: the hook goes on ----------------------------

struct EndedRunsCase {
  std::string name;
  std::vector<NestedRun> runs;
  std::vector<event_type> posted;
  std::vector<nested_end> ends;  // in the order the runs end
};

std::ostream &operator<<(std::ostream &out, const EndedRunsCase &c) { return out << c.name; }

class NestedRunsThatEnd : public WorkerNestedRuns, public ::testing::WithParamInterface<EndedRunsCase> {};

TEST_P(NestedRunsThatEnd, LeaveTheHookRunningAndALaterStopEndsIt) {
  const EndedRunsCase &c = GetParam();
  set_plan(c.runs);
  ASSERT_EQ(uiohook_worker_start(nesting_callback), 0);
  post_all(c.posted);
  ASSERT_TRUE(wait_for_ends(c.runs.size()));
  EXPECT_EQ(ends_so_far(), c.ends);
  EXPECT_EQ(first_recorder.count(EVENT_HOOK_DISABLED), 0u) << "the host was told the hook had ended";
  EXPECT_EQ(events_during_other_mode, 0u) << "an event arrived during a run in another mode";

  // The hook's own run still takes input, after every event posted before.
  post(make_event(EVENT_KEY_RELEASED, 99));
  ASSERT_TRUE(first_recorder.wait_for(EVENT_KEY_RELEASED));
  EXPECT_EQ(first_recorder.received().size(), c.posted.size() + 1);
  EXPECT_EQ(uiohook_stand_in::calls().stop, 0u);
  ASSERT_TRUE(wait_until_the_innermost_run_is_idle());

  expect_stop_ends_the_worker(1);
  expect_state_and_reap(WorkerState::idle, first_recorder);
}

// A run in another mode lasts this long, and the events posted meanwhile wait for its end.
constexpr auto briefly = 30ms;

INSTANTIATE_TEST_SUITE_P(
    Worker, NestedRunsThatEnd,
    ::testing::Values(
        EndedRunsCase{"OneRun",
                      {in_default_mode(1)},
                      {EVENT_KEY_PRESSED, EVENT_MOUSE_MOVED},
                      {nested_end::handled}},
        EndedRunsCase{"TwoRunsInTurn",
                      {in_default_mode(1), in_default_mode(1)},
                      {EVENT_KEY_PRESSED, EVENT_MOUSE_MOVED, EVENT_KEY_PRESSED, EVENT_MOUSE_MOVED},
                      {nested_end::handled, nested_end::handled}},
        // The inner run begins on the outer nested run's first event and ends
        // after two more; the outer nested run then takes its second.
        EndedRunsCase{"ARunInsideAnother",
                      {in_default_mode(2), in_default_mode(2)},
                      {EVENT_KEY_PRESSED, EVENT_KEY_PRESSED, EVENT_MOUSE_MOVED, EVENT_MOUSE_MOVED, EVENT_MOUSE_MOVED},
                      {nested_end::handled, nested_end::handled}},
        EndedRunsCase{"OneRunInAnotherMode",
                      {in_other_mode(briefly)},
                      {EVENT_KEY_PRESSED, EVENT_MOUSE_MOVED},
                      {nested_end::timed_out}},
        EndedRunsCase{"TwoRunsInAnotherModeInTurn",
                      {in_other_mode(briefly), in_other_mode(briefly)},
                      {EVENT_KEY_PRESSED, EVENT_MOUSE_MOVED, EVENT_KEY_PRESSED, EVENT_MOUSE_MOVED},
                      {nested_end::timed_out, nested_end::timed_out}},
        // The run in the default mode takes the second key, which begins the
        // run in another mode; the movements wait for that one's end, and the
        // first is the default-mode run's second event.
        EndedRunsCase{"ARunInAnotherModeInsideOneInTheDefaultMode",
                      {in_default_mode(2), in_other_mode(briefly)},
                      {EVENT_KEY_PRESSED, EVENT_KEY_PRESSED, EVENT_MOUSE_MOVED, EVENT_MOUSE_MOVED},
                      {nested_end::timed_out, nested_end::handled}}),
    [](const auto &info) { return info.param.name; });

// ---- A stop that meets a run the callback began --------------------------------

struct StopCase {
  std::string name;
  std::vector<NestedRun> runs;  // one a key, each key posted at once
  bool begin_after_the_stop;    // else the stop comes once the last run is open
  unsigned open_at_the_stop;    // of the runs, those open when the stop is made
  unsigned hook_stops;          // the stop's own, and one again for each run it missed
  std::vector<nested_end> ends;
};

std::ostream &operator<<(std::ostream &out, const StopCase &c) { return out << c.name; }

class StopsMeetingNestedRuns : public WorkerNestedRuns, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StopsMeetingNestedRuns, EndEveryRunAndTheWorker) {
  const StopCase &c = GetParam();
  set_plan(c.runs);
  begin_after_a_stop = c.begin_after_the_stop;
  ASSERT_EQ(uiohook_worker_start(nesting_callback), 0);
  post_all(std::vector<event_type>(c.runs.size(), EVENT_KEY_PRESSED));
  if (c.begin_after_the_stop) {
    // The callback holds the key until the stop has stopped the run it came from.
    ASSERT_TRUE(first_recorder.wait_for(EVENT_KEY_PRESSED));
  } else {
    ASSERT_TRUE(wait_for_the_innermost_run(c.runs.back(), c.open_at_the_stop, c.runs.size() - c.open_at_the_stop));
  }

  expect_stop_ends_the_worker(c.hook_stops);
  EXPECT_EQ(ends_so_far(), c.ends);
  expect_state_and_reap(WorkerState::idle, first_recorder);
}

INSTANTIATE_TEST_SUITE_P(
    Worker, StopsMeetingNestedRuns,
    ::testing::Values(
        StopCase{"DuringARun", {in_default_mode(0)}, false, 1, 2, {nested_end::stopped}},
        StopCase{"DuringARunInsideAnother",
                 {in_default_mode(0), in_default_mode(0)},
                 false,
                 2,
                 3,
                 {nested_end::stopped, nested_end::stopped}},
        StopCase{"BeforeTheCallbackBeginsARun", {in_default_mode(0)}, true, 0, 3, {nested_end::stopped}},
        // Neither the run nor its end reaches the worker: hook_stop ends it,
        // and the worker stops the hook's own run once the callback returns.
        StopCase{"DuringARunInAnotherMode", {in_other_mode(until_stopped)}, false, 1, 2, {nested_end::stopped}},
        StopCase{"DuringARunInAnotherModeInsideOneInTheDefaultMode",
                 {in_default_mode(0), in_other_mode(until_stopped)},
                 false,
                 2,
                 3,
                 {nested_end::stopped, nested_end::stopped}},
        // The first ends by itself, and its callback returns, before the second key begins the second.
        StopCase{"DuringTheSecondOfTwoRunsInAnotherModeInTurn",
                 {in_other_mode(briefly), in_other_mode(until_stopped)},
                 false,
                 1,
                 2,
                 {nested_end::timed_out, nested_end::stopped}},
        // The worker cannot see such a run begin, so it stops it not: the
        // stop returns once the run has ended by itself and the callback
        // has returned.
        StopCase{"BeforeTheCallbackBeginsARunInAnotherMode",
                 {in_other_mode(100ms)},
                 true,
                 0,
                 2,
                 {nested_end::timed_out}}),
    [](const auto &info) { return info.param.name; });

// ---- A failed stop, and the hook's own end, during a run -----------------------

struct RunCase {
  std::string name;
  NestedRun run;
};

std::ostream &operator<<(std::ostream &out, const RunCase &c) { return out << c.name; }

class DuringANestedRun : public WorkerNestedRuns, public ::testing::WithParamInterface<RunCase> {
 protected:
  void begin_the_run() {
    set_plan({GetParam().run});
    ASSERT_EQ(uiohook_worker_start(nesting_callback), 0);
    post(make_event(EVENT_KEY_PRESSED, 1));
    ASSERT_TRUE(wait_for_the_innermost_run(GetParam().run, 1, 0));
  }
};

TEST_P(DuringANestedRun, AFailedStopLeavesItRunningAndTheNextStopEndsAll) {
  begin_the_run();
  const std::size_t received = first_recorder.received().size();

  uiohook_stand_in::fail_next_stop(UIOHOOK_FAILURE);
  EXPECT_EQ(uiohook_worker_stop(), UIOHOOK_FAILURE);
  post(make_event(EVENT_MOUSE_MOVED, 8));
  if (GetParam().run.other_mode) {
    // The run takes no event, so the one posted waits, and is dropped with the
    // hook's own run once the next stop has ended both.
    std::this_thread::sleep_for(briefly);
    EXPECT_EQ(first_recorder.received().size(), received) << "an event arrived during a run in another mode";
  } else {
    ASSERT_TRUE(first_recorder.wait_for(EVENT_MOUSE_MOVED, 2)) << "the failed stop ended a run";
    ASSERT_TRUE(wait_until_the_innermost_run_is_idle());
  }
  EXPECT_EQ(plan.open(), 1u) << "the failed stop ended a run";
  EXPECT_EQ(uiohook_stand_in::nested_runs(), 1u);
  EXPECT_EQ(uiohook_stand_in::calls().stop, 1u);

  expect_stop_ends_the_worker(3);
  EXPECT_EQ(ends_so_far(), std::vector<nested_end>{nested_end::stopped});
}

TEST_P(DuringANestedRun, TheHookEndingEndsEveryRunAndLeavesTheWorkerToBeReaped) {
  begin_the_run();

  end_hook_and_wait();
  EXPECT_EQ(ends_so_far(), std::vector<nested_end>{nested_end::hook_ended});
  EXPECT_EQ(first_recorder.count(EVENT_HOOK_DISABLED), 1u);
  EXPECT_EQ(first_recorder.received().back().event.type, EVENT_HOOK_DISABLED);
  EXPECT_EQ(uiohook_stand_in::calls().stop, 0u);
  expect_state_and_reap(WorkerState::ended, first_recorder);
}

INSTANTIATE_TEST_SUITE_P(Worker, DuringANestedRun,
                         ::testing::Values(RunCase{"InTheDefaultMode", in_default_mode(0)},
                                           RunCase{"InAnotherMode", in_other_mode(until_stopped)}),
                         [](const auto &info) { return info.param.name; });

}  // namespace
