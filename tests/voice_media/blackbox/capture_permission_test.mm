// A Mac that withholds audio capture answers every call with success while its
// taps deliver zeros and still mute the browsers. The helper must find out
// before it starts anything, and never leave the browsers silent.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <thread>

#include "heard.h"
#include "helper_run.h"
#include "journal.h"
#include "journal_marks.h"
#include "machine_json.h"

namespace {

using blackbox::HelperRun;
using blackbox::Seconds;
using machine_json::chrome;
using machine_json::chromeAndMusic;

const std::string notPermittedLine = blackbox::errorLinePrefix + "audio-capture-not-permitted";

std::string withPermission(const char* permission, const std::string& extra = "") {
  return machine_json::machine(chromeAndMusic, std::string("\"capture_permission\":\"") + permission + "\"" +
                                                   (extra.empty() ? "" : "," + extra));
}

NSUInteger eventCount(const HelperRun& run, NSString* event) {
  return [halvo_test::journalEvents(halvo_test::readJournal(run.journalPath()), event) count];
}

double firstEventMonotonic(const HelperRun& run, NSString* event) {
  NSArray* entries = halvo_test::journalEvents(halvo_test::readJournal(run.journalPath()), event);
  return [entries count] == 0 ? -1 : [[[entries objectAtIndex:0] objectForKey:@"mono"] doubleValue];
}

// Heard lines in which some process was muted, before `until` (monotonic).
size_t mutedLinesBefore(const std::vector<blackbox::Heard>& heard, double until) {
  return std::count_if(heard.begin(), heard.end(),
                       [until](const blackbox::Heard& line) { return line.mono < until && !line.muted.empty(); });
}

// The last heard line comes after the teardown: nothing of ours is left, and
// every string or description the machine handed out has been released.
void expectNothingLeft(const std::vector<blackbox::Heard>& heard) {
  ASSERT_FALSE(heard.empty());
  EXPECT_TRUE(heard.back().nothingAlive());
  EXPECT_EQ(heard.back().handedOutAlive, 0u);
}

TEST(CapturePermission, DeniedTheHelperRefusesAtOnceWithoutStartingOrMutingAnything) {
  HelperRun run(withPermission("denied"));
  run.touchHeartbeat(3600);
  auto& child = run.startDucking();
  // A slow start (sanitizers, a loaded machine) is not the helper's doing:
  // the two seconds count from its first Core Audio call.
  const bool ended = child.waitForExit(Seconds(10));
  EXPECT_TRUE(ended) << child.err();
  if (!ended) {
    // Still running: end it, then look at what the person heard meanwhile.
    child.signal(SIGTERM);
    ASSERT_TRUE(child.waitForExit(Seconds(3)));
  }
  EXPECT_EQ(child.exitStatus(), 1);
  EXPECT_EQ(child.errLines(), std::vector<std::string>{notPermittedLine});
  const double firstCall = firstEventMonotonic(run, @"call");
  EXPECT_GT(firstCall, 0);
  if (!child.errLines().empty()) {
    EXPECT_LT(child.errLineMonotonic(0) - firstCall, 2.0);
  }
  EXPECT_EQ(child.out(), "");
  EXPECT_EQ(eventCount(run, @"start"), 0u) << "nothing was started";
  EXPECT_EQ(eventCount(run, @"create_ioproc"), 1u) << "the refusal is found after the IOProc exists";
  const auto heard = blackbox::heardOverTime(run.journalPath());
  EXPECT_EQ(mutedLinesBefore(heard, 1e12), 0u);
  for (const blackbox::Heard& line : heard)
    EXPECT_EQ(line.levels.at(chrome), 0.5) << "the browser at its own level at " << line.mono;
  expectNothingLeft(heard);
}

TEST(CapturePermission, TheProbeReadsAndWritesTheTapsDescriptionBetweenIOProcAndStart) {
  HelperRun run(machine_json::machine(chromeAndMusic));
  run.touchHeartbeat(3600);
  auto& child = run.startDucking();
  ASSERT_TRUE(run.waitForJournal(@"start"));
  child.signal(SIGTERM);
  ASSERT_TRUE(child.waitForExit(Seconds(3)));
  EXPECT_EQ(child.exitStatus(), 0);

  std::vector<std::string> probe;
  NSArray* journal = halvo_test::readJournal(run.journalPath());
  bool between = false;
  for (NSUInteger index = 0; index < [journal count]; ++index) {
    NSDictionary* entry = [journal objectAtIndex:index];
    NSString* event = [entry objectForKey:@"event"];
    if ([event isEqualToString:@"create_ioproc"]) between = true;
    if ([event isEqualToString:@"start"]) break;
    if (between && [event isEqualToString:@"call"] && [[entry objectForKey:@"selector"] isEqual:@"tdsc"])
      probe.push_back(std::string([[entry objectForKey:@"fn"] UTF8String]) + " " +
                      [[[entry objectForKey:@"status"] description] UTF8String]);
  }
  EXPECT_EQ(probe, (std::vector<std::string>{"get 0", "set 0"}));
  // A whole ducking period and its teardown released all the machine handed out.
  expectNothingLeft(blackbox::heardOverTime(run.journalPath()));
}

struct ProbeFault {
  const char* name;
  const char* call;
  int status;
};

class FailingProbe : public testing::TestWithParam<ProbeFault> {};

TEST_P(FailingProbe, ReportsTheStatusInSignedDecimalAndMutesNothing) {
  HelperRun run(machine_json::machine(
      chromeAndMusic, machine_json::faults({machine_json::fault(GetParam().call, GetParam().status,
                                                                "\"selector\":\"tdsc\"")})));
  run.touchHeartbeat(3600);
  auto& child = run.startDucking();
  // Only a bound for slow starts and sanitizer exits: nothing here is timed.
  ASSERT_TRUE(child.waitForExit(Seconds(10))) << child.err();
  EXPECT_EQ(child.exitStatus(), 1);
  EXPECT_EQ(child.errLines(), std::vector<std::string>{blackbox::errorLinePrefix + std::to_string(GetParam().status)});
  EXPECT_EQ(eventCount(run, @"start"), 0u);
  EXPECT_EQ(eventCount(run, @"destroy_tap"), eventCount(run, @"create_tap"));
  const auto heard = blackbox::heardOverTime(run.journalPath());
  EXPECT_EQ(mutedLinesBefore(heard, 1e12), 0u);
  expectNothingLeft(heard);
}

INSTANTIATE_TEST_SUITE_P(CapturePermission, FailingProbe,
                         testing::Values(ProbeFault{"Read", "AudioObjectGetPropertyData", -10851},
                                         ProbeFault{"ReadOfAGoneTap", "AudioObjectGetPropertyData", 0x216F626A},
                                         ProbeFault{"Write", "AudioObjectSetPropertyData", -50},
                                         ProbeFault{"WriteOfAWrongSize", "AudioObjectSetPropertyData", 0x2173697A}),
                         [](const testing::TestParamInfo<ProbeFault>& info) { return std::string(info.param.name); });

TEST(CapturePermission, UndecidedTheHelperWaitsForTheAnswerMutingNothingThenDucks) {
  HelperRun run(withPermission("undecided"));
  run.touchHeartbeat(3600);
  auto& child = run.startDucking();
  ASSERT_TRUE(run.waitForJournal(@"permission_prompt", nil, Seconds(5)));
  EXPECT_FALSE(child.waitForExit(Seconds(0.4))) << "the prompt holds the helper, not ends it";
  EXPECT_TRUE(child.errLines().empty());
  run.setMachine(withPermission("granted"));
  ASSERT_TRUE(run.waitForJournal(@"start", nil, Seconds(5))) << child.err();
  ASSERT_TRUE(run.waitForJournal(@"heard"));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  child.signal(SIGTERM);
  ASSERT_TRUE(child.waitForExit(Seconds(3)));
  EXPECT_EQ(child.exitStatus(), 0);
  const auto lines = child.errLines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), blackbox::startedLine);

  const double answered = firstEventMonotonic(run, @"permission_answered");
  ASSERT_GT(answered, 0);
  const auto heard = blackbox::heardOverTime(run.journalPath());
  EXPECT_EQ(mutedLinesBefore(heard, answered), 0u) << "nothing muted while the prompt was up";
  const bool ducked = std::any_of(heard.begin(), heard.end(), [answered](const blackbox::Heard& line) {
    return line.mono > answered && line.muted == std::vector<unsigned>{chrome} && line.levels.at(chrome) > 0.2 &&
           line.levels.at(chrome) < 0.3;
  });
  EXPECT_TRUE(ducked) << "the browser heard at half level after the answer";
  expectNothingLeft(heard);
}

TEST(CapturePermission, UndecidedAStaleHeartbeatEndsTheHelperWithinTheWatchdogsBound) {
  HelperRun run(withPermission("undecided"));
  run.touchHeartbeat(3600);
  auto& child = run.startDucking();
  ASSERT_TRUE(run.waitForJournal(@"permission_prompt", nil, Seconds(5)));
  const double staleAt = run.heartbeatStalingSoon();
  ASSERT_TRUE(child.waitForExit(Seconds(4)));
  const double ended = blackbox::wallSeconds() - staleAt;
  EXPECT_EQ(child.terminatingSignal(), 0);
  EXPECT_EQ(child.exitStatus(), 0);
  EXPECT_EQ(child.err(), "") << "the watchdog ends it without a line";
  EXPECT_GE(ended, 1.0);
  EXPECT_LT(ended, 1.25 + 0.5);
  EXPECT_EQ(eventCount(run, @"start"), 0u);
  EXPECT_EQ(mutedLinesBefore(blackbox::heardOverTime(run.journalPath()), 1e12), 0u);
}

TEST(CapturePermission, UndecidedAndUnansweredTheHelperReportsTheFailedCallAndMutesNothing) {
  HelperRun run(withPermission("undecided", "\"prompt_timeout_ms\":300"));
  run.touchHeartbeat(3600);
  auto& child = run.startDucking();
  // Only a bound for slow starts and sanitizer exits: nothing here is timed.
  ASSERT_TRUE(child.waitForExit(Seconds(10))) << child.err();
  EXPECT_EQ(child.exitStatus(), 1);
  // 'what': the machine's stand-in for the unknown status of an unanswered prompt.
  EXPECT_EQ(child.errLines(), std::vector<std::string>{blackbox::errorLinePrefix + "2003329396"});
  EXPECT_EQ(eventCount(run, @"permission_unanswered"), 1u);
  EXPECT_EQ(eventCount(run, @"start"), 0u);
  EXPECT_EQ(mutedLinesBefore(blackbox::heardOverTime(run.journalPath()), 1e12), 0u);
}

}  // namespace
