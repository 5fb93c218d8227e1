// The macOS library's observer watches every run of the hook thread's run
// loop in the default mode, so a run that a callback begins in that mode
// reports the hook enabled and disabled, and CFRunLoopStop, which hook_stop
// calls, stops the innermost run only: each run keeps its own stop flag. A run
// in another mode is seen by neither the observer nor the event tap's source.
#include "clean_up_meeting.h"
#include "nested_run_plan.h"
#include "stand_in_hook_fixture.h"

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using uiohook_stand_in::clean_up_site;
using uiohook_stand_in::nested_end;

// The runs the callback begins.
NestedRunPlan plan;

// One-shot: the callback takes it with exchange, so at most one key makes the stop, even if a
// nested run dispatches further keys.
std::atomic<bool> stop_before_nesting{false};
// Callbacks entered while a run in another mode was open on the hook's thread.
std::atomic<unsigned> events_during_other_mode{0};
// Clean-ups from any site but hook_stop's while a run in another mode is open. The tests expect 0,
// since the observer does not see such a run end.
std::atomic<unsigned> exit_clean_ups_during_other_mode{0};
std::atomic<unsigned> stop_clean_ups{0};
std::atomic<unsigned> stop_clean_ups_on_the_hooks_thread{0};
// Plain, not atomic: start_hook writes it before any key is posted. Until then it equals the id of
// no running thread, so no clean-up is counted as the hook's own.
std::thread::id hook_thread;

// Runs on the hook's thread and returns only when the run it began has ended, so the key's
// dispatch stays open meanwhile. A nested run in the default mode calls it again for its own
// events, further down the same stack.
void nesting_callback(uiohook_event *const event) {
  // Checked on entry, before this key can begin a run of its own, so what counts is a run that was
  // already open.
  if (plan.in_other_mode_run()) {
    ++events_during_other_mode;
  }
  // Recorded before the run begins, so the key stands ahead of whatever the nested run delivers in
  // types_received.
  first_recorder.record(event);
  if (event->type != EVENT_KEY_PRESSED) {
    return;
  }
  const std::optional<NestedRun> run = plan.next();
  if (!run) {
    return;
  }
  // Made while the run that dispatched this key is still the innermost, so that run is the one
  // stopped, not the one begun below.
  if (stop_before_nesting.exchange(false)) {
    EXPECT_EQ(hook_stop(), UIOHOOK_SUCCESS);
  }
  plan.run(*run);
}

std::vector<nested_end> ends_so_far() { return plan.ends(); }

void post_type(event_type type) {
  uiohook_event event{};
  event.type = type;
  hook_post_event(&event);
}

// The whole order of arrival, nested notices included. The tests compare it after joining the
// runner, when no further event can be added.
std::vector<int> types_received() {
  std::vector<int> types;
  for (const Received &r : first_recorder.received()) {
    types.push_back(r.event.type);
  }
  return types;
}

class StandInHookNestedRun : public StandInHook {
 protected:
  void SetUp() override {
    StandInHook::SetUp();
    plan.reset();
    stop_before_nesting = false;
    events_during_other_mode = 0;
    exit_clean_ups_during_other_mode = 0;
    stop_clean_ups = 0;
    stop_clean_ups_on_the_hooks_thread = 0;
    hook_thread = std::thread::id{};
    uiohook_stand_in::at_clean_up([](clean_up_site site) {
      if (site == clean_up_site::stop) {
        ++stop_clean_ups;
        // The handler runs on the thread that cleans up, so its own id tells whether the stop came
        // from inside the callback or from the test.
        stop_clean_ups_on_the_hooks_thread += std::this_thread::get_id() == hook_thread ? 1 : 0;
      } else if (plan.in_other_mode_run()) {
        ++exit_clean_ups_during_other_mode;
      }
    });
    hook_set_dispatch_proc(nesting_callback);
  }
  void set_plan(std::vector<NestedRun> runs) { plan.set(std::move(runs)); }
  // The runner's thread is the hook's: its id is known once start returns.
  void start_hook() {
    start();
    // Copied because runner.get_id() no longer names the thread once runner is joined.
    hook_thread = runner.get_id();
  }
};

// ---- A run in the default mode -------------------------------------------

TEST_F(StandInHookNestedRun, ReportsItsEntryAndExitAndAStopEndsItAloneBeforeTheHooksOwn) {
  set_plan({in_default_mode(0)});
  start_hook();
  post_type(EVENT_KEY_PRESSED);
  post_type(EVENT_MOUSE_MOVED);
  // The key's callback has not returned, so only the nested run can have taken this movement: it
  // is open and in its loop. A stop made earlier could meet the hook's own run instead.
  ASSERT_TRUE(first_recorder.wait_for(EVENT_MOUSE_MOVED));
  EXPECT_EQ(uiohook_stand_in::nested_runs(), 1u);
  // The key's dispatch stays open around the nested run; the movement's ends.
  EXPECT_TRUE(eventually([] { return uiohook_stand_in::dispatches_in_progress() == 1; }));
  EXPECT_EQ(hook_stop(), UIOHOOK_SUCCESS);
  // The nested run's exit notice, as the hook's own run is still open. The key release is posted
  // after it, so that the hook's own run has to take it.
  ASSERT_TRUE(first_recorder.wait_for(EVENT_HOOK_DISABLED));

  post_type(EVENT_KEY_RELEASED);
  ASSERT_TRUE(first_recorder.wait_for(EVENT_KEY_RELEASED)) << "the hook's own run ended with the nested one";
  EXPECT_EQ(ends_so_far(), std::vector<nested_end>{nested_end::stopped});
  EXPECT_EQ(uiohook_stand_in::nested_runs(), 0u);
  // Polled, because the callback records an event before its dispatch is over.
  EXPECT_TRUE(eventually([] { return uiohook_stand_in::dispatches_in_progress() == 0; }));
  EXPECT_TRUE(uiohook_stand_in::running());
  EXPECT_FALSE(finished);

  // Now the hook's own run is the innermost, so this second stop ends hook_run and the join
  // returns.
  EXPECT_EQ(hook_stop(), UIOHOOK_SUCCESS);
  runner.join();
  EXPECT_EQ(status, UIOHOOK_SUCCESS);
  EXPECT_EQ(types_received(),
            (std::vector<int>{EVENT_HOOK_ENABLED, EVENT_KEY_PRESSED, EVENT_HOOK_ENABLED, EVENT_MOUSE_MOVED,
                              EVENT_HOOK_DISABLED, EVENT_KEY_RELEASED, EVENT_HOOK_DISABLED}));
}

// The key's callback stops the hook's own run, then begins a run for one event. That run takes the
// movement and ends as handled; back in the hook's own run, the earlier stop takes effect. The
// test makes no stop itself, so the join returns only if that stop was kept.
TEST_F(StandInHookNestedRun, AStopMadeBeforeItBeganStopsTheRunItWasMadeIn) {
  stop_before_nesting = true;
  set_plan({in_default_mode(1)});
  start_hook();
  post_type(EVENT_KEY_PRESSED);
  post_type(EVENT_MOUSE_MOVED);
  runner.join();
  EXPECT_EQ(ends_so_far(), std::vector<nested_end>{nested_end::handled})
      << "the nested run took the outer run's stop";
  EXPECT_EQ(uiohook_stand_in::calls().stop, 1u);
  EXPECT_EQ(types_received(), (std::vector<int>{EVENT_HOOK_ENABLED, EVENT_KEY_PRESSED, EVENT_HOOK_ENABLED,
                                                EVENT_MOUSE_MOVED, EVENT_HOOK_DISABLED, EVENT_HOOK_DISABLED}));
}

TEST_F(StandInHookNestedRun, TheHookEndingByItselfEndsEveryRun) {
  set_plan({in_default_mode(0)});
  start_hook();
  post_type(EVENT_KEY_PRESSED);
  post_type(EVENT_MOUSE_MOVED);
  ASSERT_TRUE(first_recorder.wait_for(EVENT_MOUSE_MOVED));
  EXPECT_TRUE(uiohook_stand_in::end_by_itself());
  runner.join();
  EXPECT_EQ(ends_so_far(), std::vector<nested_end>{nested_end::hook_ended});
  // One notice for the nested run and one for the hook's own.
  EXPECT_EQ(first_recorder.count(EVENT_HOOK_DISABLED), 2u);
  EXPECT_EQ(uiohook_stand_in::calls().stop, 0u);
}

// ---- A run in another mode -------------------------------------------------

TEST_F(StandInHookNestedRun, InAnotherModeItReportsNothingAndItsEventsWaitForTheRunTheCallbackReturnsTo) {
  set_plan({in_other_mode(100ms)});
  start_hook();
  post_type(EVENT_KEY_PRESSED);
  ASSERT_TRUE(eventually([] { return uiohook_stand_in::nested_runs() == 1; }));
  post_type(EVENT_MOUSE_MOVED);
  ASSERT_TRUE(first_recorder.wait_for(EVENT_MOUSE_MOVED));
  // Read as soon as the movement arrives: had the run let it through, the list would still be
  // empty here.
  EXPECT_EQ(ends_so_far(), std::vector<nested_end>{nested_end::timed_out})
      << "the event arrived before the run had ended";
  EXPECT_EQ(events_during_other_mode, 0u);
  EXPECT_EQ(exit_clean_ups_during_other_mode, 0u);
  EXPECT_EQ(uiohook_stand_in::nested_runs(), 0u);
  EXPECT_TRUE(uiohook_stand_in::running());

  EXPECT_EQ(hook_stop(), UIOHOOK_SUCCESS);
  runner.join();
  EXPECT_EQ(types_received(),
            (std::vector<int>{EVENT_HOOK_ENABLED, EVENT_KEY_PRESSED, EVENT_MOUSE_MOVED, EVENT_HOOK_DISABLED}));
}

TEST_F(StandInHookNestedRun, InAnotherModeAStopEndsItAloneCleaningUpOnTheStoppingThread) {
  // Far beyond the test: only the stop ends it.
  set_plan({in_other_mode(60s)});
  start_hook();
  post_type(EVENT_KEY_PRESSED);
  ASSERT_TRUE(eventually([] { return uiohook_stand_in::nested_runs() == 1; }));
  // Posted while the run is open, so it has to wait; its arrival after the stop shows that the
  // hook's own run lives on.
  post_type(EVENT_MOUSE_MOVED);

  EXPECT_EQ(hook_stop(), UIOHOOK_SUCCESS) << "the run's mode is current, so the stop succeeds";
  // No wait is needed: hook_stop cleans up before it returns, here on the test's thread, hence the
  // 0 below.
  EXPECT_EQ(stop_clean_ups, 1u);
  EXPECT_EQ(stop_clean_ups_on_the_hooks_thread, 0u);
  // The hook's own run goes on, and takes the event that waited.
  ASSERT_TRUE(first_recorder.wait_for(EVENT_MOUSE_MOVED)) << "the hook's own run ended with the nested one";
  EXPECT_EQ(ends_so_far(), std::vector<nested_end>{nested_end::stopped});
  EXPECT_EQ(events_during_other_mode, 0u);
  EXPECT_EQ(exit_clean_ups_during_other_mode, 0u);
  post_type(EVENT_KEY_RELEASED);
  ASSERT_TRUE(first_recorder.wait_for(EVENT_KEY_RELEASED));
  EXPECT_TRUE(uiohook_stand_in::running());
  EXPECT_FALSE(finished);

  EXPECT_EQ(hook_stop(), UIOHOOK_SUCCESS);
  runner.join();
  EXPECT_EQ(status, UIOHOOK_SUCCESS);
  // One stop for the nested run and one for the hook's own.
  EXPECT_EQ(uiohook_stand_in::calls().stop, 2u);
  EXPECT_EQ(types_received(), (std::vector<int>{EVENT_HOOK_ENABLED, EVENT_KEY_PRESSED, EVENT_MOUSE_MOVED,
                                                EVENT_KEY_RELEASED, EVENT_HOOK_DISABLED}));
}

// The callback stops the hook's own run, then begins the 50 ms run, which times out untouched. On
// return the hook's own run ends at once, so the waiting movement is dropped and is absent from
// the types received.
TEST_F(StandInHookNestedRun, InAnotherModeAStopMadeBeforeItBeganLeavesItToItsEndAndStopsTheRunItWasMadeIn) {
  stop_before_nesting = true;
  set_plan({in_other_mode(50ms)});
  start_hook();
  post_type(EVENT_KEY_PRESSED);
  post_type(EVENT_MOUSE_MOVED);
  runner.join();
  EXPECT_EQ(ends_so_far(), std::vector<nested_end>{nested_end::timed_out})
      << "the run in another mode took the outer run's stop";
  EXPECT_EQ(uiohook_stand_in::calls().stop, 1u);
  EXPECT_EQ(uiohook_stand_in::dropped_events(), 1u) << "the stopped run took the event that waited";
  EXPECT_EQ(types_received(), (std::vector<int>{EVENT_HOOK_ENABLED, EVENT_KEY_PRESSED, EVENT_HOOK_DISABLED}));
}

TEST_F(StandInHookNestedRun, InAnotherModeTheHookEndingByItselfEndsItWithEveryRun) {
  set_plan({in_other_mode(60s)});
  start_hook();
  post_type(EVENT_KEY_PRESSED);
  ASSERT_TRUE(eventually([] { return uiohook_stand_in::nested_runs() == 1; }));
  // Without this end the join below would last the run's full 60 s.
  EXPECT_TRUE(uiohook_stand_in::end_by_itself());
  runner.join();
  EXPECT_EQ(ends_so_far(), std::vector<nested_end>{nested_end::hook_ended});
  // One notice, against two for a run in the default mode: the observer reports the end of the
  // hook's own run alone.
  EXPECT_EQ(first_recorder.count(EVENT_HOOK_DISABLED), 1u);
  EXPECT_EQ(uiohook_stand_in::calls().stop, 0u);
}

// The run in the default mode takes the second key, whose callback runs the
// run loop in another mode: a stop then ends that innermost run alone.
TEST_F(StandInHookNestedRun, InAnotherModeInsideARunInTheDefaultModeAStopEndsTheInnermostRunAlone) {
  // Runs are taken in order, one a key: the first key begins the default-mode run, and the second,
  // dispatched by that run, begins the other. Three stops are then needed, from the innermost run
  // outwards.
  set_plan({in_default_mode(0), in_other_mode(60s)});
  start_hook();
  post_type(EVENT_KEY_PRESSED);
  post_type(EVENT_KEY_PRESSED);
  // Both runs must be open before the first stop, or it would end the default-mode run instead.
  ASSERT_TRUE(eventually([] { return uiohook_stand_in::nested_runs() == 2; }));
  post_type(EVENT_MOUSE_MOVED);

  EXPECT_EQ(hook_stop(), UIOHOOK_SUCCESS);
  ASSERT_TRUE(first_recorder.wait_for(EVENT_MOUSE_MOVED)) << "the run in the default mode ended as well";
  EXPECT_EQ(ends_so_far(), std::vector<nested_end>{nested_end::stopped});
  EXPECT_EQ(uiohook_stand_in::nested_runs(), 1u);
  // The run that ended was in another mode, so no notice came of it; the first one follows the
  // second stop.
  EXPECT_EQ(first_recorder.count(EVENT_HOOK_DISABLED), 0u);

  EXPECT_EQ(hook_stop(), UIOHOOK_SUCCESS);
  ASSERT_TRUE(first_recorder.wait_for(EVENT_HOOK_DISABLED));
  post_type(EVENT_KEY_RELEASED);
  ASSERT_TRUE(first_recorder.wait_for(EVENT_KEY_RELEASED)) << "the hook's own run ended with the nested ones";
  EXPECT_EQ(hook_stop(), UIOHOOK_SUCCESS);
  runner.join();
  EXPECT_EQ(ends_so_far(), (std::vector<nested_end>{nested_end::stopped, nested_end::stopped}));
  EXPECT_EQ(events_during_other_mode, 0u);
  // The second enabled notice and the first disabled one belong to the default-mode run. The
  // movement lies between them, so that run took it; the key release comes after, from the hook's
  // own run.
  EXPECT_EQ(types_received(),
            (std::vector<int>{EVENT_HOOK_ENABLED, EVENT_KEY_PRESSED, EVENT_HOOK_ENABLED, EVENT_KEY_PRESSED,
                              EVENT_MOUSE_MOVED, EVENT_HOOK_DISABLED, EVENT_KEY_RELEASED, EVENT_HOOK_DISABLED}));
}

}  // namespace
