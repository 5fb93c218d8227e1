/*
 * Gives the suites their common setup, input and checks. A test starts the worker, injects input
 * that ends with the marker key, stops through the fixture so that late events get marked, and
 * then judges a copy of the log.
 */
#include "worker_test_support.h"

#include <cstdlib>
#include <thread>

#include "input_injector.h"

namespace real_uiohook {
namespace {

bool is_marker(const uiohook_event &event, const event_type type) {
  return event.type == type && event.data.keyboard.keycode == VC_F12;
}

}  // namespace

void RealHookTest::SetUp() {
  const char *display = std::getenv("DISPLAY");
  ASSERT_TRUE(display != nullptr && *display != '\0')
      << "no X display: run this suite through scripts/test-real-uiohook.sh";
  clear_log();
}

// Also stops a worker left running by a test that ended at a failed assertion.
void RealHookTest::TearDown() { EXPECT_EQ(uiohook_worker_stop(), 0); }

bool RealHookTest::inject_and_wait(const std::vector<std::string> &input) {
  std::vector<std::string> arguments = input;
  arguments.insert(arguments.end(), {"key", marker_key});
  if (inject(arguments) != 0) {
    return false;
  }
  // The whole log is searched, so a marker release left from an earlier call would end the wait at
  // once; clear the log before injecting again.
  return wait_for([](const Deliveries &seen) {
    for (const Delivery &delivery : seen) {
      if (is_marker(delivery.event, EVENT_KEY_RELEASED)) {
        return true;
      }
    }
    return false;
  });
}

int RealHookTest::stop() {
  const int status = uiohook_worker_stop();
  note_stop_returned();
  return status;
}

std::vector<std::string> described_before_marker(const Deliveries &seen) {
  std::vector<std::string> lines;
  for (const Delivery &delivery : seen) {
    // Cuts at the press, since the marker's typed and released events follow it.
    if (is_marker(delivery.event, EVENT_KEY_PRESSED)) {
      break;
    }
    lines.push_back(describe(delivery.event));
  }
  return lines;
}

void expect_one_clean_run(const Deliveries &seen) {
  // An empty log has to end the check here, because front() and back() below need an element.
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(count_of(seen, EVENT_HOOK_ENABLED), 0u);
  EXPECT_EQ(count_of(seen, EVENT_HOOK_DISABLED), 1u);
  EXPECT_EQ(seen.back().event.type, EVENT_HOOK_DISABLED);
  const std::thread::id worker = seen.front().thread;
  EXPECT_NE(worker, std::this_thread::get_id());
  for (const Delivery &delivery : seen) {
    EXPECT_EQ(delivery.thread, worker) << describe(delivery.event);
    EXPECT_FALSE(delivery.after_stop) << describe(delivery.event);
  }
}

}  // namespace real_uiohook
