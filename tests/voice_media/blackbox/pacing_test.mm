// How the helper paces itself, counted from the journal: the reads of the
// readiness wait, and the spacing of the supervisor's passes.
#include <gtest/gtest.h>

#include <csignal>

#include "helper_run.h"
#include "journal.h"
#include "journal_marks.h"
#include "machine_json.h"

namespace {

using blackbox::HelperRun;
using blackbox::Seconds;

// The monotonic times of the property reads ("get") of `selector`.
std::vector<double> readTimes(const std::string& journalPath, NSString* selector) {
  std::vector<double> times;
  NSArray* calls = halvo_test::journalEvents(halvo_test::readJournal(journalPath), @"call");
  for (NSUInteger index = 0; index < [calls count]; ++index) {
    NSDictionary* call = [calls objectAtIndex:index];
    if ([[call objectForKey:@"fn"] isEqual:@"get"] && [[call objectForKey:@"selector"] isEqual:selector])
      times.push_back([[call objectForKey:@"mono"] doubleValue]);
  }
  return times;
}

struct Readiness {
  const char* name;
  int aliveAfterPolls;  // 0: never
  bool starts;
};

class ReadinessWait : public testing::TestWithParam<Readiness> {};

// Thirty reads at most, whatever the outcome: a thirty-first would be one
// pause too many, and the time window of the wait alone does not show it.
TEST_P(ReadinessWait, ReadsTheAliveStateThirtyTimesAtMost) {
  HelperRun run(machine_json::machine(machine_json::chromeAndMusic,
                                      "\"aggregate\":{\"alive_after_polls\":" +
                                          std::to_string(GetParam().aliveAfterPolls) + "}"));
  run.touchHeartbeat(3600);
  auto& child = run.startDucking();
  if (GetParam().starts) {
    ASSERT_TRUE(child.waitForErrorLine(blackbox::startedLine, Seconds(8))) << child.err();
    child.signal(SIGTERM);
  }
  ASSERT_TRUE(child.waitForExit(Seconds(10))) << child.err();
  EXPECT_EQ(child.exitStatus(), GetParam().starts ? 0 : 1);
  if (!GetParam().starts) {
    EXPECT_EQ(child.errLines().back(), blackbox::errorLinePrefix + "aggregate-not-ready");
  }
  const auto marks = blackbox::journalMarks(run.journalPath());
  EXPECT_EQ(blackbox::marksBetween(marks, "call:livn", "create_aggregate", "destroy_aggregate"), 30);
}

INSTANTIATE_TEST_SUITE_P(Ducking, ReadinessWait,
                         testing::Values(Readiness{"NeverAlive", 0, false}, Readiness{"AliveAtTheLastRead", 30, true}),
                         [](const testing::TestParamInfo<Readiness>& info) { return std::string(info.param.name); });

struct Pacing {
  const char* name;
  bool browserPlays;
  NSString* selector;  // read once a pass
};

class SupervisorPacing : public testing::TestWithParam<Pacing> {};

// A slice is a quarter second at least, however soon the run loop returns, so
// passes are never closer than that (under load they may be further apart).
// A shorter slice, or one that does not wait at all, shows as closer reads.
TEST_P(SupervisorPacing, PassesAreAQuarterSecondApartAtLeast) {
  HelperRun run(machine_json::machine(
      {{machine_json::chrome, "com.google.Chrome", GetParam().browserPlays, 0.5}, machine_json::chromeAndMusic[1]}));
  run.touchHeartbeat(3600);
  auto& child = run.startDucking();
  ASSERT_TRUE(run.waitUntilScanning()) << child.err();
  EXPECT_FALSE(child.waitForExit(Seconds(2.2)));
  child.signal(SIGTERM);
  ASSERT_TRUE(child.waitForExit(Seconds(3)));
  EXPECT_EQ(child.exitStatus(), 0);

  const std::vector<double> times = readTimes(run.journalPath(), GetParam().selector);
  ASSERT_GE(times.size(), 4u) << "passes in two seconds";
  for (std::size_t index = 1; index < times.size(); ++index)
    EXPECT_GE(times[index] - times[index - 1], 0.245) << "passes " << index - 1 << " and " << index;
}

// Ducking passes read the default output device once each; Idle passes scan
// the process list once each.
INSTANTIATE_TEST_SUITE_P(Ducking, SupervisorPacing,
                         testing::Values(Pacing{"Ducking", true, @"dOut"}, Pacing{"Idle", false, @"prs#"}),
                         [](const testing::TestParamInfo<Pacing>& info) { return std::string(info.param.name); });

}  // namespace
