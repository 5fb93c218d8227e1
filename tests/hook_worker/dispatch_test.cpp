// What reaches the host's callback: every event but the enabled notice, the
// very record the hook dispatched, on the worker thread, in order, with no
// lock of the worker held.
#include "worker_fixture.h"

#include "uiohook_stand_in_controls.h"
#include "uiohook_worker.h"

#include <cstring>
#include <vector>

namespace {

struct TypeCase {
  event_type type;
  bool reaches_callback;
};

class EventTypes : public WorkerTest, public ::testing::WithParamInterface<TypeCase> {};

TEST_P(EventTypes, ReachTheCallbackUntouchedExceptTheEnabledNotice) {
  const TypeCase c = GetParam();
  ASSERT_EQ(uiohook_worker_start(first_callback), 0);
  const uiohook_event sent = make_event(c.type, 321);
  post(sent);
  // A marker behind it: once the marker is in, the event has been dealt with.
  post(make_event(EVENT_MOUSE_WHEEL, 9));
  ASSERT_TRUE(first_recorder.wait_for(EVENT_MOUSE_WHEEL, c.type == EVENT_MOUSE_WHEEL ? 2 : 1));

  const auto received = first_recorder.received();
  ASSERT_EQ(received.size(), c.reaches_callback ? 2u : 1u);
  if (c.reaches_callback) {
    const Received &got = received.front();
    EXPECT_EQ(got.event.type, sent.type);
    EXPECT_EQ(got.event.time, sent.time);
    EXPECT_EQ(got.event.mask, sent.mask);
    EXPECT_EQ(got.event.reserved, sent.reserved);
    EXPECT_EQ(std::memcmp(&got.event.data, &sent.data, sizeof sent.data), 0);
  }
  for (const Received &got : received) {
    EXPECT_TRUE(got.record_handed_on) << "the callback got a copy";
    EXPECT_TRUE(got.on_worker_thread);
    EXPECT_EQ(got.mutexes_held, 0) << "the callback ran with the worker's lock held";
  }
  EXPECT_EQ(uiohook_worker_stop(), 0);
  EXPECT_EQ(first_recorder.count(EVENT_HOOK_ENABLED), 0u);
}

INSTANTIATE_TEST_SUITE_P(Worker, EventTypes,
                         ::testing::Values(TypeCase{EVENT_HOOK_ENABLED, false}, TypeCase{EVENT_KEY_TYPED, true}, TypeCase{EVENT_KEY_PRESSED, true},
                                           TypeCase{EVENT_KEY_RELEASED, true}, TypeCase{EVENT_MOUSE_CLICKED, true},
                                           TypeCase{EVENT_MOUSE_PRESSED, true}, TypeCase{EVENT_MOUSE_RELEASED, true},
                                           TypeCase{EVENT_MOUSE_MOVED, true}, TypeCase{EVENT_MOUSE_DRAGGED, true},
                                           TypeCase{EVENT_MOUSE_WHEEL, true}),
                         [](const auto &info) { return "Type" + std::to_string(info.param.type); });

// The disabled notice comes only as the hook's last event, never among the
// input (the library does not even post one), so it is not a row above.
TEST_F(WorkerTest, TheDisabledNoticeReachesTheCallbackLikeAnyEvent) {
  ASSERT_EQ(uiohook_worker_start(first_callback), 0);
  ASSERT_EQ(uiohook_worker_stop(), 0);
  const auto received = first_recorder.received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received.front().event.type, EVENT_HOOK_DISABLED);
  EXPECT_TRUE(received.front().record_handed_on) << "the callback got a copy";
  EXPECT_TRUE(received.front().on_worker_thread);
  EXPECT_EQ(received.front().mutexes_held, 0) << "the callback ran with the worker's lock held";
}

TEST_F(WorkerTest, EventsArriveOnceEachInTheOrderTheHookDispatchedThem) {
  ASSERT_EQ(uiohook_worker_start(first_callback), 0);
  const event_type cycle[] = {EVENT_KEY_PRESSED, EVENT_KEY_TYPED, EVENT_KEY_RELEASED, EVENT_MOUSE_MOVED,
                              EVENT_MOUSE_PRESSED, EVENT_MOUSE_RELEASED, EVENT_MOUSE_CLICKED, EVENT_MOUSE_WHEEL};
  constexpr uint16_t count = 2000;
  for (uint16_t i = 0; i < count; ++i) {
    post(make_event(cycle[i % std::size(cycle)], i));
  }
  // A stop drops what the hook has not dispatched yet, so the last one must be in first.
  const event_type last = cycle[(count - 1) % std::size(cycle)];
  ASSERT_TRUE(first_recorder.wait_for(last, count / std::size(cycle)));
  ASSERT_EQ(uiohook_worker_stop(), 0);

  const auto received = first_recorder.received();
  ASSERT_EQ(received.size(), count + 1u);
  for (uint16_t i = 0; i < count; ++i) {
    ASSERT_EQ(received[i].event.type, cycle[i % std::size(cycle)]) << "at " << i;
    ASSERT_EQ(received[i].event.data.keyboard.keycode, i) << "at " << i;
  }
  EXPECT_EQ(received.back().event.type, EVENT_HOOK_DISABLED);
}

TEST_F(WorkerTest, EachStartHandsEventsToItsOwnCallback) {
  ASSERT_EQ(uiohook_worker_start(first_callback), 0);
  post(make_event(EVENT_KEY_PRESSED, 1));
  ASSERT_TRUE(first_recorder.wait_for(EVENT_KEY_PRESSED));
  ASSERT_EQ(uiohook_worker_stop(), 0);
  ASSERT_EQ(uiohook_worker_start(second_callback), 0);
  post(make_event(EVENT_KEY_PRESSED, 2));
  ASSERT_TRUE(second_recorder.wait_for(EVENT_KEY_PRESSED));
  ASSERT_EQ(uiohook_worker_stop(), 0);

  ASSERT_EQ(first_recorder.count(EVENT_KEY_PRESSED), 1u);
  ASSERT_EQ(second_recorder.count(EVENT_KEY_PRESSED), 1u);
  EXPECT_EQ(first_recorder.received().front().event.data.keyboard.keycode, 1);
  EXPECT_EQ(second_recorder.received().front().event.data.keyboard.keycode, 2);
}

}  // namespace
