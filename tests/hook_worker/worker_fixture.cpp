#include "worker_fixture.h"

#include "clean_up_meeting.h"
#include "uiohook_stand_in_controls.h"
#include "uiohook_worker.h"
#include "uv_seam.h"

#include <chrono>
#include <thread>

using namespace std::chrono_literals;

const char *name_of(WorkerState state) {
  switch (state) {
    case WorkerState::idle: return "idle";
    case WorkerState::running: return "running";
    case WorkerState::ended: return "ended";
  }
  return "?";
}

// Gives the fields distinct values derived from code, so a mixed-up field shows. For code 30: time
// 1030, mask 90, rawcode 31, keychar 32; the casts wrap results above 65535.
uiohook_event make_event(event_type type, uint16_t code) {
  uiohook_event event{};
  event.type = type;
  event.time = 1000u + code;
  event.mask = static_cast<uint16_t>(code * 3u);
  event.reserved = 0;
  event.data.keyboard.keycode = code;
  event.data.keyboard.rawcode = static_cast<uint16_t>(code + 1u);
  event.data.keyboard.keychar = static_cast<uint16_t>(code + 2u);
  return event;
}

void post(uiohook_event event) { hook_post_event(&event); }

bool wait_for_worker_to_finish(unsigned signals_before) {
  const auto limit = std::chrono::steady_clock::now() + 10s;
  while (uv_seam::cond_signals() <= signals_before) {
    if (std::chrono::steady_clock::now() > limit) {
      return false;
    }
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

void end_hook_and_wait() {
  // Read before the hook is ended; read later, the worker's signal could already be included and
  // the wait would time out.
  const unsigned signals = uv_seam::cond_signals();
  ASSERT_TRUE(uiohook_stand_in::end_by_itself());
  ASSERT_TRUE(wait_for_worker_to_finish(signals));
}

void expect_state_and_reap(WorkerState state, Recorder &callback_recorder) {
  SCOPED_TRACE(name_of(state));
  const auto calls = uiohook_stand_in::calls();
  const unsigned joins = uv_seam::threads_joined();
  switch (state) {
    case WorkerState::idle:
      EXPECT_EQ(uiohook_worker_stop(), 0);
      EXPECT_EQ(uiohook_stand_in::calls().total(), calls.total()) << "an idle stop reached libuiohook";
      EXPECT_EQ(uv_seam::threads_joined(), joins);
      break;
    case WorkerState::running: {
      const std::size_t before = callback_recorder.count(EVENT_MOUSE_MOVED);
      post(make_event(EVENT_MOUSE_MOVED, 4242));
      EXPECT_TRUE(callback_recorder.wait_for(EVENT_MOUSE_MOVED, before + 1)) << "a running hook's event went missing";
      // Stopped once the callback has returned: a stop that meets a callback
      // makes one hook_stop more after it, on the hook's thread.
      EXPECT_TRUE(eventually([] { return uiohook_stand_in::dispatches_in_progress() == 0; }));
      EXPECT_EQ(uiohook_worker_stop(), 0);
      EXPECT_EQ(uiohook_stand_in::calls().stop, calls.stop + 1);
      EXPECT_EQ(uv_seam::threads_joined(), joins + 1);
      EXPECT_TRUE(uv_seam::last_created_was_joined());
      break;
    }
    case WorkerState::ended:
      EXPECT_EQ(uiohook_worker_start(second_callback), 1);
      EXPECT_EQ(uiohook_worker_stop(), 0);
      EXPECT_EQ(uiohook_stand_in::calls().stop, calls.stop) << "hook_stop called on a hook that had ended";
      EXPECT_EQ(uiohook_stand_in::calls().run, calls.run);
      EXPECT_EQ(uv_seam::threads_joined(), joins + 1);
      EXPECT_TRUE(uv_seam::last_created_was_joined());
      break;
  }
  EXPECT_FALSE(uiohook_stand_in::running());
}

void WorkerTest::SetUp() {
  uiohook_stand_in::reset();
  uv_seam::reset();
  first_recorder.clear();
  second_recorder.clear();
}

void WorkerTest::TearDown() {
  uiohook_stand_in::reset();
  // A non-zero stop means the worker is not idle yet, so the hook is ended directly and the stop
  // retried, up to 100 times about 1 ms apart.
  for (int attempt = 0; uiohook_worker_stop() != 0; ++attempt) {
    ASSERT_LT(attempt, 100) << "worker could not be brought back to idle";
    uiohook_stand_in::end_by_itself();
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_FALSE(uiohook_stand_in::running());
}
