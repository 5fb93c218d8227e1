// A device whose rate and output channels change under an aggregate, as a
// Bluetooth headset's switch to hands-free does: the IO stalls, the device
// reads its new format as the IO comes back, taps keep their format or follow
// the device, and an aggregate not yet through its first cycle stays silent.
#include "machine_test_support.h"

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

using namespace machine_test;

namespace {

std::string headset(double rate, unsigned channels, unsigned frames, const std::string& extra = "") {
  return R"({"devices":[{"id":41,"uid":"AirPods","transport":"blue","rate":)" + std::to_string(rate) +
         R"(,"output_channels":)" + std::to_string(channels) + R"(,"buffer_frames":)" + std::to_string(frames) +
         R"(}],"processes":[{"id":97,"bundle":"com.google.Chrome","playing":true,"level":0.4}])" +
         (extra.empty() ? "" : "," + extra) + "}";
}

std::string hands_free(const std::string& taps, unsigned stall_ms, unsigned frames = 64) {
  return headset(24000, 1, frames,
                 R"("format_change":{"stall_ms":)" + std::to_string(stall_ms) + R"(,"taps":")" + taps + R"("})");
}

class FormatChange : public MachineTest {
 protected:
  static Ducking build(Probe& probe) { return build_ducking(probe, {97}, "AirPods"); }

  static AudioStreamBasicDescription output_format(AudioObjectID device) {
    return value_of<AudioStreamBasicDescription>(device, kAudioStreamPropertyVirtualFormat,
                                                 kAudioObjectPropertyScopeOutput);
  }
};

struct TapRule {
  const char* taps;
  Float64 tap_rate_after;
  UInt32 tap_channels_after;
};

class FormatChangeUnderIo : public FormatChange, public testing::WithParamInterface<TapRule> {};

TEST_P(FormatChangeUnderIo, IoStallsThenRunsAtTheNewRateAndChannels) {
  const TapRule rule = GetParam();
  load(headset(48000, 2, 64));
  Probe probe;
  const Ducking setup = build(probe);
  ASSERT_EQ(AudioDeviceStart(setup.aggregate, setup.proc), 0);
  ASSERT_TRUE(eventually([&] { return probe.calls.load() >= 5; }));

  const auto switched = std::chrono::steady_clock::now();
  load(hands_free(rule.taps, 150));
  const unsigned at_switch = probe.calls.load();
  EXPECT_EQ(value_of<Float64>(41, kAudioDevicePropertyNominalSampleRate), 48000.0) << "the old rate while stalled";
  EXPECT_EQ(value_of<UInt32>(setup.aggregate, kAudioDevicePropertyDeviceIsRunning), 1u);
  ASSERT_TRUE(eventually([&] { return probe.calls.load() > at_switch + 1; }, 3.0)) << "the IO comes back";
  const double stalled = std::chrono::duration<double>(std::chrono::steady_clock::now() - switched).count();
  EXPECT_GE(stalled, 0.15) << "no IOProc call during the stall";

  EXPECT_EQ(value_of<Float64>(41, kAudioDevicePropertyNominalSampleRate), 24000.0);
  EXPECT_EQ(value_of<Float64>(setup.aggregate, kAudioDevicePropertyNominalSampleRate), 24000.0);
  const auto out = output_format(setup.aggregate);
  EXPECT_EQ(out.mSampleRate, 24000.0);
  EXPECT_EQ(out.mChannelsPerFrame, 1u);
  const auto tap = value_of<AudioStreamBasicDescription>(setup.tap, kAudioTapPropertyFormat);
  EXPECT_EQ(tap.mSampleRate, rule.tap_rate_after);
  EXPECT_EQ(tap.mChannelsPerFrame, rule.tap_channels_after);
  {
    std::lock_guard<std::mutex> hold(probe.seen_lock);
    ASSERT_EQ(probe.outputs.size(), 1u);
    EXPECT_EQ(probe.outputs[0].mNumberChannels, 1u) << "the output turned mono";
    EXPECT_EQ(probe.outputs[0].mDataByteSize, 64u * 4);
    ASSERT_FALSE(probe.inputs.empty());
    EXPECT_EQ(probe.inputs.back().mNumberChannels, rule.tap_channels_after);
    EXPECT_EQ(probe.inputs.back().mDataByteSize, 64u * 4 * rule.tap_channels_after);
  }

  // Whatever is made from now on is made in the new format.
  Probe fresh_probe;
  const Ducking fresh = build(fresh_probe);
  const auto fresh_tap = value_of<AudioStreamBasicDescription>(fresh.tap, kAudioTapPropertyFormat);
  EXPECT_EQ(fresh_tap.mSampleRate, 24000.0);
  EXPECT_EQ(fresh_tap.mChannelsPerFrame, 1u);
  const auto fresh_out = output_format(fresh.aggregate);
  EXPECT_EQ(std::memcmp(&fresh_out, &fresh_tap, sizeof fresh_out), 0);
  teardown(fresh);
  teardown(setup);
}

INSTANTIATE_TEST_SUITE_P(Taps, FormatChangeUnderIo,
                         testing::Values(TapRule{"keep_format", 48000.0, 2}, TapRule{"follow_device", 24000.0, 1}),
                         [](const testing::TestParamInfo<TapRule>& info) { return std::string(info.param.taps); });

// Started but not through a cycle when the switch lands: silent for good,
// though the device says it runs. One only made, or already cycling, goes on.
TEST_F(FormatChange, AnAggregateStartedButNotYetCycledNeverCallsItsIoProcsAgain) {
  struct Row {
    const char* name;
    bool started_before;
    bool cycled_before;
    bool calls_after;
  };
  const Row rows[] = {
      {"started, no cycle yet", true, false, false},
      {"started and cycling", true, true, true},
      {"made, started after the switch", false, false, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // 16384 frames: the first cycle comes 341 ms after the start.
    const unsigned frames = row.cycled_before ? 64 : 16384;
    load(headset(48000, 2, frames));
    Probe probe;
    const Ducking setup = build(probe);
    if (row.started_before) {
      ASSERT_EQ(AudioDeviceStart(setup.aggregate, setup.proc), 0);
    }
    if (row.cycled_before) {
      ASSERT_TRUE(eventually([&] { return probe.calls.load() >= 2; }));
    }
    load(hands_free("keep_format", 30, 64));
    ASSERT_TRUE(eventually([] { return value_of<Float64>(41, kAudioDevicePropertyNominalSampleRate) == 24000.0; }));
    if (!row.started_before) {
      ASSERT_EQ(AudioDeviceStart(setup.aggregate, setup.proc), 0);
    }
    const unsigned after = probe.calls.load();
    const bool called = eventually([&] { return probe.calls.load() > after + 3; }, 0.6);
    EXPECT_EQ(called, row.calls_after);
    EXPECT_EQ(value_of<UInt32>(setup.aggregate, kAudioDevicePropertyDeviceIsRunning), 1u);
    if (!row.calls_after) {
      EXPECT_EQ(halvo_sim::io_cycles(setup.aggregate), 0u);
    }
    teardown(setup);
  }
}

// The switch between the tap and the aggregate: the aggregate is made in the
// new format, and a tap that keeps its own no longer matches it.
TEST_F(FormatChange, AnAggregateMadeAfterTheSwitchOnAnOlderTapHasTheDevicesNewFormat) {
  for (const TapRule& rule : {TapRule{"keep_format", 48000.0, 2}, TapRule{"follow_device", 24000.0, 1}}) {
    SCOPED_TRACE(rule.taps);
    load(headset(48000, 2, 64));
    AudioObjectID tap = 0;
    ASSERT_EQ(make_tap({97}, "AirPods", tap), 0);
    load(hands_free(rule.taps, 200));
    EXPECT_EQ(value_of<Float64>(41, kAudioDevicePropertyNominalSampleRate), 24000.0) << "no IO to stall: at once";
    AudioObjectID aggregate = 0;
    ASSERT_EQ(make_aggregate(aggregate_description("AirPods", string_of(tap, kAudioTapPropertyUID)), aggregate), 0);
    const auto out = output_format(aggregate);
    EXPECT_EQ(out.mSampleRate, 24000.0);
    EXPECT_EQ(out.mChannelsPerFrame, 1u);
    const auto tap_format = value_of<AudioStreamBasicDescription>(tap, kAudioTapPropertyFormat);
    EXPECT_EQ(tap_format.mSampleRate, rule.tap_rate_after);
    EXPECT_EQ(tap_format.mChannelsPerFrame, rule.tap_channels_after);
    EXPECT_EQ(AudioHardwareDestroyAggregateDevice(aggregate), 0);
    EXPECT_EQ(AudioHardwareDestroyProcessTap(tap), 0);
  }
}

// A reload that brings the old format back before the stall is over: the
// change never happens and the IO goes on in the old format.
TEST_F(FormatChange, ASwitchUndoneDuringTheStallNeverLands) {
  load(headset(48000, 2, 64));
  Probe probe;
  const Ducking setup = build(probe);
  ASSERT_EQ(AudioDeviceStart(setup.aggregate, setup.proc), 0);
  ASSERT_TRUE(eventually([&] { return probe.calls.load() >= 2; }));
  load(hands_free("keep_format", 300));
  load(headset(48000, 2, 64));
  const unsigned after = probe.calls.load();
  ASSERT_TRUE(eventually([&] { return probe.calls.load() > after + 3; }, 0.25)) << "no stall left";
  EXPECT_EQ(value_of<Float64>(41, kAudioDevicePropertyNominalSampleRate), 48000.0);
  {
    // Let go before the teardown: an IO cycle waiting for it in the IOProc
    // holds the machine, which the teardown's stop needs.
    std::lock_guard<std::mutex> hold(probe.seen_lock);
    EXPECT_EQ(probe.outputs.at(0).mNumberChannels, 2u);
  }
  teardown(setup);
}

struct MadeDuringTheStall {
  const char* name;
  const char* taps;
  bool started_in_stall;  // the new IOProc started while the IO is stopped
  Float64 tap_rate_after;
  UInt32 tap_channels_after;
};

class MadeInTheStall : public FormatChange, public testing::WithParamInterface<MadeDuringTheStall> {};

// A tap and an aggregate made while the IO is stopped across the change see
// the old format until it is over, and are then as those made before it: the
// tap keeps its format or follows the device, and the aggregate, whose IO has
// been stalled since it was made, is stranded if it was started meanwhile.
TEST_P(MadeInTheStall, SeeTheOldFormatThenFareAsThoseMadeBefore) {
  const MadeDuringTheStall row = GetParam();
  load(headset(48000, 2, 64));
  Probe running_probe;
  const Ducking running = build(running_probe);
  ASSERT_EQ(AudioDeviceStart(running.aggregate, running.proc), 0);
  ASSERT_TRUE(eventually([&] { return running_probe.calls.load() >= 2; }));

  load(hands_free(row.taps, 400));
  Probe probe;
  const Ducking made = build(probe);
  const auto tap_during = value_of<AudioStreamBasicDescription>(made.tap, kAudioTapPropertyFormat);
  EXPECT_EQ(tap_during.mSampleRate, 48000.0);
  EXPECT_EQ(tap_during.mChannelsPerFrame, 2u);
  EXPECT_EQ(value_of<Float64>(made.aggregate, kAudioDevicePropertyNominalSampleRate), 48000.0);
  const auto out_during = output_format(made.aggregate);
  EXPECT_EQ(std::memcmp(&out_during, &tap_during, sizeof out_during), 0) << "they still match";
  if (row.started_in_stall) {
    ASSERT_EQ(AudioDeviceStart(made.aggregate, made.proc), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(probe.calls.load(), 0u) << "stalled from its start";
  }

  ASSERT_TRUE(eventually([] { return value_of<Float64>(41, kAudioDevicePropertyNominalSampleRate) == 24000.0; }, 3.0));
  const auto tap_after = value_of<AudioStreamBasicDescription>(made.tap, kAudioTapPropertyFormat);
  EXPECT_EQ(tap_after.mSampleRate, row.tap_rate_after);
  EXPECT_EQ(tap_after.mChannelsPerFrame, row.tap_channels_after);
  EXPECT_EQ(value_of<Float64>(made.aggregate, kAudioDevicePropertyNominalSampleRate), 24000.0);
  const auto out_after = output_format(made.aggregate);
  EXPECT_EQ(out_after.mSampleRate, 24000.0);
  EXPECT_EQ(out_after.mChannelsPerFrame, 1u);

  if (!row.started_in_stall) {
    ASSERT_EQ(AudioDeviceStart(made.aggregate, made.proc), 0);
  }
  const bool called = eventually([&] { return probe.calls.load() > 3; }, 0.6);
  EXPECT_EQ(called, !row.started_in_stall);
  EXPECT_EQ(value_of<UInt32>(made.aggregate, kAudioDevicePropertyDeviceIsRunning), 1u);
  if (called) {
    std::lock_guard<std::mutex> hold(probe.seen_lock);
    ASSERT_EQ(probe.outputs.size(), 1u);
    EXPECT_EQ(probe.outputs[0].mNumberChannels, 1u);
    ASSERT_FALSE(probe.inputs.empty());
    EXPECT_EQ(probe.inputs.back().mNumberChannels, row.tap_channels_after);
  }
  teardown(made);
  teardown(running);
}

INSTANTIATE_TEST_SUITE_P(
    Stall, MadeInTheStall,
    testing::Values(MadeDuringTheStall{"KeptTapStartedAfter", "keep_format", false, 48000.0, 2},
                    MadeDuringTheStall{"KeptTapStartedInTheStall", "keep_format", true, 48000.0, 2},
                    MadeDuringTheStall{"FollowingTapStartedAfter", "follow_device", false, 24000.0, 1},
                    MadeDuringTheStall{"FollowingTapStartedInTheStall", "follow_device", true, 24000.0, 1}),
    [](const testing::TestParamInfo<MadeDuringTheStall>& info) { return std::string(info.param.name); });

// A reload to a third format while the IO is stopped: the stall still ends
// when the first change said, and the device comes back in the last format
// named, not in the one between.
TEST_F(FormatChange, AThirdFormatDuringTheStallIsWhereTheDeviceLands) {
  load(headset(48000, 2, 64));
  Probe probe;
  const Ducking setup = build(probe);
  ASSERT_EQ(AudioDeviceStart(setup.aggregate, setup.proc), 0);
  ASSERT_TRUE(eventually([&] { return probe.calls.load() >= 2; }));

  const auto switched = std::chrono::steady_clock::now();
  load(hands_free("keep_format", 300));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  load(headset(16000, 1, 64, R"("format_change":{"stall_ms":300,"taps":"keep_format"})"));
  const unsigned at_retarget = probe.calls.load();
  EXPECT_EQ(value_of<Float64>(41, kAudioDevicePropertyNominalSampleRate), 48000.0) << "the old rate while stalled";
  ASSERT_TRUE(eventually([&] { return probe.calls.load() > at_retarget + 1; }, 3.0)) << "the IO comes back";
  const double stalled = std::chrono::duration<double>(std::chrono::steady_clock::now() - switched).count();
  EXPECT_GE(stalled, 0.3);

  EXPECT_EQ(value_of<Float64>(41, kAudioDevicePropertyNominalSampleRate), 16000.0);
  const auto out = output_format(setup.aggregate);
  EXPECT_EQ(out.mSampleRate, 16000.0);
  EXPECT_EQ(out.mChannelsPerFrame, 1u);
  const auto tap = value_of<AudioStreamBasicDescription>(setup.tap, kAudioTapPropertyFormat);
  EXPECT_EQ(tap.mSampleRate, 48000.0);
  EXPECT_EQ(tap.mChannelsPerFrame, 2u);
  // One stall, not one per reload: the device stays at 16 kHz and the IO runs.
  const unsigned later = probe.calls.load();
  ASSERT_TRUE(eventually([&] { return probe.calls.load() > later + 3; }, 0.2)) << "no second stall";
  EXPECT_EQ(value_of<Float64>(41, kAudioDevicePropertyNominalSampleRate), 16000.0);
  teardown(setup);
}

}  // namespace
