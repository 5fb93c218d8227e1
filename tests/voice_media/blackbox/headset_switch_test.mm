// A Bluetooth headset that switches to hands-free when a microphone opens:
// the default output drops from 48 kHz stereo to 24 kHz mono and its IO
// stalls across the change. The voice feature opens the microphone, so this
// happens while the helper ducks, or while it builds.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <ctime>
#include <cstdio>
#include <string>

#include "heard.h"
#include "headset.h"
#include "helper_run.h"
#include "journal.h"
#include "machine_json.h"

namespace {

using blackbox::HelperRun;
using blackbox::Seconds;
using machine_json::chrome;
using machine_json::music;

struct TapRule {
  const char* taps;
};

class HeadsetSwitchWhileDucking : public testing::TestWithParam<TapRule> {};

// The rate change brings a layout change with it, on the same device: the
// helper builds again in the new format instead of giving up.
TEST_P(HeadsetSwitchWhileDucking, RebuildsAndDucksAgainInMonoAt24kHz) {
  HelperRun run(headset::machine(headset::stereo48k));
  run.touchHeartbeat(3600);
  auto& child = run.startDucking();
  ASSERT_TRUE(child.waitForErrorLine(blackbox::startedLine, Seconds(5))) << child.err();
  ASSERT_TRUE(run.waitForJournal(@"start"));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  run.setMachine(headset::machine(headset::handsFree24k, GetParam().taps));

  ASSERT_TRUE(child.waitForErrorLines(blackbox::startedLine, 2, Seconds(4))) << child.err();
  // The first period's health line may have come before the switch.
  const std::size_t healthBefore = child.errorLinesContaining(blackbox::healthLinePrefix);
  ASSERT_TRUE(child.waitForErrorLines(blackbox::healthLinePrefix, healthBefore + 1, Seconds(4))) << child.err();
  child.signal(SIGTERM);
  ASSERT_TRUE(child.waitForExit(Seconds(3)));
  EXPECT_EQ(child.exitStatus(), 0) << child.err();
  EXPECT_EQ(child.errorLinesContaining(blackbox::errorLinePrefix), 0u) << child.err();
  EXPECT_EQ(child.errLines().back(), blackbox::restoredLine);

  NSArray* journal = halvo_test::readJournal(run.journalPath());
  NSArray* taps = halvo_test::journalEvents(journal, @"create_tap");
  ASSERT_EQ([taps count], 2u);
  NSDictionary* rebuilt = [taps objectAtIndex:1];
  EXPECT_EQ([[rebuilt objectForKey:@"channels"] intValue], 1);
  EXPECT_EQ([[rebuilt objectForKey:@"rate"] doubleValue], 24000.0);
  EXPECT_EQ([halvo_test::journalEvents(journal, @"destroy_aggregate") count], 2u);

  const headset::Switch across = headset::acrossTheSwitch(run.journalPath(), chrome, 0.5);
  ASSERT_TRUE(across.found) << "a switch, then a rebuild";
  const auto heard = blackbox::heardOverTime(run.journalPath());
  // Up to the restored line's pass, which tears the rebuilt Tap down.
  const auto lines = child.errLines();
  const auto after = blackbox::levelsBetween(heard, chrome, across.rebuilt + 0.05, child.errLineMonotonic(lines.size() - 2));
  ASSERT_FALSE(after.empty());
  for (double level : after) EXPECT_NEAR(level, 0.25, 0.01) << "ducked again";
  // A figure, not a limit: how long the browser was heard at full level.
  std::printf("figure: taps %s: browser at full level %.0f ms and silent %.0f ms across the switch (switch to "
              "rebuild %.0f ms)\n",
              GetParam().taps, across.fullLevelSeconds * 1000, across.silentSeconds * 1000,
              (across.rebuilt - across.switched) * 1000);
}

INSTANTIATE_TEST_SUITE_P(Headset, HeadsetSwitchWhileDucking,
                         testing::Values(TapRule{"keep_format"}, TapRule{"follow_device"}),
                         [](const testing::TestParamInfo<TapRule>& info) { return std::string(info.param.taps); });

// How many `event` lines the journal holds (with that selector, if given).
NSUInteger journalCount(const std::string& path, NSString* event, NSString* selector = nil) {
  NSArray* entries = halvo_test::journalEvents(halvo_test::readJournal(path), event);
  if (selector == nil) return [entries count];
  NSUInteger count = 0;
  for (NSUInteger index = 0; index < [entries count]; ++index)
    if ([[[entries objectAtIndex:index] objectForKey:@"selector"] isEqual:selector]) ++count;
  return count;
}

bool waitForJournalCount(HelperRun& run, NSString* event, NSString* selector, NSUInteger count) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    if (journalCount(run.journalPath(), event, selector) >= count) return true;
    if (run.child().waitForExit(Seconds(0.01))) return false;
  }
  return false;
}

// A health line after the last started line: the last period ducks.
bool lastPeriodHealthy(halvo_test::ChildProcess& child) {
  const auto lines = child.errLines();
  bool healthy = false;
  for (const std::string& line : lines) {
    if (line == blackbox::startedLine) healthy = false;
    if (line.rfind(blackbox::healthLinePrefix, 0) == 0) healthy = true;
  }
  return healthy;
}

// Where in the helper's build the switch lands: the machine the helper
// starts on holds the build at that step, and the switch is written once the
// journal shows the step reached.
struct BuildStep {
  const char* name;
  unsigned bufferFrames;    // of the headset before the switch
  std::string held;         // further members of the first description
  NSString* reachedEvent;   // the journal line that says the step is reached
  NSString* reachedSelector;
  NSUInteger reachedCount;
  unsigned stallMs;
  std::size_t startedLines;  // one: the build failed and was made again; two: a period, then a rebuild
  bool stranded;             // the started aggregate never runs a cycle
};

std::string blockOnce(const std::string& call, const std::string& fields = "") {
  return machine_json::faults({machine_json::fault(call, 0, (fields.empty() ? "" : fields + ",") + "\"block_ms\":900")});
}

const BuildStep buildSteps[] = {
    {"AfterTheTap", 256, blockOnce("AudioHardwareCreateAggregateDevice"), @"create_tap", nil, 1, 200, 1, false},
    {"AfterTheAggregate", 256, blockOnce("AudioObjectGetPropertyData", "\"selector\":\"livn\""), @"create_aggregate",
     nil, 1, 200, 1, false},
    // Alive at the 12th read: the switch lands after the second, 0.9 s before
    // the format read, and its 120 ms stall is over long before.
    {"DuringTheReadinessReads", 256, "\"aggregate\":{\"alive_after_polls\":12}", @"call", @"livn", 2, 120, 1, false},
    {"AfterTheFormatRead", 256, blockOnce("AudioDeviceCreateIOProcID"), @"fault", nil, 1, 200, 2, false},
    // 16384 frames at 48 kHz: the first cycle is due 341 ms after the start.
    {"RightAfterTheStart", 16384, "", @"start", nil, 1, 30, 2, true},
};

struct SwitchDuringBuild {
  BuildStep step;
  const char* taps;
};

class HeadsetSwitchDuringTheBuild : public testing::TestWithParam<SwitchDuringBuild> {};

// The voice feature opens the microphone as the host starts the helper, so
// the switch tends to land in the first build. Wherever it lands, the helper
// ends up ducking at 24 kHz mono: a build the switch undid is made again for
// the new format, a finished one is rebuilt at the next pass.
TEST_P(HeadsetSwitchDuringTheBuild, EndsDuckedAgainAtTheNewRate) {
  const BuildStep& step = GetParam().step;
  HelperRun run(headset::machine(headset::Format{48000, 2, step.bufferFrames}, "keep_format", step.stallMs, step.held));
  run.touchHeartbeat(3600);
  auto& child = run.startDucking();
  ASSERT_TRUE(waitForJournalCount(run, step.reachedEvent, step.reachedSelector, step.reachedCount)) << child.err();
  run.setMachine(headset::machine(headset::handsFree24k, GetParam().taps, step.stallMs));

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(8);
  while (!lastPeriodHealthy(child) && std::chrono::steady_clock::now() < deadline && !child.waitForExit(Seconds(0.05))) {
  }
  ASSERT_TRUE(lastPeriodHealthy(child)) << child.err();
  const auto lines = child.errLines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), blackbox::startedLine), static_cast<long>(step.startedLines))
      << child.err();
  EXPECT_EQ(child.errorLinesContaining(blackbox::errorLinePrefix), 0u) << child.err();

  NSArray* journal = halvo_test::readJournal(run.journalPath());
  NSArray* taps = halvo_test::journalEvents(journal, @"create_tap");
  ASSERT_GE([taps count], 2u);
  NSDictionary* last = [taps lastObject];
  EXPECT_EQ([[last objectForKey:@"rate"] doubleValue], 24000.0);
  EXPECT_EQ([[last objectForKey:@"channels"] intValue], 1);
  NSArray* changed = halvo_test::journalEvents(journal, @"format_changed");
  ASSERT_EQ([changed count], 1u);
  EXPECT_EQ([[[changed objectAtIndex:0] objectForKey:@"stranded"] count], step.stranded ? 1u : 0u);
  NSArray* starts = halvo_test::journalEvents(journal, @"start");
  ASSERT_GT([starts count], 0u);
  const double rebuilt = [[[starts lastObject] objectForKey:@"mono"] doubleValue];
  const auto after = blackbox::levelsHeardSince(run.journalPath(), chrome, rebuilt);
  ASSERT_FALSE(after.empty());
  for (double level : after) EXPECT_NEAR(level, 0.25, 0.01) << "ducked again";

  child.signal(SIGTERM);
  ASSERT_TRUE(child.waitForExit(Seconds(3)));
  EXPECT_EQ(child.exitStatus(), 0) << child.err();
  EXPECT_EQ(child.errLines().back(), blackbox::restoredLine);
  journal = halvo_test::readJournal(run.journalPath());
  EXPECT_EQ([halvo_test::journalEvents(journal, @"destroy_aggregate") count],
            [halvo_test::journalEvents(journal, @"create_aggregate") count]);
  EXPECT_EQ([halvo_test::journalEvents(journal, @"destroy_tap") count],
            [halvo_test::journalEvents(journal, @"create_tap") count]);
}

std::vector<SwitchDuringBuild> switchesDuringBuild() {
  std::vector<SwitchDuringBuild> all;
  for (const BuildStep& step : buildSteps)
    for (const char* taps : {"keep_format", "follow_device"}) all.push_back(SwitchDuringBuild{step, taps});
  return all;
}

INSTANTIATE_TEST_SUITE_P(Headset, HeadsetSwitchDuringTheBuild, testing::ValuesIn(switchesDuringBuild()),
                         [](const testing::TestParamInfo<SwitchDuringBuild>& info) {
                           return std::string(info.param.step.name) + "_" + info.param.taps;
                         });

// A refused capture permission is the person's answer, which no switch of the
// output explains: the build it ends is not made again for the new format,
// even when the switch lands in that build, before the check.
TEST(HeadsetSwitchDuringTheBuild, ARefusedCapturePermissionEndsTheHelperWithoutARetry) {
  const std::string denied = "\"capture_permission\":\"denied\"";
  HelperRun run(headset::machine(headset::stereo48k, "keep_format", 200,
                                 denied + "," + blockOnce("AudioDeviceCreateIOProcID")));
  run.touchHeartbeat(3600);
  auto& child = run.startDucking();
  ASSERT_TRUE(waitForJournalCount(run, @"fault", nil, 1)) << child.err();
  run.setMachine(headset::machine(headset::handsFree24k, "keep_format", 200, denied));

  ASSERT_TRUE(child.waitForExit(Seconds(8))) << child.err();
  EXPECT_EQ(child.exitStatus(), 1);
  EXPECT_EQ(child.errLines(),
            std::vector<std::string>{blackbox::errorLinePrefix + "audio-capture-not-permitted"});
  NSArray* journal = halvo_test::readJournal(run.journalPath());
  EXPECT_EQ([halvo_test::journalEvents(journal, @"format_changed") count], 1u) << "the switch landed in the build";
  EXPECT_EQ([halvo_test::journalEvents(journal, @"create_tap") count], 1u) << "one build, not made again";
  EXPECT_EQ([halvo_test::journalEvents(journal, @"start") count], 0u);
  EXPECT_EQ([halvo_test::journalEvents(journal, @"destroy_aggregate") count],
            [halvo_test::journalEvents(journal, @"create_aggregate") count]);
  EXPECT_EQ([halvo_test::journalEvents(journal, @"destroy_tap") count], 1u);
}

}  // namespace
