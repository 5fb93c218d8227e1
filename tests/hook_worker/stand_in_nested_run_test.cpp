// The macOS library's observer watches every run of the hook thread's run
// loop, so a run that a callback begins reports the hook enabled and
// disabled, and CFRunLoopStop, which hook_stop calls, stops the innermost run
// only: each run keeps its own stop flag.
#include "stand_in_hook_fixture.h"

#include <atomic>
#include <vector>

namespace {

using uiohook_stand_in::nested_end;

std::atomic<unsigned> nested_events{0};
std::atomic<bool> stop_before_nesting{false};
std::atomic<int> nested_result{-1};

// On the first EVENT_KEY_PRESSED, the callback runs the run loop nested.
std::atomic<bool> nest_armed{false};
void nesting_callback(uiohook_event *const event) {
  first_recorder.record(event);
  if (event->type != EVENT_KEY_PRESSED || !nest_armed.exchange(false)) {
    return;
  }
  if (stop_before_nesting) {
    EXPECT_EQ(hook_stop(), UIOHOOK_SUCCESS);
  }
  nested_result = static_cast<int>(uiohook_stand_in::run_loop_nested(nested_events));
}

void post_type(event_type type) {
  uiohook_event event{};
  event.type = type;
  hook_post_event(&event);
}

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
    nested_events = 0;
    stop_before_nesting = false;
    nested_result = -1;
    nest_armed = true;
    hook_set_dispatch_proc(nesting_callback);
  }
};

TEST_F(StandInHookNestedRun, ReportsItsEntryAndExitAndAStopEndsItAloneBeforeTheHooksOwn) {
  start();
  post_type(EVENT_KEY_PRESSED);
  post_type(EVENT_MOUSE_MOVED);
  ASSERT_TRUE(first_recorder.wait_for(EVENT_MOUSE_MOVED));
  EXPECT_EQ(hook_stop(), UIOHOOK_SUCCESS);
  ASSERT_TRUE(first_recorder.wait_for(EVENT_HOOK_DISABLED));

  post_type(EVENT_KEY_RELEASED);
  ASSERT_TRUE(first_recorder.wait_for(EVENT_KEY_RELEASED)) << "the hook's own run ended with the nested one";
  EXPECT_EQ(nested_result, static_cast<int>(nested_end::stopped));
  EXPECT_TRUE(uiohook_stand_in::running());
  EXPECT_FALSE(finished);

  EXPECT_EQ(hook_stop(), UIOHOOK_SUCCESS);
  runner.join();
  EXPECT_EQ(status, UIOHOOK_SUCCESS);
  EXPECT_EQ(types_received(),
            (std::vector<int>{EVENT_HOOK_ENABLED, EVENT_KEY_PRESSED, EVENT_HOOK_ENABLED, EVENT_MOUSE_MOVED,
                              EVENT_HOOK_DISABLED, EVENT_KEY_RELEASED, EVENT_HOOK_DISABLED}));
}

TEST_F(StandInHookNestedRun, AStopMadeBeforeItBeganStopsTheRunItWasMadeIn) {
  stop_before_nesting = true;
  nested_events = 1;
  start();
  post_type(EVENT_KEY_PRESSED);
  post_type(EVENT_MOUSE_MOVED);
  runner.join();
  EXPECT_EQ(nested_result, static_cast<int>(nested_end::handled)) << "the nested run took the outer run's stop";
  EXPECT_EQ(uiohook_stand_in::calls().stop, 1u);
  EXPECT_EQ(types_received(), (std::vector<int>{EVENT_HOOK_ENABLED, EVENT_KEY_PRESSED, EVENT_HOOK_ENABLED,
                                                EVENT_MOUSE_MOVED, EVENT_HOOK_DISABLED, EVENT_HOOK_DISABLED}));
}

TEST_F(StandInHookNestedRun, TheHookEndingByItselfEndsEveryRun) {
  start();
  post_type(EVENT_KEY_PRESSED);
  post_type(EVENT_MOUSE_MOVED);
  ASSERT_TRUE(first_recorder.wait_for(EVENT_MOUSE_MOVED));
  EXPECT_TRUE(uiohook_stand_in::end_by_itself());
  runner.join();
  EXPECT_EQ(nested_result, static_cast<int>(nested_end::hook_ended));
  EXPECT_EQ(first_recorder.count(EVENT_HOOK_DISABLED), 2u);
  EXPECT_EQ(uiohook_stand_in::calls().stop, 0u);
}

}  // namespace
