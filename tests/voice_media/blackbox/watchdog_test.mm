#include <gtest/gtest.h>

#include "helper_run.h"
#include "machine_json.h"

namespace {

using blackbox::HelperRun;
using blackbox::Seconds;

TEST(Watchdog, EndsTheProcessWhileTheMainThreadIsHeldInCoreAudio) {
  using machine_json::fault;
  // The first process-list read takes 6 s, far longer than the heartbeat lives.
  HelperRun run(machine_json::machine(
      {{97, "com.google.Chrome"}},
      machine_json::faults({fault("AudioObjectGetPropertyDataSize", 0, "\"selector\":\"prs#\",\"block_ms\":6000")})));
  run.touchHeartbeat();
  auto& child = run.startDucking();
  ASSERT_TRUE(run.waitForJournal(@"fault")) << "the main thread is now held";
  const double staleAt = run.heartbeatStalingSoon();
  ASSERT_TRUE(child.waitForExit(Seconds(5)));
  const double endedAfterStale = blackbox::wallSeconds() - staleAt;
  EXPECT_EQ(child.exitStatus(), 0);
  EXPECT_EQ(child.err(), "") << "neither the restored nor the error line";
  EXPECT_GE(endedAfterStale, 1.0);
  EXPECT_LT(endedAfterStale, 1.25 + 0.5);
}

}  // namespace
