// A Bluetooth headset that switches to hands-free when a microphone opens:
// the default output drops from 48 kHz stereo to 24 kHz mono and its IO
// stalls across the change. The voice feature opens the microphone, so this
// happens while the helper ducks, or while it builds.
#include <gtest/gtest.h>

#include <csignal>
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

// Started, but the switch lands before the aggregate's first cycle: it never
// calls the render. The helper sees the rate change at its next pass and
// builds again, long before its callback deadline.
TEST(HeadsetSwitch, RightAfterTheStartTheRateChangeIsSeenAndTheHelperBuildsAgain) {
  // 16384 frames at 48 kHz: the first cycle is due 341 ms after the start.
  HelperRun run(headset::machine(headset::Format{48000, 2, 16384}));
  run.touchHeartbeat(3600);
  auto& child = run.startDucking();
  ASSERT_TRUE(run.waitForJournal(@"start"));
  run.setMachine(headset::machine(headset::Format{24000, 1, 256}, "keep_format", 30));

  ASSERT_TRUE(child.waitForErrorLines(blackbox::startedLine, 2, Seconds(4))) << child.err();
  ASSERT_TRUE(child.waitForErrorLine(blackbox::healthLinePrefix, Seconds(4))) << child.err();
  NSArray* journal = halvo_test::readJournal(run.journalPath());
  NSArray* changed = halvo_test::journalEvents(journal, @"format_changed");
  ASSERT_EQ([changed count], 1u);
  ASSERT_EQ([[[changed objectAtIndex:0] objectForKey:@"stranded"] count], 1u)
      << "the switch came before the first cycle";
  const std::string health = child.errLines().at(2);
  EXPECT_EQ(health.find("callbacks=0 "), std::string::npos) << health;

  child.signal(SIGTERM);
  ASSERT_TRUE(child.waitForExit(Seconds(3)));
  EXPECT_EQ(child.exitStatus(), 0) << child.err();
  EXPECT_EQ(child.errorLinesContaining("no-audio-callbacks"), 0u);
}

// The switch between the tap's creation and the aggregate's format read: the
// mono 24 kHz aggregate does not match the stereo 48 kHz format read from the
// tap before the switch, whether or not the tap follows the device since, and
// the build fails, as it must, with nothing left behind.
TEST(HeadsetSwitch, BetweenTheTapAndTheAggregateFormatReadTheBuildFails) {
  for (const char* taps : {"keep_format", "follow_device"}) {
    SCOPED_TRACE(taps);
    // The aggregate's creation is held, so the switch lands inside the window.
    HelperRun run(headset::machine(headset::stereo48k, "keep_format", 200,
                                   machine_json::faults({machine_json::fault(
                                       "AudioHardwareCreateAggregateDevice", 0, "\"block_ms\":600")})));
    run.touchHeartbeat(3600);
    auto& child = run.startDucking();
    ASSERT_TRUE(run.waitForJournal(@"create_tap"));
    run.setMachine(headset::machine(headset::handsFree24k, taps));
    ASSERT_TRUE(child.waitForExit(Seconds(5))) << child.err();
    EXPECT_EQ(child.exitStatus(), 1);
    EXPECT_EQ(child.errLines(), std::vector<std::string>{blackbox::errorLinePrefix + "unsupported-aggregate-format"});
    NSArray* journal = halvo_test::readJournal(run.journalPath());
    EXPECT_EQ([halvo_test::journalEvents(journal, @"destroy_aggregate") count],
              [halvo_test::journalEvents(journal, @"create_aggregate") count]);
    EXPECT_EQ([halvo_test::journalEvents(journal, @"destroy_tap") count],
              [halvo_test::journalEvents(journal, @"create_tap") count]);
    const auto heard = blackbox::heardOverTime(run.journalPath());
    ASSERT_FALSE(heard.empty());
    EXPECT_TRUE(heard.back().nothingAlive());
    EXPECT_NEAR(heard.back().levels.at(chrome), 0.5, 1e-6) << "the browser at its own level again";
    EXPECT_NEAR(heard.back().levels.at(music), 0.6, 1e-6);
  }
}

}  // namespace
