#include <gtest/gtest.h>

#include <fcntl.h>

#include <csignal>
#include <cstdlib>

#include "helper_run.h"
#include "journal.h"
#include "machine_json.h"
#include "raw_child.h"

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

// The first process-list read fails: the error report runs at once.
std::string failingAtTheFirstScan() {
  using machine_json::fault;
  return machine_json::machine({{97, "com.google.Chrome"}},
                               machine_json::faults({fault("AudioObjectGetPropertyData", -50, "\"selector\":\"prs#\"")}));
}

// After the error line, main returns 1, but exit() may outlast the watchdog's
// second (here a test build's exit handler sleeps 3 s): the watchdog that ends
// it must not turn the failure into a success.
TEST(Watchdog, EndsWithStatusOneWhenExitOutlastsItsSecondAfterAnError) {
  HelperRun run(failingAtTheFirstScan());
  run.touchHeartbeat(3600);
  auto& child = run.start({run.heartbeat()}, HALVO_VOICE_MEDIA_SLOW_EXIT_PATH);
  ASSERT_TRUE(child.waitForErrorLine(blackbox::errorLinePrefix, Seconds(10))) << child.err();
  child.signal(SIGTERM);
  ASSERT_TRUE(child.waitForExit(Seconds(10)));
  EXPECT_EQ(child.exitStatus(), 1);
  EXPECT_EQ(child.errLines(), std::vector<std::string>{blackbox::errorLinePrefix + "-50"})
      << "the watchdog, not the end of exit(), ended the process";
}

// The watchdog chose status 0 (the heartbeat went stale while the main thread
// was held in Core Audio) and is a moment from its end (here a test build's
// _Exit takes 3 s) when the held call fails. The host must not read an error
// line beside a success: either the watchdog's 0 and no line, or the line and
// 1.
TEST(Watchdog, AnErrorAsTheWatchdogEndsTheProcessGetsALineOnlyWithStatusOne) {
  using machine_json::fault;
  HelperRun run(machine_json::machine(
      {{97, "com.google.Chrome"}},
      machine_json::faults(
          {fault("AudioObjectGetPropertyDataSize", -50, "\"selector\":\"prs#\",\"block_ms\":4000")})));
  run.touchHeartbeat();
  auto& child = run.start({run.heartbeat()}, HALVO_VOICE_MEDIA_LATE_WATCHDOG_PATH);
  ASSERT_TRUE(run.waitForJournal(@"fault")) << "the main thread is now held";
  // Stale within 1.5 s: the watchdog chooses its status by 2.75 s, the held
  // call fails at 4 s, within the 3 s the watchdog's end takes.
  run.heartbeatStalingSoon();
  ASSERT_TRUE(child.waitForExit(Seconds(15)));
  const std::vector<std::string> lines = child.errLines();
  if (lines.empty()) {
    EXPECT_EQ(child.exitStatus(), 0);
  } else {
    EXPECT_EQ(lines, std::vector<std::string>{blackbox::errorLinePrefix + "-50"});
    EXPECT_EQ(child.exitStatus(), 1) << "an error line beside a success";
  }
}

// A host slow to read standard error holds the error line in write(); the
// watchdog ends the process meanwhile. The error has been reported all the
// same: the status is 1, though the line never got out.
TEST(Watchdog, EndsWithStatusOneWhileTheErrorLineWaitsForAFullStandardError) {
  HelperRun run(failingAtTheFirstScan());
  run.touchHeartbeat(3600);
  setenv("HALVO_SIM_AUDIO_MACHINE", run.file("machine.json").c_str(), 1);
  setenv("HALVO_SIM_AUDIO_JOURNAL", run.journalPath().c_str(), 1);
  blackbox::FullPipe error;
  const int nothing = open("/dev/null", O_WRONLY | O_CLOEXEC);
  blackbox::RawChild child({HALVO_VOICE_MEDIA_PATH, run.heartbeat()}, nothing, error.write);
  close(nothing);
  error.closeWriteEnd();
  ASSERT_TRUE(child.started());
  ASSERT_TRUE(child.waitUntilBlockedWriting(STDERR_FILENO, Seconds(10))) << "the error line waits";
  ASSERT_EQ([halvo_test::journalEvents(halvo_test::readJournal(run.journalPath()), @"fault") count], 1u);
  kill(child.pid(), SIGTERM);
  ASSERT_TRUE(child.waitForExit(Seconds(10)));
  EXPECT_EQ(child.terminatingSignal(), 0);
  EXPECT_EQ(child.exitStatus(), 1);
  EXPECT_EQ(error.drainedBeyondFiller(), "") << "ended while the line still waited";
}

}  // namespace
