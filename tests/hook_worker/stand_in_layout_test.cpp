// The macOS library's look-up state, modelled in the stand-in: each typed key
// keeps the current keyboard layout and releases the one before, and both
// hook_stop and the exit observer release the kept one without a lock, so a
// stop made after a typed key can release that layout twice.
#include "clean_up_meeting.h"
#include "main_thread.h"
#include "recorder.h"
#include "stand_in_hook_fixture.h"
#include "uiohook_stand_in_controls.h"

#include <gtest/gtest.h>
#include <uiohook.h>

#include <atomic>

namespace {

void type_keys(unsigned keys) {
  for (unsigned key = 0; key < keys; ++key) {
    uiohook_event event{};
    event.type = EVENT_KEY_TYPED;
    hook_post_event(&event);
  }
  ASSERT_TRUE(first_recorder.wait_for(EVENT_KEY_TYPED, keys));
}

using StandInHookLayout = StandInHook;

TEST_F(StandInHookLayout, EachTypedKeyKeepsTheLayoutAndReleasesTheOneBefore) {
  start();
  type_keys(3);
  const auto counts = uiohook_stand_in::layout_counts();
  EXPECT_EQ(counts.copied, 3u);
  EXPECT_EQ(counts.released, 2u);
  EXPECT_TRUE(counts.kept);
}

// A system key's look-up converts the event alone and keeps nothing.
TEST_F(StandInHookLayout, OtherLookUpsLeaveTheLayoutAlone) {
  uiohook_stand_in::hop_to_main_queue_before(EVENT_KEY_PRESSED, true);
  start();
  uiohook_event event{};
  event.type = EVENT_KEY_PRESSED;
  hook_post_event(&event);
  ASSERT_TRUE(first_recorder.wait_for(EVENT_KEY_PRESSED));
  EXPECT_EQ(uiohook_stand_in::hop_counts().served, 1u);
  EXPECT_EQ(uiohook_stand_in::layout_counts().copied, 0u);
}

// Holds the exit observer, at its disabled notice, until hook_stop has
// returned: the two clean-ups one after the other, as the worker orders them.
// Without it nothing orders them, and now and then they meet (below).
std::atomic<bool> stop_returned{false};
void disabled_notice_after_stop(uiohook_event *const event) {
  if (event->type == EVENT_HOOK_DISABLED) {
    eventually([] { return stop_returned.load(); });
  }
  first_callback(event);
}

TEST_F(StandInHookLayout, StopAndExitOneAfterTheOtherReleaseTheLayoutOnce) {
  stop_returned = false;
  hook_set_dispatch_proc(disabled_notice_after_stop);
  start();
  type_keys(1);
  ASSERT_EQ(hook_stop(), UIOHOOK_SUCCESS);
  stop_returned = true;
  ASSERT_TRUE(serve_until_finished());
  runner.join();
  const auto counts = uiohook_stand_in::layout_counts();
  EXPECT_EQ(counts.released, counts.copied);
  EXPECT_EQ(counts.released_more_than_once, 0u);
  EXPECT_FALSE(counts.kept);
}

// What the library does when nothing orders its two clean-ups.
TEST_F(StandInHookLayout, StopMeetingTheExitObserverReleasesTheLayoutTwice) {
  start();
  type_keys(1);
  {
    const CleanUpMeeting meeting(nullptr, nullptr);
    ASSERT_EQ(hook_stop(), UIOHOOK_SUCCESS);
    runner.join();
    EXPECT_FALSE(meeting.broken());
  }
  const auto counts = uiohook_stand_in::layout_counts();
  EXPECT_EQ(counts.copied, 1u);
  EXPECT_EQ(counts.released, 2u);
  EXPECT_EQ(counts.released_more_than_once, 1u);
}

// The exit observer runs with the loop's mode still current, so hook_stop
// still succeeds from there, and cleans up once more.
TEST_F(StandInHookLayout, HookStopDuringTheExitObserverSucceeds) {
  static int stop_from_notice = -1;
  stop_from_notice = -1;
  hook_set_dispatch_proc([](uiohook_event *const event) {
    first_callback(event);
    if (event->type == EVENT_HOOK_DISABLED) {
      stop_from_notice = hook_stop();
    }
  });
  start();
  type_keys(1);
  ASSERT_TRUE(uiohook_stand_in::end_by_itself());
  runner.join();
  EXPECT_EQ(stop_from_notice, UIOHOOK_SUCCESS);
  EXPECT_EQ(hook_stop(), UIOHOOK_FAILURE);
  // One thread cleaned up twice, one after the other: the second found nothing.
  EXPECT_EQ(uiohook_stand_in::layout_counts().released_more_than_once, 0u);
}

}  // namespace
