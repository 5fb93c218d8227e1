// The stand-in must match libuiohook 1.2 wherever the worker relies on it, or
// the worker's tests prove nothing about a Mac.
#include "recorder.h"
#include "stand_in_hook_fixture.h"
#include "uiohook_stand_in_controls.h"

#include <gtest/gtest.h>
#include <uiohook.h>

#include <cstddef>
#include <cstdint>
#include <thread>
#include <type_traits>

namespace {

// One row of the table; the name is kept only for the failure message, and long long holds the
// enum, mask and status values alike.
struct Constant {
  const char *name;
  long long value;
  long long expected;
};

// The # turns the argument into text before it is expanded, so a failure shows MASK_SHIFT_L rather
// than its number, while the cast gets the expanded value.
#define CONSTANT(name, expected) Constant{#name, static_cast<long long>(name), expected}

TEST(UiohookStandIn, ConstantsHaveLibuiohook12Values) {
  // The composite masks combine the left and right bits: MASK_SHIFT is 1 << 0 with 1 << 4, so 0x01
  // + 0x10 = 0x11, and MASK_CTRL is 0x02 + 0x20 = 0x22.
  const Constant constants[] = {
      CONSTANT(UIOHOOK_SUCCESS, 0x00), CONSTANT(UIOHOOK_FAILURE, 0x01),
      CONSTANT(UIOHOOK_ERROR_OUT_OF_MEMORY, 0x02), CONSTANT(UIOHOOK_ERROR_X_OPEN_DISPLAY, 0x20),
      CONSTANT(UIOHOOK_ERROR_X_RECORD_NOT_FOUND, 0x21), CONSTANT(UIOHOOK_ERROR_X_RECORD_ALLOC_RANGE, 0x22),
      CONSTANT(UIOHOOK_ERROR_X_RECORD_CREATE_CONTEXT, 0x23), CONSTANT(UIOHOOK_ERROR_X_RECORD_ENABLE_CONTEXT, 0x24),
      CONSTANT(UIOHOOK_ERROR_X_RECORD_GET_CONTEXT, 0x25), CONSTANT(UIOHOOK_ERROR_SET_WINDOWS_HOOK_EX, 0x30),
      CONSTANT(UIOHOOK_ERROR_GET_MODULE_HANDLE, 0x31), CONSTANT(UIOHOOK_ERROR_AXAPI_DISABLED, 0x40),
      CONSTANT(UIOHOOK_ERROR_CREATE_EVENT_PORT, 0x41), CONSTANT(UIOHOOK_ERROR_CREATE_RUN_LOOP_SOURCE, 0x42),
      CONSTANT(UIOHOOK_ERROR_GET_RUNLOOP, 0x43), CONSTANT(UIOHOOK_ERROR_CREATE_OBSERVER, 0x44),
      CONSTANT(LOG_LEVEL_DEBUG, 1), CONSTANT(LOG_LEVEL_INFO, 2), CONSTANT(LOG_LEVEL_WARN, 3),
      CONSTANT(LOG_LEVEL_ERROR, 4),
      CONSTANT(EVENT_HOOK_ENABLED, 1), CONSTANT(EVENT_HOOK_DISABLED, 2), CONSTANT(EVENT_KEY_TYPED, 3),
      CONSTANT(EVENT_KEY_PRESSED, 4), CONSTANT(EVENT_KEY_RELEASED, 5), CONSTANT(EVENT_MOUSE_CLICKED, 6),
      CONSTANT(EVENT_MOUSE_PRESSED, 7), CONSTANT(EVENT_MOUSE_RELEASED, 8), CONSTANT(EVENT_MOUSE_MOVED, 9),
      CONSTANT(EVENT_MOUSE_DRAGGED, 10), CONSTANT(EVENT_MOUSE_WHEEL, 11),
      CONSTANT(MASK_SHIFT_L, 1 << 0), CONSTANT(MASK_CTRL_L, 1 << 1), CONSTANT(MASK_META_L, 1 << 2),
      CONSTANT(MASK_ALT_L, 1 << 3), CONSTANT(MASK_SHIFT_R, 1 << 4), CONSTANT(MASK_CTRL_R, 1 << 5),
      CONSTANT(MASK_META_R, 1 << 6), CONSTANT(MASK_ALT_R, 1 << 7),
      CONSTANT((MASK_SHIFT), 0x11), CONSTANT((MASK_CTRL), 0x22), CONSTANT((MASK_META), 0x44),
      CONSTANT((MASK_ALT), 0x88),
      CONSTANT(MASK_BUTTON1, 1 << 8), CONSTANT(MASK_BUTTON2, 1 << 9), CONSTANT(MASK_BUTTON3, 1 << 10),
      CONSTANT(MASK_BUTTON4, 1 << 11), CONSTANT(MASK_BUTTON5, 1 << 12), CONSTANT(MASK_NUM_LOCK, 1 << 13),
      CONSTANT(MASK_CAPS_LOCK, 1 << 14), CONSTANT(MASK_SCROLL_LOCK, 1 << 15),
      CONSTANT(VC_UNDEFINED, 0x0000), CONSTANT(CHAR_UNDEFINED, 0xFFFF),
      CONSTANT(MOUSE_NOBUTTON, 0), CONSTANT(MOUSE_BUTTON1, 1), CONSTANT(MOUSE_BUTTON2, 2),
      CONSTANT(MOUSE_BUTTON3, 3), CONSTANT(MOUSE_BUTTON4, 4), CONSTANT(MOUSE_BUTTON5, 5),
      CONSTANT(WHEEL_UNIT_SCROLL, 1), CONSTANT(WHEEL_BLOCK_SCROLL, 2), CONSTANT(WHEEL_VERTICAL_DIRECTION, 3),
      CONSTANT(WHEEL_HORIZONTAL_DIRECTION, 4),
  };
  // EXPECT rather than ASSERT, so one run reports each wrong constant and not just the first.
  for (const Constant &c : constants) {
    EXPECT_EQ(c.value, c.expected) << c.name;
  }
}

// The composite masks are unparenthesised in the library, so a test of a
// modifier written without parentheses is always true; the stand-in keeps that
// (and so keeps g++'s -Wparentheses complaint, which -Werror turns into a stop).
TEST(UiohookStandIn, CompositeMasksBindAsTheLibrarysDo) {
  // Being volatile makes the value a run-time read, so the expression is not reduced to a constant
  // beforehand.
  volatile uint16_t no_modifiers = 0;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wparentheses"
  // The & binds tighter than the |, so this reads (0 & MASK_SHIFT_L) | MASK_SHIFT_R: 0 | 0x10 is
  // 0x10, non-zero with no modifier set. The parenthesised form below gives 0 & 0x11, which is 0.
  const int careless = no_modifiers & MASK_SHIFT;
#pragma GCC diagnostic pop
  EXPECT_EQ(careless, MASK_SHIFT_R);
  EXPECT_EQ(no_modifiers & (MASK_SHIFT), 0);
}

// The static_asserts stop the build when a signature or field type differs; the sizes and offsets
// are checked when the test runs.
TEST(UiohookStandIn, TypesAndLayoutAreThoseOf12) {
  static_assert(std::is_same_v<logger_t, bool (*)(unsigned int, const char *, ...)>);
  static_assert(std::is_same_v<dispatcher_t, void (*)(uiohook_event *)>);
  static_assert(std::is_same_v<decltype(&hook_post_event), void (*)(uiohook_event *)>);
  static_assert(std::is_same_v<decltype(&hook_set_logger_proc), void (*)(logger_t)>);
  static_assert(std::is_same_v<decltype(&hook_set_dispatch_proc), void (*)(dispatcher_t)>);
  static_assert(std::is_same_v<decltype(&hook_run), int (*)()>);
  static_assert(std::is_same_v<decltype(&hook_stop), int (*)()>);
  static_assert(std::is_same_v<decltype(keyboard_event_data::keychar), uint16_t>);
  static_assert(std::is_same_v<decltype(mouse_wheel_event_data::amount), uint16_t>);
  // The data starts at 20 and its largest member takes 14 bytes, which makes 34; the 8-byte
  // alignment of time rounds that up to 40.
  EXPECT_EQ(sizeof(uiohook_event), 40u);
  EXPECT_EQ(offsetof(uiohook_event, time), 8u);
  EXPECT_EQ(offsetof(uiohook_event, mask), 16u);
  EXPECT_EQ(offsetof(uiohook_event, reserved), 18u);
  EXPECT_EQ(offsetof(uiohook_event, data), 20u);
  EXPECT_EQ(sizeof(keyboard_event_data), 6u);
  EXPECT_EQ(sizeof(mouse_event_data), 8u);
  EXPECT_EQ(sizeof(mouse_wheel_event_data), 14u);
}

TEST_F(StandInHook, StopWithoutARunningHookFails) {
  EXPECT_EQ(hook_stop(), UIOHOOK_FAILURE);
  // With no hook to end this returns false, so a caller can tell that nothing happened.
  EXPECT_FALSE(uiohook_stand_in::end_by_itself());
}

TEST_F(StandInHook, RunReportsEnabledFirstThenPostedEventsThenDisabled) {
  start();
  ASSERT_TRUE(uiohook_stand_in::running());
  uiohook_event key{};
  key.type = EVENT_KEY_PRESSED;
  key.data.keyboard.keycode = 30;
  hook_post_event(&key);
  // Without this wait the stop below could come first and drop the key, as a stop does not work
  // off what is still queued.
  ASSERT_TRUE(first_recorder.wait_for(EVENT_KEY_PRESSED));
  EXPECT_EQ(hook_stop(), UIOHOOK_SUCCESS);
  runner.join();

  EXPECT_EQ(status, UIOHOOK_SUCCESS);
  const auto received = first_recorder.received();
  ASSERT_EQ(received.size(), 3u);
  EXPECT_EQ(received[0].event.type, EVENT_HOOK_ENABLED);
  EXPECT_EQ(received[1].event.type, EVENT_KEY_PRESSED);
  EXPECT_EQ(received[1].event.data.keyboard.keycode, 30);
  EXPECT_EQ(received[2].event.type, EVENT_HOOK_DISABLED);
  EXPECT_FALSE(uiohook_stand_in::running());
}

TEST_F(StandInHook, EventsPostedWithoutARunningHookAreLost) {
  uiohook_event key{};
  key.type = EVENT_KEY_PRESSED;
  // No hook is running, so the event is gone before start(); the call itself is still counted
  // below.
  hook_post_event(&key);
  start();
  EXPECT_EQ(hook_stop(), UIOHOOK_SUCCESS);
  runner.join();
  EXPECT_EQ(first_recorder.count(EVENT_KEY_PRESSED), 0u);
  EXPECT_EQ(uiohook_stand_in::calls().post_event, 1u);
}

TEST_F(StandInHook, AFailedRunReturnsAtOnceAndDispatchesNothing) {
  uiohook_stand_in::fail_next_run(UIOHOOK_ERROR_AXAPI_DISABLED);
  // Called on the test's own thread, which works only because a failing run returns at once;
  // runner stays unused, so TearDown has nothing to stop or join.
  EXPECT_EQ(hook_run(), UIOHOOK_ERROR_AXAPI_DISABLED);
  EXPECT_TRUE(first_recorder.received().empty());
  EXPECT_EQ(uiohook_stand_in::calls().run, 1u);
}

TEST_F(StandInHook, AFailedStopLeavesTheHookRunning) {
  start();
  // The failure applies to one call: the first stop returns it and leaves the loop alone, the
  // second succeeds, and both count towards calls().stop.
  uiohook_stand_in::fail_next_stop(UIOHOOK_ERROR_GET_RUNLOOP);
  EXPECT_EQ(hook_stop(), UIOHOOK_ERROR_GET_RUNLOOP);
  EXPECT_TRUE(uiohook_stand_in::running());
  EXPECT_EQ(hook_stop(), UIOHOOK_SUCCESS);
  runner.join();
  EXPECT_EQ(uiohook_stand_in::calls().stop, 2u);
}

TEST_F(StandInHook, EndingByItselfDispatchesDisabledAndReturnsSuccess) {
  start();
  EXPECT_TRUE(uiohook_stand_in::end_by_itself());
  runner.join();
  EXPECT_EQ(status, UIOHOOK_SUCCESS);
  EXPECT_EQ(first_recorder.count(EVENT_HOOK_DISABLED), 1u);
  // After the hook has returned there is no loop left to stop, so a late hook_stop reports
  // failure.
  EXPECT_EQ(hook_stop(), UIOHOOK_FAILURE);
}

}  // namespace
