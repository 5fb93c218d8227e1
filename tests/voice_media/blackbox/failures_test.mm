#include <gtest/gtest.h>

#include "heard.h"
#include "helper_run.h"
#include "journal.h"
#include "journal_marks.h"
#include "machine_json.h"

namespace {

using blackbox::HelperRun;
using blackbox::Seconds;
using machine_json::fault;
using machine_json::faults;
using machine_json::Process;

using machine_json::chrome;
using machine_json::chromeAndMusic;
using machine_json::music;

std::string withExtra(const std::string& extra) { return machine_json::machine(chromeAndMusic, extra); }
std::string failing(const char* call, int status, const std::string& fields) {
  return withExtra(faults({fault(call, status, fields)}));
}
std::string failingRead(const char* selector, int status = -50) {
  return failing("AudioObjectGetPropertyData", status, std::string("\"selector\":\"") + selector + "\"");
}
std::string failingAggregateRead(const char* selector, const char* function = "AudioObjectGetPropertyData") {
  return failing(function, 0x216F626A, std::string("\"object\":\"aggregate\",\"selector\":\"") + selector + "\"");
}

const machine_json::Device twoInputSpeakers{41, "BuiltInSpeakerDevice", 48000, 2};

struct Failure {
  const char* name;
  std::string machine;
  std::string text;      // of the error line
  bool created;          // whether anything was made before the failure
  double within = 6.0;   // seconds the run may take
};

class DuckingFails : public testing::TestWithParam<Failure> {};

TEST_P(DuckingFails, TearsDownThenReportsTheReasonWithStatusOne) {
  HelperRun run(GetParam().machine);
  run.touchHeartbeat(3600);
  auto& child = run.startDucking();
  ASSERT_TRUE(child.waitForExit(Seconds(GetParam().within))) << child.err();
  EXPECT_EQ(child.exitStatus(), 1);
  const auto lines = child.errLines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), blackbox::errorLinePrefix + GetParam().text);
  EXPECT_EQ(child.errorLinesContaining(blackbox::restoredLine), 0u);

  NSArray* journal = halvo_test::readJournal(run.journalPath());
  const NSUInteger taps = [halvo_test::journalEvents(journal, @"create_tap") count];
  if (!GetParam().created) {
    EXPECT_EQ(taps, 0u);
    EXPECT_EQ([halvo_test::journalEvents(journal, @"create_aggregate") count], 0u);
    return;
  }
  EXPECT_EQ([halvo_test::journalEvents(journal, @"destroy_tap") count], taps);
  EXPECT_EQ([halvo_test::journalEvents(journal, @"destroy_aggregate") count],
            [halvo_test::journalEvents(journal, @"create_aggregate") count]);
  EXPECT_EQ([halvo_test::journalEvents(journal, @"destroy_ioproc") count],
            [halvo_test::journalEvents(journal, @"create_ioproc") count]);
  const auto heard = blackbox::heardOverTime(run.journalPath());
  ASSERT_FALSE(heard.empty());
  EXPECT_TRUE(heard.back().nothingAlive());
  const blackbox::Heard* restored = blackbox::firstRestoredSample(heard, {{chrome, 0.5}, {music, 0.6}}, 0);
  ASSERT_NE(restored, nullptr);
  EXPECT_LT(restored->mono, child.errLineMonotonic(lines.size() - 1)) << "browsers at full level before the line";
}

INSTANTIATE_TEST_SUITE_P(
    Ducking, DuckingFails,
    testing::Values(
        // Reasons of the tap setup.
        Failure{"UnsupportedOutputFormat", withExtra("\"tap_format\":{\"channels\":3,\"bytes_per_frame\":12}"),
                "unsupported-output-format", true},
        Failure{"NonInterleavedTap", withExtra("\"tap_format\":{\"format_flags\":41}"), "unsupported-output-format",
                true},
        Failure{"AggregateNeverAlive", withExtra("\"aggregate\":{\"alive_after_polls\":0}"), "aggregate-not-ready",
                true, 8.0},
        Failure{"OneStreamTooMany", withExtra("\"aggregate\":{\"extra_input_streams\":1}"), "unexpected-tap-streams",
                true},
        Failure{"TapStreamMissing", withExtra("\"aggregate\":{\"extra_input_streams\":-1}"), "unexpected-tap-streams",
                true},
        Failure{"AggregateAtAnotherRate", withExtra("\"aggregate\":{\"format\":{\"sample_rate\":44100}}"),
                "unsupported-aggregate-format", true},
        Failure{"AggregateWithAnotherFlag", withExtra("\"aggregate\":{\"format\":{\"format_flags\":25}}"),
                "unsupported-aggregate-format", true},
        Failure{"StreamUsageEmpty", withExtra("\"aggregate\":{\"stream_usage_size\":0}"), "invalid-stream-usage", true},
        Failure{"StreamUsageHeadOnly", withExtra("\"aggregate\":{\"stream_usage_size\":12}"), "invalid-stream-usage",
                true},
        // A size back larger than the buffer offered: writing that many bytes
        // back would read past it.
        Failure{"StreamUsageReturnedLarger", withExtra("\"aggregate\":{\"stream_usage_returned_size\":24}"),
                "invalid-stream-usage", true},
        Failure{"StreamUsageOtherStreamCount", withExtra("\"aggregate\":{\"stream_usage_streams\":3}"),
                "invalid-stream-usage", true},
        // Two device inputs and the tap's make three; a record of two fits its
        // size but is not the aggregate's.
        Failure{"StreamUsageFewerStreams",
                machine_json::machine({twoInputSpeakers}, twoInputSpeakers.id, chromeAndMusic,
                                      "\"aggregate\":{\"stream_usage_streams\":2}"),
                "invalid-stream-usage", true},
        // A failing status at each step of the build.
        Failure{"DefaultDeviceRead", failingRead("dOut"), "-50", false},
        Failure{"NominalRateRead", failingRead("nsrt"), "-50", false},
        Failure{"DeviceUIDRead", failingRead("uid "), "-50", false},
        Failure{"TapCreation", failing("AudioHardwareCreateProcessTap", 0x6E6F7065, ""), "1852797029", false},
        Failure{"TapFormatRead", failingRead("tfmt"), "-50", true},
        Failure{"TapUIDRead", failingRead("tuid"), "-50", true},
        Failure{"AggregateCreation", failing("AudioHardwareCreateAggregateDevice", -50, ""), "-50", true},
        Failure{"AliveRead", failingAggregateRead("livn"), "560947818", true},
        Failure{"StreamCountRead", failingAggregateRead("stm#", "AudioObjectGetPropertyDataSize"), "560947818", true},
        Failure{"AggregateFormatRead", failingAggregateRead("sfmt"), "560947818", true},
        Failure{"IOProcCreation", failing("AudioDeviceCreateIOProcID", -50, ""), "-50", true},
        Failure{"StreamUsageSize", failingAggregateRead("suse", "AudioObjectGetPropertyDataSize"), "560947818", true},
        Failure{"StreamUsageRead", failingAggregateRead("suse"), "560947818", true},
        Failure{"StreamUsageWrite", failingAggregateRead("suse", "AudioObjectSetPropertyData"), "560947818", true},
        Failure{"DeviceStart", failing("AudioDeviceStart", 0x73746F70, ""), "1937010544", true},
        // While ducking.
        Failure{"RunningRead", failingAggregateRead("goin"), "560947818", true},
        Failure{"OutputLayoutChanges", withExtra("\"aggregate\":{\"layout_change_after_cycles\":20}"),
                "output-layout-changed", true},
        Failure{"NoAudioCallbacks", withExtra("\"aggregate\":{\"io\":\"silent\"}"), "no-audio-callbacks", true, 12.0}),
    [](const testing::TestParamInfo<Failure>& info) { return std::string(info.param.name); });

// Passes are counted by their reads of the default output device, one a pass
// after its slice: passes 0 to 30 read it, the 32nd slice ends the period.
TEST(Ducking, TheCallbackDeadlineFallsAfterTheThirtySecondSlice) {
  HelperRun run(withExtra("\"aggregate\":{\"io\":\"silent\"}"));
  run.touchHeartbeat(3600);
  auto& child = run.startDucking();
  ASSERT_TRUE(child.waitForExit(Seconds(20))) << child.err();
  EXPECT_EQ(child.exitStatus(), 1);
  EXPECT_EQ(child.errLines().back(), blackbox::errorLinePrefix + "no-audio-callbacks");
  const auto marks = blackbox::journalMarks(run.journalPath());
  EXPECT_EQ(blackbox::marksBetween(marks, "call:dOut", "start", "stop"), 31);
  EXPECT_EQ(blackbox::marksBetween(marks, "call:goin", "start", "stop"), 1) << "the health pass on the way";
}

TEST(Ducking, AHeartbeatStaleBetweenCheckingAndBuildingCreatesNothing) {
  // The build's rate read is held while the heartbeat goes stale, and let go
  // well before the watchdog (1 s after it sees the stale file) ends the run.
  HelperRun run(failing("AudioObjectGetPropertyData", 0, "\"selector\":\"nsrt\",\"block_ms\":600"));
  run.touchHeartbeat(3600);
  auto& child = run.startDucking();
  ASSERT_TRUE(run.waitForJournal(@"fault"));
  run.touchHeartbeat(-60);
  ASSERT_TRUE(child.waitForExit(Seconds(4)));
  EXPECT_EQ(child.exitStatus(), 0);
  EXPECT_EQ(child.errLines(), std::vector<std::string>{blackbox::restoredLine});
  NSArray* journal = halvo_test::readJournal(run.journalPath());
  EXPECT_EQ([halvo_test::journalEvents(journal, @"create_tap") count], 0u);
}

TEST(Ducking, TheWatchdogEndsAReadinessWaitThatOutlivesTheHeartbeat) {
  HelperRun run(withExtra("\"aggregate\":{\"alive_after_polls\":0}"));
  run.touchHeartbeat(3600);
  auto& child = run.startDucking();
  ASSERT_TRUE(run.waitForJournal(@"create_aggregate")) << "the 2.9 s readiness wait has begun";
  const double created = child.secondsSinceStart();
  run.heartbeatStalingSoon();
  ASSERT_TRUE(child.waitForExit(Seconds(5)));
  EXPECT_LT(child.secondsSinceStart() - created, 2.9) << "ended before the wait gave up";
  EXPECT_EQ(child.exitStatus(), 0);
  EXPECT_EQ(child.err(), "") << "neither final line";
}

}  // namespace
