#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "helper_run.h"
#include "machine_json.h"

namespace {

using blackbox::HelperRun;
using blackbox::Seconds;

double wallSeconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Sets the heartbeat five whole seconds behind, so it turns stale at the next
// tick of the clock's second; returns that moment.
double heartbeatStalingSoon(HelperRun& run) {
  while (wallSeconds() - std::floor(wallSeconds()) > 0.5) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const double now = std::floor(wallSeconds());
  run.touchHeartbeat();
  halvo_test::setModificationTime(run.heartbeat(), static_cast<std::time_t>(now - 5), 0);
  return now + 1;
}

TEST(Watchdog, EndsTheProcessWhileTheMainThreadIsHeldInCoreAudio) {
  using machine_json::fault;
  // The first process-list read takes 6 s, far longer than the heartbeat lives.
  HelperRun run(machine_json::machine(
      {{97, "com.google.Chrome"}},
      machine_json::faults({fault("AudioObjectGetPropertyDataSize", 0, "\"selector\":\"prs#\",\"block_ms\":6000")})));
  const double staleAt = heartbeatStalingSoon(run);
  auto& child = run.startDucking();
  ASSERT_TRUE(child.waitForExit(Seconds(5)));
  const double endedAfterStale = wallSeconds() - staleAt;
  EXPECT_EQ(child.exitStatus(), 0);
  EXPECT_EQ(child.err(), "") << "neither the restored nor the error line";
  EXPECT_GE(endedAfterStale, 1.0);
  EXPECT_LT(endedAfterStale, 1.25 + 0.5);
}

}  // namespace
