// Two behaviours of the macOS library that decide whether a host can freeze:
// a stop ends the hook's loop without working off its backlog, and typed
// characters are looked up on the main queue, which only the main thread's run
// loop serves.
#include "main_thread.h"
#include "recorder.h"
#include "stand_in_hook_fixture.h"
#include "uiohook_stand_in_controls.h"

#include <gtest/gtest.h>
#include <uiohook.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

// The braces zero the whole event, so fields a test does not set are 0. The code goes in through
// the keyboard member whatever the type, which is enough here because these tests tell events
// apart by type alone.
uiohook_event event_of(event_type type, uint16_t code = 0) {
  uiohook_event event{};
  event.type = type;
  event.data.keyboard.keycode = code;
  return event;
}

void post_event(event_type type, uint16_t code = 0) {
  uiohook_event event = event_of(type, code);
  hook_post_event(&event);
}

// ---- Stop ----------------------------------------------------------------

std::atomic<unsigned> slow_deliveries{0};
// Records first, then slows the hook's thread by 2 ms for each mouse move; the enabled and
// disabled notices pass undelayed and uncounted. The count rises before the sleep, so a test can
// see the first move while the hook is still busy with it.
void slow_callback(uiohook_event *const event) {
  first_callback(event);
  if (event->type == EVENT_MOUSE_MOVED) {
    ++slow_deliveries;
    std::this_thread::sleep_for(2ms);
  }
}

// One way of ending the hook. The function returns void because gtest's ASSERT macros return from
// the function they stand in; a failure there leaves only the lambda, and the test body carries on
// to runner.join().
struct EndCase {
  std::string name;
  std::function<void()> end;
};
std::ostream &operator<<(std::ostream &out, const EndCase &c) { return out << c.name; }

class HookEnds : public StandInHook, public ::testing::WithParamInterface<EndCase> {};

TEST_P(HookEnds, DropWhatTheHookHasNotDispatchedYet) {
  constexpr unsigned posted = 300;
  slow_deliveries = 0;
  hook_set_dispatch_proc(slow_callback);
  start();
  for (unsigned i = 0; i < posted; ++i) {
    post_event(EVENT_MOUSE_MOVED);
  }
  // Ending before the first delivery would not catch the hook in the middle of its work, and
  // ending late would leave no backlog. One delivery is enough: the other 299 need about 598 ms
  // more.
  while (slow_deliveries == 0) {
    std::this_thread::sleep_for(1ms);
  }
  const auto began = std::chrono::steady_clock::now();
  GetParam().end();
  runner.join();
  const auto took = std::chrono::steady_clock::now() - began;

  EXPECT_EQ(status, UIOHOOK_SUCCESS);
  // Read after the join, so both counts are final. Every posted event must be in exactly one of
  // them: 4 delivered means 296 dropped.
  EXPECT_GT(uiohook_stand_in::dropped_events(), 0u);
  EXPECT_EQ(slow_deliveries + uiohook_stand_in::dropped_events(), posted) << "an event was both dropped and delivered";
  // Working off the backlog would take 600 ms; ending takes one dispatch.
  EXPECT_LT(took, 300ms);
  EXPECT_FALSE(uiohook_stand_in::running());
}

INSTANTIATE_TEST_SUITE_P(StandInHook, HookEnds,
                         ::testing::Values(EndCase{"Stop", [] { ASSERT_EQ(hook_stop(), UIOHOOK_SUCCESS); }},
                                           EndCase{"EndByItself",
                                                   [] { ASSERT_TRUE(uiohook_stand_in::end_by_itself()); }}),
                         [](const auto &info) { return info.param.name; });

// ---- The main-queue hop ----------------------------------------------------


class StandInHookHop : public StandInHook {
 protected:
  void SetUp() override {
    StandInHook::SetUp();
    look_ups = 0;
    look_ups_off_main = 0;
    uiohook_stand_in::on_main_queue(look_up);
  }
  // The hook's thread is parked in the hop until the main thread serves it.
  static bool wait_for_hook_to_wait() {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    // Polls without serving the run loop: serving it here would let the look-up run and the hop
    // end, and the tests need it still pending.
    while (uiohook_stand_in::hop_counts().waiting == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        return false;
      }
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }
};

TEST_F(StandInHookHop, ATypedKeyWaitsUntilTheMainThreadServesItsRunLoop) {
  ASSERT_TRUE(on_main_thread());
  start();
  post_event(EVENT_KEY_TYPED, 5);
  post_event(EVENT_MOUSE_MOVED, 6);
  ASSERT_TRUE(wait_for_hook_to_wait());
  // Gives the hook time to dispatch too early. The main thread only sleeps, so the look-up cannot
  // run yet.
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(first_recorder.count(EVENT_KEY_TYPED), 0u) << "dispatched before its look-up";
  EXPECT_EQ(first_recorder.count(EVENT_MOUSE_MOVED), 0u) << "overtook the event ahead of it";
  EXPECT_EQ(look_ups, 0u);

  // Waiting serves the run loop, once the hop is pending.
  ASSERT_TRUE(first_recorder.wait_for(EVENT_MOUSE_MOVED));
  EXPECT_EQ(first_recorder.count(EVENT_KEY_TYPED), 1u);
  EXPECT_EQ(look_ups, 1u);
  EXPECT_EQ(look_ups_off_main, 0u) << "the look-up ran off the main thread";
  const auto hops = uiohook_stand_in::hop_counts();
  EXPECT_EQ(hops.requested, 1u);
  EXPECT_EQ(hops.served, 1u);
  EXPECT_EQ(hops.waiting, 0u);
}

// The configure step runs before the hook starts; hops says whether one event of this type must
// cause exactly one hop and look-up, or none.
struct KindCase {
  std::string name;
  event_type type;
  std::function<void()> configure;
  bool hops;
};
std::ostream &operator<<(std::ostream &out, const KindCase &c) { return out << c.name; }

class HopKinds : public StandInHookHop, public ::testing::WithParamInterface<KindCase> {};

TEST_P(HopKinds, OnlyTheConfiguredKindsHop) {
  const KindCase &c = GetParam();
  c.configure();
  start();
  post_event(c.type, 1);
  ASSERT_TRUE(first_recorder.wait_for(c.type));
  EXPECT_EQ(uiohook_stand_in::hop_counts().requested, c.hops ? 1u : 0u);
  EXPECT_EQ(look_ups, c.hops ? 1u : 0u);
  EXPECT_EQ(look_ups_off_main, 0u);
}

// Rows with an empty configure pin the defaults; the other two flip the switch each way, on for a
// release and off for a typed key.
INSTANTIATE_TEST_SUITE_P(
    StandInHook, HopKinds,
    ::testing::Values(
        KindCase{"TypedByDefault", EVENT_KEY_TYPED, [] {}, true},
        KindCase{"PressedNotByDefault", EVENT_KEY_PRESSED, [] {}, false},
        KindCase{"MouseNotByDefault", EVENT_MOUSE_CLICKED, [] {}, false},
        KindCase{"SystemKeyReleaseWhenSwitchedOn", EVENT_KEY_RELEASED,
                 [] { uiohook_stand_in::hop_to_main_queue_before(EVENT_KEY_RELEASED, true); }, true},
        KindCase{"TypedSwitchedOff", EVENT_KEY_TYPED,
                 [] { uiohook_stand_in::hop_to_main_queue_before(EVENT_KEY_TYPED, false); }, false}),
    [](const auto &info) { return info.param.name; });

// The library's notices come from its run loop's observers, which never hop,
// so nothing can need the main queue before the hook reports itself enabled.
TEST_F(StandInHookHop, TheNoticesNeverHopEvenWhenAsked) {
  uiohook_stand_in::hop_to_main_queue_before(EVENT_HOOK_ENABLED, true);
  uiohook_stand_in::hop_to_main_queue_before(EVENT_HOOK_DISABLED, true);
  start();
  EXPECT_EQ(uiohook_stand_in::hop_counts().requested, 0u) << "a hop before the enabled notice";
  EXPECT_EQ(hook_stop(), UIOHOOK_SUCCESS);
  // The join does not serve the main queue, so a hop before the disabled notice would leave both
  // threads waiting here.
  runner.join();
  EXPECT_EQ(first_recorder.count(EVENT_HOOK_DISABLED), 1u);
  EXPECT_EQ(uiohook_stand_in::hop_counts().requested, 0u) << "a hop before the disabled notice";
  EXPECT_EQ(look_ups, 0u);
}

TEST_F(StandInHookHop, AStopDuringAHopLetsThatEventFinishAndDropsTheRest) {
  start();
  post_event(EVENT_KEY_TYPED, 1);
  for (uint16_t i = 0; i < 3; ++i) {
    post_event(EVENT_MOUSE_MOVED, i);
  }
  ASSERT_TRUE(wait_for_hook_to_wait());
  // The library stops its run loop and returns; the look-up in flight still
  // needs the main queue before the loop can end.
  EXPECT_EQ(hook_stop(), UIOHOOK_SUCCESS);
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(finished) << "the hook ended without its look-up being served";

  // Serving must come before the join: the hook needs the main queue to end, and a main thread
  // blocked in join serves nothing.
  ASSERT_TRUE(serve_until_finished());
  runner.join();
  const auto received = first_recorder.received();
  ASSERT_EQ(received.size(), 3u);
  EXPECT_EQ(received[0].event.type, EVENT_HOOK_ENABLED);
  EXPECT_EQ(received[1].event.type, EVENT_KEY_TYPED);
  EXPECT_EQ(received[2].event.type, EVENT_HOOK_DISABLED);
  // Four events were posted: the typed key was already in its hop and is delivered, the three
  // moves behind it are dropped.
  EXPECT_EQ(uiohook_stand_in::dropped_events(), 3u);
  EXPECT_EQ(look_ups, 1u);
}

TEST_F(StandInHookHop, AHookRunOnTheMainThreadLooksUpInPlace) {
  ASSERT_TRUE(on_main_thread());
  std::thread helper([] {
    if (first_recorder.wait_for(EVENT_HOOK_ENABLED)) {
      post_event(EVENT_KEY_TYPED, 3);
      first_recorder.wait_for(EVENT_KEY_TYPED);
    }
    // Runs even when a wait timed out, because hook_run holds the main thread until something
    // stops it.
    hook_stop();
  });
  const int result = hook_run();
  helper.join();
  EXPECT_EQ(result, UIOHOOK_SUCCESS);
  EXPECT_EQ(first_recorder.count(EVENT_KEY_TYPED), 1u);
  EXPECT_EQ(look_ups, 1u);
  EXPECT_EQ(look_ups_off_main, 0u);
  EXPECT_EQ(uiohook_stand_in::hop_counts().requested, 0u) << "hopped from the main thread to itself";
}

}  // namespace
