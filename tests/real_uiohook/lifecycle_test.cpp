// The worker's statuses and its callback contract around start and stop, with
// the real library and real input.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "input_injector.h"
#include "worker_test_support.h"

namespace real_uiohook {
namespace {

using Lifecycle = RealHookTest;

TEST_F(Lifecycle, StopWithoutAWorkerReturnsZeroTwice) {
  EXPECT_EQ(uiohook_worker_stop(), 0);
  EXPECT_EQ(uiohook_worker_stop(), 0);
  EXPECT_TRUE(deliveries().empty());
}

TEST_F(Lifecycle, SecondStartReturnsOneAndTheFirstCallbackKeepsTheEvents) {
  ASSERT_EQ(uiohook_worker_start(record), 0);
  EXPECT_EQ(uiohook_worker_start(record_elsewhere), 1);
  ASSERT_TRUE(inject_and_wait({"key", "a"}));
  EXPECT_EQ(described_before_marker(deliveries()).size(), 3u);
  EXPECT_EQ(stop(), 0);
  EXPECT_EQ(uiohook_worker_stop(), 0);
  EXPECT_EQ(elsewhere_count(), 0u);
  expect_one_clean_run(deliveries());
}

// Input keeps coming while stop runs: the disabled notice still arrives once,
// last, before stop returns, and nothing arrives once it has returned.
TEST_F(Lifecycle, StopEndsDeliveryWithOneDisabledNoticeWhileInputFlows) {
  std::vector<std::string> stream;
  for (int step = 0; step < 150; ++step) {
    stream.insert(stream.end(), {"mousemove", std::to_string(400 + step % 50), std::to_string(300 + step % 7),
                                 "sleep", "0.005"});
  }
  ASSERT_EQ(uiohook_worker_start(record), 0);
  Injection flowing(stream);
  ASSERT_TRUE(wait_for([](const Deliveries &seen) { return count_of(seen, EVENT_MOUSE_MOVED) >= 5; }))
      << "the injected movements never arrived";
  ASSERT_EQ(stop(), 0);
  const Deliveries at_stop = deliveries();
  expect_one_clean_run(at_stop);

  EXPECT_EQ(flowing.wait(), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(deliveries().size(), at_stop.size());
}

TEST_F(Lifecycle, HundredStartStopCyclesEachReturnZeroAndEndCleanly) {
  for (int cycle = 0; cycle < 100; ++cycle) {
    clear_log();
    ASSERT_EQ(uiohook_worker_start(record), 0) << "cycle " << cycle;
    ASSERT_EQ(stop(), 0) << "cycle " << cycle;
    const Deliveries seen = deliveries();
    ASSERT_EQ(seen.size(), 1u) << "cycle " << cycle;
    ASSERT_EQ(seen.front().event.type, EVENT_HOOK_DISABLED) << "cycle " << cycle;
    ASSERT_NE(seen.front().thread, std::this_thread::get_id());
  }
  // And the hook still hears input after them.
  clear_log();
  ASSERT_EQ(uiohook_worker_start(record), 0);
  ASSERT_TRUE(inject_and_wait({"key", "a"}));
  EXPECT_EQ(stop(), 0);
}

}  // namespace
}  // namespace real_uiohook
