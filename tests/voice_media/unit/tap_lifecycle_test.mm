// Tap::start and ~Tap against the simulated machine: what is created, how the
// IOProc is routed, how long the readiness wait takes, and exactly which
// teardown calls each half-built Tap makes.
#import <Foundation/Foundation.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "core_audio.h"
#include "simulated_audio_machine.h"
#include "tap.h"

namespace {

using voice_media::Tap;

NSArray* processList(std::vector<unsigned> ids) {
  NSMutableArray* list = [NSMutableArray array];
  for (unsigned id : ids) [list addObject:[NSNumber numberWithUnsignedInt:id]];
  return list;
}

// Speakers (41) playing Chrome (97) and Music (130); `extra` adds top-level keys.
std::string machine(unsigned inputStreams = 0, const std::string& extra = "") {
  return "{\"devices\":[{\"id\":41,\"uid\":\"Speakers\",\"rate\":48000,\"buffer_frames\":64,\"input_streams\":" +
         std::to_string(inputStreams) +
         "}],\"default_output\":41,\"processes\":[{\"id\":97,\"bundle\":\"com.google.Chrome\",\"playing\":true,"
         "\"level\":0.5},{\"id\":130,\"bundle\":\"com.apple.Music\",\"playing\":true,\"level\":0.6}]" +
         (extra.empty() ? "" : "," + extra) + "}";
}

class TapLifecycle : public testing::Test {
 protected:
  void SetUp() override { halvo_sim::reset(); }
  void TearDown() override { halvo_sim::reset(); }

  void load(const std::string& json) {
    std::string error;
    ASSERT_TRUE(halvo_sim::load_description(json, &error)) << error;
  }
};

std::vector<UInt32> streamUsage(const Tap& tap) {
  const UInt32 size =
      voice_media::propertySize(tap.aggregateID, kAudioDevicePropertyIOProcStreamUsage, kAudioObjectPropertyScopeInput);
  std::vector<std::uint64_t> words((size + 7) / 8, 0);
  auto* usage = reinterpret_cast<AudioHardwareIOProcStreamUsage*>(words.data());
  usage->mIOProc = reinterpret_cast<void*>(tap.procID);
  voice_media::readPropertyBytes(tap.aggregateID, kAudioDevicePropertyIOProcStreamUsage,
                                 kAudioObjectPropertyScopeInput, size, usage);
  const UInt32* flags = usage->mStreamIsOn;
  return std::vector<UInt32>(flags, flags + usage->mNumberStreams);
}

TEST_F(TapLifecycle, StartRoutesOnlyTheTapsStreamWhateverTheDeviceHas) {
  struct Case {
    unsigned deviceInputs;
    std::vector<UInt32> flags;
  } cases[] = {{0, {1}}, {2, {0, 0, 1}}};
  for (const Case& entry : cases) {
    load(machine(entry.deviceInputs));
    Tap tap;
    tap.start(41, processList({97}));
    EXPECT_EQ(streamUsage(tap), entry.flags) << entry.deviceInputs << " device input streams";
    const halvo_sim::LiveCounts live = halvo_sim::live_counts();
    EXPECT_EQ(live.taps, 1u);
    EXPECT_EQ(live.aggregates, 1u);
    EXPECT_EQ(live.running_ioprocs, 1u);
  }
  EXPECT_EQ(halvo_sim::live_counts().taps, 0u) << "each Tap took its objects with it";
}

TEST_F(TapLifecycle, ARunningTapDucksTheBrowserToHalfAndLeavesOthersAlone) {
  load(machine());
  {
    Tap tap;
    tap.start(41, processList({97}));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (tap.callbacks.load() < 5 && std::chrono::steady_clock::now() < deadline)
      [[NSRunLoop currentRunLoop] runUntilDate:[NSDate dateWithTimeIntervalSinceNow:0.01]];
    ASSERT_GE(tap.callbacks.load(), 5u);
    EXPECT_FALSE(tap.layoutChanged.load());
    EXPECT_FLOAT_EQ(tap.inputPeak.load(), 0.5f);
    EXPECT_TRUE(halvo_sim::muted(97));
    EXPECT_NEAR(halvo_sim::heard_level(97), 0.25, 1e-6);
    EXPECT_NEAR(halvo_sim::heard_level(130), 0.6, 1e-6);
  }
  EXPECT_FALSE(halvo_sim::muted(97));
  EXPECT_NEAR(halvo_sim::heard_level(97), 0.5, 1e-6);
  const halvo_sim::LiveCounts live = halvo_sim::live_counts();
  EXPECT_EQ(live.taps + live.aggregates + live.ioprocs, 0u);
}

TEST_F(TapLifecycle, StartAsksForTheCapturePermissionRightAfterTheIOProcAndBeforeTheStreamUsage) {
  load(machine());
  halvo_sim::clear_hal_calls();
  Tap tap;
  tap.start(41, processList({97}));
  const std::vector<halvo_sim::HalCall> calls = halvo_sim::hal_calls();
  const auto created = std::find_if(calls.begin(), calls.end(), [](const halvo_sim::HalCall& call) {
    return call.function == "AudioDeviceCreateIOProcID";
  });
  ASSERT_NE(created, calls.end());
  ASSERT_GE(calls.end() - created, 4);
  const auto describe = [](const halvo_sim::HalCall& call) {
    return call.function + "(" + std::to_string(call.object) + ", " + std::to_string(call.selector) + ") = " +
           std::to_string(call.status);
  };
  const std::string tapID = std::to_string(tap.tapID);
  const std::string description = std::to_string(kAudioTapPropertyDescription);
  EXPECT_EQ(describe(created[1]), "AudioObjectGetPropertyData(" + tapID + ", " + description + ") = 0");
  EXPECT_EQ(describe(created[2]), "AudioObjectSetPropertyData(" + tapID + ", " + description + ") = 0");
  EXPECT_EQ(created[3].selector, kAudioDevicePropertyIOProcStreamUsage);
  EXPECT_EQ(calls.back().function, "AudioDeviceStart");
}

TEST_F(TapLifecycle, ARefusedPermissionThrowsBeforeAnythingStartsAndTheTeardownLeavesNothing) {
  load(machine(0, "\"capture_permission\":\"denied\""));
  halvo_sim::clear_hal_calls();
  std::string failure;
  {
    Tap tap;
    try {
      tap.start(41, processList({97}));
    } catch (const std::runtime_error& error) {
      failure = error.what();
    }
    EXPECT_NE(tap.procID, nullptr) << "left for the destructor";
    EXPECT_FALSE(halvo_sim::muted(97));
  }
  EXPECT_EQ(failure, "audio-capture-not-permitted");
  for (const halvo_sim::HalCall& call : halvo_sim::hal_calls()) EXPECT_NE(call.function, "AudioDeviceStart");
  const halvo_sim::LiveCounts live = halvo_sim::live_counts();
  EXPECT_EQ(live.taps + live.aggregates + live.ioprocs, 0u);
}

// Every string and description the machine hands to Tap::start is released by
// the time the Tap is gone, the UIDs even before the period ends.
TEST_F(TapLifecycle, ADuckingPeriodReleasesEveryStringAndDescriptionItWasHanded) {
  load(machine());
  const halvo_sim::HandedOut before = halvo_sim::handed_out();
  {
    Tap tap;
    tap.start(41, processList({97}));
    EXPECT_EQ(halvo_sim::handed_out().alive, before.alive) << "nothing kept while ducking";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (tap.callbacks.load() < 3 && std::chrono::steady_clock::now() < deadline)
      [[NSRunLoop currentRunLoop] runUntilDate:[NSDate dateWithTimeIntervalSinceNow:0.01]];
  }
  const halvo_sim::HandedOut after = halvo_sim::handed_out();
  EXPECT_EQ(after.strings - before.strings, 2u) << "the device's and the tap's UID";
  EXPECT_EQ(after.descriptions - before.descriptions, 1u);
  EXPECT_EQ(after.alive, before.alive);
}

double secondsToStart(std::string* failure) {
  Tap tap;
  const auto began = std::chrono::steady_clock::now();
  try {
    tap.start(41, processList({97}));
  } catch (const std::runtime_error& error) {
    *failure = error.what();
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
}

TEST_F(TapLifecycle, TheReadinessWaitPausesATenthOfASecondBetweenReadsAndGivesUpAtThirty) {
  struct Case {
    int alivePolls;  // 0: never alive
    double atLeast;
    double below;
    const char* failure;
  } cases[] = {
      {1, 0.0, 0.09, ""},
      {3, 0.2, 0.5, ""},
      {30, 2.9, 3.6, ""},
      {0, 2.9, 3.6, "aggregate-not-ready"},
  };
  for (const Case& entry : cases) {
    load(machine(0, "\"aggregate\":{\"alive_after_polls\":" + std::to_string(entry.alivePolls) + "}"));
    std::string failure;
    const double taken = secondsToStart(&failure);
    EXPECT_EQ(failure, entry.failure) << entry.alivePolls;
    EXPECT_GE(taken, entry.atLeast) << entry.alivePolls;
    EXPECT_LT(taken, entry.below) << entry.alivePolls;
    EXPECT_EQ(halvo_sim::live_counts().aggregates, 0u);
  }
}

TEST_F(TapLifecycle, TwoBuildsMakeTwoAggregatesWithTheSameNameAndDifferentUIDs) {
  load(machine());
  std::vector<std::string> uids;
  for (int build = 0; build < 2; ++build) {
    Tap tap;
    tap.start(41, processList({97}));
    CFStringRef uid = nullptr;
    voice_media::readProperty(tap.aggregateID, voice_media::propertyAddress(kAudioDevicePropertyDeviceUID), uid);
    ASSERT_NE(uid, nullptr);
    uids.push_back([(NSString*)uid UTF8String]);
    CFRelease(uid);
  }
  EXPECT_NE(uids[0], uids[1]);
}

// Which handles a half-built Tap holds, and the teardown calls that must follow.
struct Teardown {
  const char* name;
  bool tap;
  bool aggregate;
  bool ioproc;
  std::vector<std::string> calls;
};

class TapTeardown : public TapLifecycle, public testing::WithParamInterface<Teardown> {};

OSStatus unusedProc(AudioObjectID, const AudioTimeStamp*, const AudioBufferList*, const AudioTimeStamp*,
                    AudioBufferList*, const AudioTimeStamp*, void*) {
  return 0;
}

TEST_P(TapTeardown, MakesExactlyTheCallsForTheHandlesItHoldsInReverseOrder) {
  constexpr AudioObjectID tapID = 7001;
  constexpr AudioObjectID aggregateID = 7002;
  halvo_sim::clear_hal_calls();
  {
    Tap tap;
    if (GetParam().tap) tap.tapID = tapID;
    if (GetParam().aggregate) tap.aggregateID = aggregateID;
    if (GetParam().ioproc) tap.procID = unusedProc;
  }
  std::vector<std::string> calls;
  for (const halvo_sim::HalCall& call : halvo_sim::hal_calls()) {
    std::string text = call.function + "(" + std::to_string(call.object);
    if (call.ioproc != nullptr) text += call.ioproc == unusedProc ? ", proc" : ", other proc";
    calls.push_back(text + ")");
  }
  EXPECT_EQ(calls, GetParam().calls);
}

INSTANTIATE_TEST_SUITE_P(
    TapLifecycle, TapTeardown,
    testing::Values(
        Teardown{"NeverStarted", false, false, false, {}},
        Teardown{"TapOnly", true, false, false, {"AudioHardwareDestroyProcessTap(7001)"}},
        Teardown{"TapAndAggregate",
                 true,
                 true,
                 false,
                 {"AudioHardwareDestroyAggregateDevice(7002)", "AudioHardwareDestroyProcessTap(7001)"}},
        Teardown{"Everything",
                 true,
                 true,
                 true,
                 {"AudioDeviceStop(7002, proc)", "AudioDeviceDestroyIOProcID(7002, proc)",
                  "AudioHardwareDestroyAggregateDevice(7002)", "AudioHardwareDestroyProcessTap(7001)"}}),
    [](const testing::TestParamInfo<Teardown>& info) { return std::string(info.param.name); });

}  // namespace
