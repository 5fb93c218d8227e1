#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstdio>

#include "heard.h"
#include "helper_run.h"
#include "journal.h"
#include "journal_marks.h"
#include "machine_json.h"

namespace {

using blackbox::HelperRun;
using blackbox::Seconds;
using machine_json::Process;

using machine_json::chrome;
using machine_json::chromeAndMusic;
using machine_json::music;

struct Health {
  unsigned callbacks = 0;
  unsigned running = 0;
  double peak = -1;
  bool parsed = false;
};

Health parseHealth(const std::string& line) {
  Health health;
  char gain[16] = {};
  health.parsed = std::sscanf(line.c_str(), "[voice-media] browser-duck-callbacks=%u running=%u input-peak=%lf gain=%15s",
                              &health.callbacks, &health.running, &health.peak, gain) == 4 &&
                  std::string(gain) == "0.5";
  return health;
}

std::size_t lineIndex(const halvo_test::ChildProcess& child, const std::string& prefix, std::size_t nth = 0) {
  const auto lines = child.errLines();
  for (std::size_t index = 0; index < lines.size(); ++index)
    if (lines[index].rfind(prefix, 0) == 0 && nth-- == 0) return index;
  return lines.size();
}

enum class Ending { heartbeatRemoved, heartbeatStale, sigterm, sigint };

class DuckingEnds : public testing::TestWithParam<Ending> {};

TEST_P(DuckingEnds, TheBrowserIsHeardAtHalfWhileDuckedAndAtFullBeforeTheRestoredLine) {
  HelperRun run(machine_json::machine(chromeAndMusic));
  run.touchHeartbeat(3600);
  auto& child = run.startDucking();
  ASSERT_TRUE(child.waitForErrorLine(blackbox::startedLine, Seconds(5))) << child.err();
  ASSERT_TRUE(child.waitForErrorLine(blackbox::healthLinePrefix, Seconds(4))) << child.err();

  const std::size_t started = lineIndex(child, blackbox::startedLine);
  const std::size_t healthIndex = lineIndex(child, blackbox::healthLinePrefix);
  const double sinceStarted = child.errLineTimes().at(healthIndex) - child.errLineTimes().at(started);
  EXPECT_GT(sinceStarted, 0.8);
  EXPECT_LT(sinceStarted, 2.0);
  const Health health = parseHealth(child.errLines().at(healthIndex));
  ASSERT_TRUE(health.parsed) << child.errLines().at(healthIndex);
  EXPECT_GT(health.callbacks, 0u);
  EXPECT_EQ(health.running, 1u);
  EXPECT_NEAR(health.peak, 0.5, 1e-4);

  switch (GetParam()) {
    case Ending::heartbeatRemoved: ASSERT_EQ(unlink(run.heartbeat().c_str()), 0); break;
    case Ending::heartbeatStale: run.touchHeartbeat(-60); break;
    case Ending::sigterm: child.signal(SIGTERM); break;
    case Ending::sigint: child.signal(SIGINT); break;
  }
  ASSERT_TRUE(child.waitForExit(Seconds(3)));
  EXPECT_EQ(child.exitStatus(), 0);
  ASSERT_EQ(child.errLines().size(), 3u) << child.err();
  EXPECT_EQ(child.errLines().back(), blackbox::restoredLine);

  const auto heard = blackbox::heardOverTime(run.journalPath());
  const double startedAt = child.errLineMonotonic(started);
  const double restoredAt = child.errLineMonotonic(2);
  // Once IO runs, the browser is heard only through the tap, at half level.
  for (double level : blackbox::levelsBetween(heard, chrome, startedAt + 0.1, child.errLineMonotonic(healthIndex)))
    EXPECT_NEAR(level, 0.25, 0.01);
  for (double level : blackbox::levelsBetween(heard, music, startedAt, restoredAt)) EXPECT_NEAR(level, 0.6, 1e-6);
  const blackbox::Heard* restored = blackbox::firstRestoredSample(heard, {{chrome, 0.5}, {music, 0.6}}, startedAt);
  ASSERT_NE(restored, nullptr) << "the browser never played at full level again with nothing of ours alive";
  EXPECT_LT(restored->mono, restoredAt);
}

std::string endingName(const testing::TestParamInfo<Ending>& info) {
  static const char* const names[] = {"HeartbeatRemoved", "HeartbeatStale", "SIGTERM", "SIGINT"};
  return names[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Ducking, DuckingEnds,
                         testing::Values(Ending::heartbeatRemoved, Ending::heartbeatStale, Ending::sigterm,
                                         Ending::sigint),
                         endingName);

TEST(Ducking, NoBrowserPlayingPrintsNothingUntilTheEnd) {
  HelperRun run(machine_json::machine({{chrome, "com.google.Chrome", false}, {music, "com.apple.Music"}}));
  run.touchHeartbeat(3600);
  auto& child = run.startDucking();
  EXPECT_FALSE(child.waitForExit(Seconds(1.5)));
  EXPECT_EQ(child.err(), "");
  NSArray* journal = halvo_test::readJournal(run.journalPath());
  EXPECT_EQ([halvo_test::journalEvents(journal, @"create_tap") count], 0u);
  // Idle passes keep scanning, one a slice.
  const NSUInteger scans = [halvo_test::journalEvents(journal, @"call") count];
  EXPECT_GT(scans, 0u);
  child.signal(SIGTERM);
  ASSERT_TRUE(child.waitForExit(Seconds(3)));
  EXPECT_EQ(child.errLines(), std::vector<std::string>{blackbox::restoredLine});
}

// A change on the machine while one browser is ducked, and what must follow.
struct Change {
  const char* name;
  std::string after;  // the machine description once changed
  bool rebuilds;      // a new period with its own started and health lines
};

class DuckingRebuilds : public testing::TestWithParam<Change> {};

TEST_P(DuckingRebuilds, TearsDownAndBuildsAfreshOnTheChange) {
  HelperRun run(machine_json::machine(chromeAndMusic));
  run.touchHeartbeat(3600);
  auto& child = run.startDucking();
  ASSERT_TRUE(child.waitForErrorLine(blackbox::healthLinePrefix, Seconds(6))) << child.err();

  run.setMachine(GetParam().after);
  if (GetParam().rebuilds) {
    ASSERT_TRUE(child.waitForErrorLines(blackbox::startedLine, 2, Seconds(4))) << child.err();
    EXPECT_TRUE(child.waitForErrorLines(blackbox::healthLinePrefix, 2, Seconds(4))) << "a fresh health line";
  } else {
    EXPECT_FALSE(child.waitForExit(Seconds(1.5)));
  }
  child.signal(SIGTERM);
  ASSERT_TRUE(child.waitForExit(Seconds(3)));
  EXPECT_EQ(child.exitStatus(), 0);
  EXPECT_EQ(child.errLines().back(), blackbox::restoredLine);

  NSArray* journal = halvo_test::readJournal(run.journalPath());
  NSArray* aggregates = halvo_test::journalEvents(journal, @"create_aggregate");
  ASSERT_EQ([aggregates count], GetParam().rebuilds ? 2u : 1u);
  if (GetParam().rebuilds) {
    NSDictionary* first = [aggregates objectAtIndex:0];
    NSDictionary* second = [aggregates objectAtIndex:1];
    EXPECT_FALSE([[first objectForKey:@"uid"] isEqual:[second objectForKey:@"uid"]]) << "a new UID every build";
    EXPECT_TRUE([[first objectForKey:@"name"] isEqual:[second objectForKey:@"name"]]);
  }
  EXPECT_EQ([halvo_test::journalEvents(journal, @"destroy_aggregate") count], [aggregates count]);
  EXPECT_TRUE(blackbox::heardOverTime(run.journalPath()).back().nothingAlive());
}

// Each pass of a period reads the default output device once, after its
// slice; the health pass reads the aggregate's running state before that.
// So the fourth pass's health line follows exactly three earlier passes.
TEST(Ducking, TheHealthLineComesInTheFourthPassOfThePeriod) {
  HelperRun run(machine_json::machine(chromeAndMusic));
  run.touchHeartbeat(3600);
  auto& child = run.startDucking();
  ASSERT_TRUE(child.waitForErrorLine(blackbox::healthLinePrefix, Seconds(6))) << child.err();
  child.signal(SIGTERM);
  ASSERT_TRUE(child.waitForExit(Seconds(3)));
  const auto marks = blackbox::journalMarks(run.journalPath());
  EXPECT_EQ(blackbox::marksBetween(marks, "call:dOut", "start", "call:goin"), 3);
  EXPECT_EQ(blackbox::marksBetween(marks, "call:nsrt", "start", "call:goin"), 3);
  EXPECT_EQ(std::count(marks.begin(), marks.end(), "call:goin"), 1) << "once a period";
}

// The tap mutes the browsers only while the aggregate reads it: held before
// its start, the built Tap leaves Chrome at full level; running, at half.
TEST(Ducking, TheTapSilencesTheBrowsersOnlyWhileTheAggregateRuns) {
  using machine_json::fault;
  HelperRun run(machine_json::machine(
      chromeAndMusic, machine_json::faults({fault("AudioDeviceStart", 0, "\"block_ms\":600")})));
  run.touchHeartbeat(3600);
  auto& child = run.startDucking();
  ASSERT_TRUE(child.waitForErrorLine(blackbox::healthLinePrefix, Seconds(6))) << child.err();
  child.signal(SIGTERM);
  ASSERT_TRUE(child.waitForExit(Seconds(3)));

  NSArray* journal = halvo_test::readJournal(run.journalPath());
  NSArray* taps = halvo_test::journalEvents(journal, @"create_tap");
  NSArray* starts = halvo_test::journalEvents(journal, @"start");
  ASSERT_EQ([taps count], 1u);
  ASSERT_EQ([starts count], 1u);
  EXPECT_EQ([[[taps objectAtIndex:0] objectForKey:@"mute"] intValue], 2) << "CATapMutedWhenTapped";
  // Like the aggregate, the tap is the helper's alone: no other process sees it.
  EXPECT_TRUE([[[taps objectAtIndex:0] objectForKey:@"private"] boolValue]);
  const double tapMade = [[[taps objectAtIndex:0] objectForKey:@"mono"] doubleValue];
  const double ioBegan = [[[starts objectAtIndex:0] objectForKey:@"mono"] doubleValue];
  const auto heard = blackbox::heardOverTime(run.journalPath());
  const std::vector<double> beforeStart = blackbox::levelsBetween(heard, chrome, tapMade, ioBegan - 1e-6);
  EXPECT_GE(beforeStart.size(), 4u) << "heard every 100 ms while the start is held";
  for (double level : beforeStart) EXPECT_NEAR(level, 0.5, 1e-6) << "a tap not yet read mutes nobody";
  const std::vector<double> running =
      blackbox::levelsBetween(heard, chrome, ioBegan + 0.1, child.errLineMonotonic(1));
  EXPECT_FALSE(running.empty());
  for (double level : running) EXPECT_NEAR(level, 0.25, 0.01);
}

const Process safari{120, "com.apple.Safari", true, 0.3};
const machine_json::Device speakers44{41, "BuiltInSpeakerDevice", 44100};

INSTANTIATE_TEST_SUITE_P(
    Ducking, DuckingRebuilds,
    testing::Values(
        Change{"SecondBrowserStarts",
               machine_json::machine({chromeAndMusic[0], chromeAndMusic[1], safari}), true},
        // The same number of browsers, but another one: a new list all the same.
        Change{"OneBrowserReplacedByAnother",
               machine_json::machine({{chrome, "com.google.Chrome", false}, chromeAndMusic[1], safari}), true},
        Change{"AllBrowsersStop",
               machine_json::machine({{chrome, "com.google.Chrome", false}, chromeAndMusic[1]}), false},
        Change{"DefaultDeviceSwitches",
               machine_json::machine({machine_json::speakers, machine_json::headphones}, machine_json::headphones.id,
                                     chromeAndMusic),
               true},
        Change{"SampleRateChanges", machine_json::machine({speakers44}, speakers44.id, chromeAndMusic), true}),
    [](const testing::TestParamInfo<Change>& info) { return std::string(info.param.name); });

// A rate that reads as NaN never equals the period's rate, so the period ends;
// the rebuild then cannot match the aggregate's format to the tap's (NaN is
// equal to nothing) and the helper gives up, browsers restored first.
TEST(Ducking, ARateThatReadsAsNaNEndsThePeriodAndTheRebuildFails) {
  HelperRun run(machine_json::machine(chromeAndMusic));
  run.touchHeartbeat(3600);
  auto& child = run.startDucking();
  ASSERT_TRUE(child.waitForErrorLine(blackbox::healthLinePrefix, Seconds(6))) << child.err();
  std::string nanRate = machine_json::machine(chromeAndMusic);
  const std::string rate = "\"rate\":48000";
  nanRate.replace(nanRate.find(rate), rate.size(), "\"rate\":\"NaN\"");
  run.setMachine(nanRate);
  ASSERT_TRUE(child.waitForExit(Seconds(4)));
  EXPECT_EQ(child.exitStatus(), 1);
  EXPECT_EQ(child.errLines().back(), blackbox::errorLinePrefix + "unsupported-aggregate-format");
  NSArray* journal = halvo_test::readJournal(run.journalPath());
  EXPECT_EQ([halvo_test::journalEvents(journal, @"create_aggregate") count], 2u);
  EXPECT_EQ([halvo_test::journalEvents(journal, @"destroy_aggregate") count], 2u);
  const auto heard = blackbox::heardOverTime(run.journalPath());
  const blackbox::Heard* restored = blackbox::firstRestoredSample(
      heard, {{chrome, 0.5}, {music, 0.6}}, child.errLineMonotonic(lineIndex(child, blackbox::healthLinePrefix)));
  ASSERT_NE(restored, nullptr);
  EXPECT_LT(restored->mono, child.errLineMonotonic(child.errLines().size() - 1));
}

}  // namespace
