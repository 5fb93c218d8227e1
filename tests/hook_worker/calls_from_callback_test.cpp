// The host's callback runs on the hook's own thread. A start or stop made from
// there (in answer to an input event, or to the hook's disabled notice) must
// be refused at once with everything left as it was: a stop there would join
// the thread it runs on and tear down the lock the notice still needs.
#include "worker_fixture.h"

#include "uiohook_stand_in_controls.h"
#include "uiohook_worker.h"
#include "uv_seam.h"

#include <atomic>
#include <chrono>
#include <ostream>
#include <string>
#include <thread>

namespace {

enum class Call { start, stop };
// When the callback makes its call, and how the test brings that about.
enum class Moment {
  input_event,
  notice_of_a_hook_ending_by_itself,
  notice_of_a_stop,             // made on the main thread, which serves its run loop while it waits
  notice_of_a_stop_elsewhere,   // made on another thread, which only waits
};

struct CallCase {
  std::string name;
  Moment moment;
  Call call;
};

std::ostream &operator<<(std::ostream &out, const CallCase &c) { return out << c.name; }

std::atomic<event_type> trigger{EVENT_KEY_PRESSED};
std::atomic<Call> call_to_make{Call::stop};
std::atomic<bool> armed{false};
std::atomic<bool> called{false};
std::atomic<int> status_in_callback{-100};
std::atomic<unsigned> libuiohook_calls_made{0};
std::atomic<unsigned> threads_created{0};
std::atomic<unsigned> threads_joined{0};

void calling_callback(uiohook_event *const event) {
  first_recorder.record(event);
  if (event->type != trigger.load() || !armed.exchange(false)) {
    return;
  }
  const unsigned calls = uiohook_stand_in::calls().total();
  const unsigned created = uv_seam::threads_created();
  const unsigned joined = uv_seam::threads_joined();
  status_in_callback = call_to_make == Call::start ? uiohook_worker_start(second_callback) : uiohook_worker_stop();
  libuiohook_calls_made = uiohook_stand_in::calls().total() - calls;
  threads_created = uv_seam::threads_created() - created;
  threads_joined = uv_seam::threads_joined() - joined;
  called = true;
}

bool wait_until_called() {
  for (int waited = 0; !called; ++waited) {
    if (waited == 10000) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

class CallsFromTheCallback : public WorkerTest, public ::testing::WithParamInterface<CallCase> {
 protected:
  void SetUp() override {
    WorkerTest::SetUp();
    armed = false;
    called = false;
    status_in_callback = -100;
  }
};

TEST_P(CallsFromTheCallback, AreRefusedAndChangeNothing) {
  const CallCase &c = GetParam();
  call_to_make = c.call;
  trigger = c.moment == Moment::input_event ? EVENT_KEY_PRESSED : EVENT_HOOK_DISABLED;
  ASSERT_EQ(uiohook_worker_start(calling_callback), 0);
  armed = true;

  WorkerState left_in = WorkerState::running;
  switch (c.moment) {
    case Moment::input_event:
      post(make_event(EVENT_KEY_PRESSED, 5));
      ASSERT_TRUE(wait_until_called());
      break;
    case Moment::notice_of_a_hook_ending_by_itself:
      end_hook_and_wait();
      ASSERT_TRUE(called);
      left_in = WorkerState::ended;
      break;
    case Moment::notice_of_a_stop:
    case Moment::notice_of_a_stop_elsewhere: {
      const unsigned joined = uv_seam::threads_joined();
      int stopped = -1;
      if (c.moment == Moment::notice_of_a_stop) {
        stopped = uiohook_worker_stop();
      } else {
        std::thread([&stopped] { stopped = uiohook_worker_stop(); }).join();
      }
      EXPECT_EQ(stopped, 0);
      ASSERT_TRUE(called);
      EXPECT_EQ(uiohook_stand_in::calls().stop, 1u) << "the refused stop reached libuiohook";
      EXPECT_EQ(uv_seam::threads_joined() - joined, 1u);
      EXPECT_TRUE(uv_seam::last_created_was_joined());
      left_in = WorkerState::idle;
      break;
    }
  }

  EXPECT_EQ(status_in_callback, 1);
  EXPECT_EQ(libuiohook_calls_made, 0u);
  EXPECT_EQ(threads_created, 0u);
  // A stop elsewhere may begin its join of the hook's thread while the notice
  // is still in the callback; its single join is counted above instead.
  if (c.moment != Moment::notice_of_a_stop_elsewhere) {
    EXPECT_EQ(threads_joined, 0u);
  }
  EXPECT_TRUE(second_recorder.received().empty());
  expect_state_and_reap(left_in, first_recorder);
  EXPECT_EQ(first_recorder.count(EVENT_HOOK_DISABLED), 1u);

  // The worker is whole: the next start and stop work as ever.
  first_recorder.clear();
  ASSERT_EQ(uiohook_worker_start(first_callback), 0);
  expect_state_and_reap(WorkerState::running, first_recorder);
}

INSTANTIATE_TEST_SUITE_P(
    Worker, CallsFromTheCallback,
    ::testing::Values(CallCase{"StopFromAnEvent", Moment::input_event, Call::stop},
                      CallCase{"StartFromAnEvent", Moment::input_event, Call::start},
                      CallCase{"StopFromTheNoticeOfAnEnd", Moment::notice_of_a_hook_ending_by_itself, Call::stop},
                      CallCase{"StartFromTheNoticeOfAnEnd", Moment::notice_of_a_hook_ending_by_itself, Call::start},
                      CallCase{"StopFromTheNoticeOfAStop", Moment::notice_of_a_stop, Call::stop},
                      CallCase{"StartFromTheNoticeOfAStop", Moment::notice_of_a_stop, Call::start},
                      CallCase{"StopFromTheNoticeOfAStopElsewhere", Moment::notice_of_a_stop_elsewhere, Call::stop},
                      CallCase{"StartFromTheNoticeOfAStopElsewhere", Moment::notice_of_a_stop_elsewhere, Call::start}),
    [](const auto &info) { return info.param.name; });

}  // namespace
