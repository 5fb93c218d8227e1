// Start and stop called from the callback, on the hook's own thread, with the
// real library: refused with status 1, and the worker goes on as before.
#include <atomic>
#include <thread>

#include "worker_test_support.h"

namespace real_uiohook {
namespace {

std::atomic<event_type> trigger{EVENT_KEY_PRESSED};
std::atomic<bool> armed{false};
std::atomic<int> stop_status{-100};
std::atomic<int> start_status{-100};

void calling(uiohook_event *event) {
  record(event);
  if (event->type == trigger.load() && armed.exchange(false)) {
    stop_status = uiohook_worker_stop();
    start_status = uiohook_worker_start(record_elsewhere);
  }
}

class CallsFromTheCallback : public RealHookTest {
 protected:
  void SetUp() override {
    RealHookTest::SetUp();
    stop_status = -100;
    start_status = -100;
  }
  void TearDown() override {
    armed = false;
    RealHookTest::TearDown();
  }
};

TEST_F(CallsFromTheCallback, FromAnInputEventAreRefusedAndTheHookGoesOn) {
  trigger = EVENT_KEY_PRESSED;
  armed = true;
  ASSERT_EQ(uiohook_worker_start(calling), 0);
  ASSERT_TRUE(inject_and_wait({"key", "a"}));
  EXPECT_EQ(stop_status, 1);
  EXPECT_EQ(start_status, 1);
  // Still running, with its first callback.
  ASSERT_TRUE(inject_and_wait({"key", "b"}));
  EXPECT_EQ(stop(), 0);
  EXPECT_EQ(elsewhere_count(), 0u);
  expect_one_clean_run(deliveries());
}

TEST_F(CallsFromTheCallback, FromTheDisabledNoticeAreRefusedAndTheStopCompletes) {
  trigger = EVENT_HOOK_DISABLED;
  armed = true;
  ASSERT_EQ(uiohook_worker_start(calling), 0);
  ASSERT_TRUE(inject_and_wait({"key", "a"}));
  // From a thread that only waits: a stop on the main thread serves its run
  // loop and would refuse the nested calls for that reason alone.
  int stopped = -1;
  std::thread([&stopped] { stopped = stop(); }).join();
  EXPECT_EQ(stopped, 0);
  EXPECT_EQ(stop_status, 1);
  EXPECT_EQ(start_status, 1);
  EXPECT_EQ(elsewhere_count(), 0u);
  expect_one_clean_run(deliveries());

  // The worker is whole: the next start and stop work as ever.
  clear_log();
  ASSERT_EQ(uiohook_worker_start(record), 0);
  EXPECT_EQ(stop(), 0);
  expect_one_clean_run(deliveries());
}

}  // namespace
}  // namespace real_uiohook
