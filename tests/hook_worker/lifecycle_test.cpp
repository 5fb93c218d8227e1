// Start and stop, state by state: what each returns, what it calls in
// libuiohook, which thread it joins, and the state it leaves.
#include "worker_fixture.h"

#include "uiohook_stand_in_controls.h"
#include "uiohook_worker.h"
#include "uv_seam.h"

#include <functional>
#include <ostream>
#include <string>

namespace {

// An assertion that fails here ends only this helper; a caller that must not go on wraps the call
// in ASSERT_NO_FATAL_FAILURE.
void start_running() { ASSERT_EQ(uiohook_worker_start(first_callback), 0); }

// ---- Calls that must change nothing -------------------------------------

enum class Call { start, stop };

// One call made in a state where it has nothing to do. arrange brings the worker into that state,
// and left_in is the state it must still be in afterwards.
struct InertCase {
  std::string name;
  std::function<void()> arrange;
  Call call;
  int expected;
  WorkerState left_in;
};

std::ostream &operator<<(std::ostream &out, const InertCase &c) { return out << c.name; }

class InertCalls : public WorkerTest, public ::testing::WithParamInterface<InertCase> {};

TEST_P(InertCalls, ReturnWithoutTouchingLibuiohookOrTheWorker) {
  const InertCase &c = GetParam();
  // A failed assertion inside arrange would only leave the lambda; this stops the test before it
  // measures from a wrong state.
  ASSERT_NO_FATAL_FAILURE(c.arrange());
  // Baselines come after arrange, whose own starts and stops are thus not counted.
  const auto calls = uiohook_stand_in::calls();
  const unsigned created = uv_seam::threads_created();
  const unsigned joined = uv_seam::threads_joined();

  // A start passes the second callback, so that a refused start which replaced the first one would
  // show in second_recorder.
  const int status = c.call == Call::start ? uiohook_worker_start(second_callback) : uiohook_worker_stop();

  EXPECT_EQ(status, c.expected);
  const auto after = uiohook_stand_in::calls();
  EXPECT_EQ(after.total(), calls.total()) << "libuiohook was called";
  EXPECT_EQ(uv_seam::threads_created(), created);
  EXPECT_EQ(uv_seam::threads_joined(), joined);
  // The first worker keeps its callback; the refused one never hears anything.
  expect_state_and_reap(c.left_in, first_recorder);
  EXPECT_TRUE(second_recorder.received().empty());
}

// A refused start returns 1 whether the worker runs, has ended by itself or survived a failed
// stop: an ended worker keeps its place until it is stopped. A stop that finds no worker returns
// 0.
INSTANTIATE_TEST_SUITE_P(
    Worker, InertCalls,
    ::testing::Values(
        InertCase{"StopWithoutStart", [] {}, Call::stop, 0, WorkerState::idle},
        InertCase{"SecondStop",
                  [] {
                    start_running();
                    ASSERT_EQ(uiohook_worker_stop(), 0);
                  },
                  Call::stop, 0, WorkerState::idle},
        InertCase{"SecondStopAfterHookEnded",
                  [] {
                    start_running();
                    end_hook_and_wait();
                    ASSERT_EQ(uiohook_worker_stop(), 0);
                  },
                  Call::stop, 0, WorkerState::idle},
        InertCase{"StartWhileRunning", start_running, Call::start, 1, WorkerState::running},
        InertCase{"StartWhileEnded",
                  [] {
                    start_running();
                    end_hook_and_wait();
                  },
                  Call::start, 1, WorkerState::ended},
        InertCase{"StartAfterFailedStop",
                  [] {
                    start_running();
                    uiohook_stand_in::fail_next_stop(UIOHOOK_FAILURE);
                    ASSERT_EQ(uiohook_worker_stop(), UIOHOOK_FAILURE);
                  },
                  Call::start, 1, WorkerState::running}),
    [](const auto &info) { return info.param.name; });

// ---- Start -------------------------------------------------------------

struct StartCase {
  std::string name;
  std::function<void()> arrange;
  int expected;
  WorkerState left_in;
  // False where the thread could not be created, since hook_run is called from that thread.
  bool hook_run_called;
  // True when the hook failed before enabling: start then joins the thread itself, so no stop is
  // owed.
  bool joined_by_start;
};

std::ostream &operator<<(std::ostream &out, const StartCase &c) { return out << c.name; }

class StartOutcomes : public WorkerTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(StartOutcomes, ReturnStatusAndLeaveTheWorkerAsRequired) {
  const StartCase &c = GetParam();
  c.arrange();

  EXPECT_EQ(uiohook_worker_start(first_callback), c.expected);

  const auto calls = uiohook_stand_in::calls();
  // Totals rather than differences, since no arrange step starts a worker. Both procedures are
  // installed even when the thread cannot be created.
  EXPECT_EQ(calls.set_logger_proc, 1u);
  EXPECT_EQ(calls.set_dispatch_proc, 1u);
  EXPECT_EQ(calls.run, c.hook_run_called ? 1u : 0u);
  EXPECT_EQ(calls.stop, 0u);
  EXPECT_EQ(uv_seam::threads_joined(), c.joined_by_start ? 1u : 0u);
  if (c.joined_by_start) {
    EXPECT_TRUE(uv_seam::last_created_was_joined());
  }
  // The enabled notice is kept from the host's callback: start's return value tells the host
  // instead.
  EXPECT_EQ(first_recorder.count(EVENT_HOOK_ENABLED), 0u);

  expect_state_and_reap(c.left_in, first_recorder);

  // Whatever happened, the next start begins afresh and works.
  SCOPED_TRACE("later start");
  first_recorder.clear();
  // The failures set by arrange apply to one run or one thread creation, so this start succeeds.
  ASSERT_EQ(uiohook_worker_start(first_callback), 0);
  expect_state_and_reap(WorkerState::running, first_recorder);
}

// A run that ends with UIOHOOK_SUCCESS before enabling still gives 0, but leaves an ended worker
// for a stop to join. Failures of hook_run come back unchanged, -5 as -5, while both thread
// creation errors come back as 16.
INSTANTIATE_TEST_SUITE_P(
    Worker, StartOutcomes,
    ::testing::Values(
        StartCase{"HookEnabled", [] {}, 0, WorkerState::running, true, false},
        StartCase{"HookEndedCleanlyBeforeEnabling", [] { uiohook_stand_in::fail_next_run(UIOHOOK_SUCCESS); }, 0,
                  WorkerState::ended, true, false},
        StartCase{"AccessibilityDisabled", [] { uiohook_stand_in::fail_next_run(UIOHOOK_ERROR_AXAPI_DISABLED); },
                  UIOHOOK_ERROR_AXAPI_DISABLED, WorkerState::idle, true, true},
        StartCase{"EventPortFailed", [] { uiohook_stand_in::fail_next_run(UIOHOOK_ERROR_CREATE_EVENT_PORT); },
                  UIOHOOK_ERROR_CREATE_EVENT_PORT, WorkerState::idle, true, true},
        // Indistinguishable from "a worker exists" by its value, yet the worker is gone.
        StartCase{"GenericFailure", [] { uiohook_stand_in::fail_next_run(UIOHOOK_FAILURE); }, UIOHOOK_FAILURE,
                  WorkerState::idle, true, true},
        StartCase{"NegativeStatus", [] { uiohook_stand_in::fail_next_run(-5); }, -5, WorkerState::idle, true, true},
        StartCase{"ThreadCannotBeCreated", [] { uv_seam::fail_next_thread_create(UV_EAGAIN); }, 16, WorkerState::idle,
                  false, false},
        StartCase{"ThreadCannotBeCreatedOtherError", [] { uv_seam::fail_next_thread_create(UV_ENOMEM); }, 16,
                  WorkerState::idle, false, false}),
    [](const auto &info) { return info.param.name; });

// ---- Stop --------------------------------------------------------------

struct StopCase {
  std::string name;
  std::function<void()> arrange;
  int expected;
  unsigned hook_stop_calls;
  // False where hook_stop failed: the hook still runs, so a join would wait for a thread that has
  // no reason to end.
  bool joined;
  WorkerState left_in;
};

std::ostream &operator<<(std::ostream &out, const StopCase &c) { return out << c.name; }

class StopOutcomes : public WorkerTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StopOutcomes, ReturnStatusAndLeaveTheWorkerAsRequired) {
  const StopCase &c = GetParam();
  start_running();
  ASSERT_NO_FATAL_FAILURE(c.arrange());
  // Taken after arrange: in HookEndedAfterAFailedStop the failed stop has already called hook_stop
  // once, and the measured stop must add 0 to that.
  const auto calls = uiohook_stand_in::calls();
  const unsigned joined = uv_seam::threads_joined();

  EXPECT_EQ(uiohook_worker_stop(), c.expected);

  EXPECT_EQ(uiohook_stand_in::calls().stop - calls.stop, c.hook_stop_calls);
  EXPECT_EQ(uv_seam::threads_joined() - joined, c.joined ? 1u : 0u);
  if (c.joined) {
    EXPECT_TRUE(uv_seam::last_created_was_joined());
    // The hook's own end reaches the host, once, before stop returns.
    EXPECT_EQ(first_recorder.count(EVENT_HOOK_DISABLED), 1u);
  }
  expect_state_and_reap(c.left_in, first_recorder);
  EXPECT_EQ(first_recorder.count(EVENT_HOOK_ENABLED), 0u);
}

// When hook_stop fails, its status is passed on unchanged and the worker goes on running. Once the
// hook has ended by itself, stop skips hook_stop and only joins.
INSTANTIATE_TEST_SUITE_P(
    Worker, StopOutcomes,
    ::testing::Values(
        StopCase{"Running", [] {}, 0, 1, true, WorkerState::idle},
        StopCase{"HookStopFails", [] { uiohook_stand_in::fail_next_stop(UIOHOOK_FAILURE); }, UIOHOOK_FAILURE, 1,
                 false, WorkerState::running},
        StopCase{"HookStopFailsWithOwnStatus", [] { uiohook_stand_in::fail_next_stop(UIOHOOK_ERROR_GET_RUNLOOP); },
                 UIOHOOK_ERROR_GET_RUNLOOP, 1, false, WorkerState::running},
        StopCase{"HookEndedByItself", end_hook_and_wait, 0, 0, true, WorkerState::idle},
        StopCase{"HookEndedAfterAFailedStop",
                 [] {
                   uiohook_stand_in::fail_next_stop(UIOHOOK_FAILURE);
                   ASSERT_EQ(uiohook_worker_stop(), UIOHOOK_FAILURE);
                   // The failed stop must leave no mark: the worker still has to notice this later
                   // end, and the next stop joins without another hook_stop.
                   end_hook_and_wait();
                 },
                 0, 0, true, WorkerState::idle}),
    [](const auto &info) { return info.param.name; });

// ---- Ending by itself --------------------------------------------------

TEST_F(WorkerTest, HookEndingByItselfHandsTheDisabledNoticeToTheCallbackAfterItsEvents) {
  start_running();
  post(make_event(EVENT_KEY_PRESSED, 7));
  // Waiting here puts the key's delivery before the hook's end, so the order checked below does
  // not depend on timing.
  ASSERT_TRUE(first_recorder.wait_for(EVENT_KEY_PRESSED));
  end_hook_and_wait();

  const auto received = first_recorder.received();
  // Exactly two, so the enabled notice is not among them. The size is asserted because the lines
  // below index the list.
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0].event.type, EVENT_KEY_PRESSED);
  EXPECT_EQ(received[1].event.type, EVENT_HOOK_DISABLED);
  EXPECT_TRUE(received[1].on_worker_thread);
  expect_state_and_reap(WorkerState::ended, first_recorder);
}

TEST_F(WorkerTest, TeardownKeepsTheProceduresInstalledAndTheNextStartInstallsThemAgain) {
  start_running();
  ASSERT_EQ(uiohook_worker_stop(), 0);
  // stop leaves the logger in place, so a message libuiohook logs after it still finds a
  // procedure.
  EXPECT_NE(uiohook_stand_in::installed_logger(), nullptr);

  start_running();
  // Two starts, two installations: start does not rely on what the earlier one left.
  EXPECT_EQ(uiohook_stand_in::calls().set_logger_proc, 2u);
  EXPECT_EQ(uiohook_stand_in::calls().set_dispatch_proc, 2u);
  expect_state_and_reap(WorkerState::running, first_recorder);
}

}  // namespace
