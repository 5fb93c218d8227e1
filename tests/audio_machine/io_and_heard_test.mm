// Stream usage, the IO thread and what is heard: the path the helper program
// takes from AudioDeviceCreateIOProcID to its teardown.
#include "machine_test_support.h"

#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <mutex>

using namespace machine_test;

namespace {

class IoAndHeard : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    load(fast_speakers());
  }

  Ducking build(Probe& probe, const std::vector<AudioObjectID>& processes = {97, 98},
                CATapMuteBehavior mute = CATapMutedWhenTapped) {
    return build_ducking(probe, processes, "BuiltInSpeakerDevice", mute);
  }

  std::vector<unsigned char> usage(const Ducking& setup) {
    const AudioObjectPropertyAddress where = address(kAudioDevicePropertyIOProcStreamUsage, kAudioObjectPropertyScopeInput);
    UInt32 size = 0;
    EXPECT_EQ(AudioObjectGetPropertyDataSize(setup.aggregate, &where, 0, nullptr, &size), 0);
    std::vector<unsigned char> record(size);
    std::memcpy(record.data(), &setup.proc, sizeof setup.proc);
    EXPECT_EQ(AudioObjectGetPropertyData(setup.aggregate, &where, 0, nullptr, &size, record.data()), 0);
    record.resize(size);
    return record;
  }

  static UInt32 word(const std::vector<unsigned char>& record, size_t offset) {
    UInt32 value = 0;
    std::memcpy(&value, record.data() + offset, 4);
    return value;
  }

  OSStatus write_usage(const Ducking& setup, std::vector<unsigned char> record) {
    const AudioObjectPropertyAddress where = address(kAudioDevicePropertyIOProcStreamUsage, kAudioObjectPropertyScopeInput);
    return AudioObjectSetPropertyData(setup.aggregate, &where, 0, nullptr, static_cast<UInt32>(record.size()),
                                      record.data());
  }

};

constexpr size_t head = offsetof(AudioHardwareIOProcStreamUsage, mStreamIsOn);

TEST_F(IoAndHeard, StreamUsageSizeReadAndWrite) {
  load(R"({"devices":[{"id":41,"uid":"BuiltInSpeakerDevice","input_streams":2,"buffer_frames":64}],
           "processes":[{"id":97,"playing":true,"level":0.4},{"id":98,"playing":true,"level":0.3}]})");
  Probe probe;
  const Ducking setup = build(probe);
  std::vector<unsigned char> record = usage(setup);
  ASSERT_EQ(record.size(), head + 3 * 4);
  EXPECT_EQ(word(record, 8), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(word(record, head + 4 * i), 1u) << "a new IOProc hears every stream";

  const UInt32 off_off_on[] = {0, 0, 7};
  std::memcpy(record.data() + head, off_off_on, sizeof off_off_on);
  struct Row {
    const char* what;
    size_t size;
    UInt32 count;
    bool known_proc;
    OSStatus expected;
  };
  const Row rows[] = {
      {"shorter than the head", 8, 3, true, kAudioHardwareBadPropertySizeError},
      {"shorter than its flags", head + 8, 3, true, kAudioHardwareBadPropertySizeError},
      {"too few streams", head + 12, 2, true, kAudio_ParamError},
      {"too many streams", head + 16, 4, true, kAudio_ParamError},
      {"unknown IOProc", head + 12, 3, false, kAudioHardwareIllegalOperationError},
      {"as read", head + 12, 3, true, 0},
  };
  for (const Row& row : rows) {
    std::vector<unsigned char> attempt = record;
    attempt.resize(std::max<size_t>(row.size, 16), 0);
    attempt.resize(row.size);
    std::memcpy(attempt.data() + 8, &row.count, 4);
    if (!row.known_proc) {
      const AudioDeviceIOProcID stranger = reinterpret_cast<AudioDeviceIOProcID>(std::uintptr_t{0x1234});
      std::memcpy(attempt.data(), &stranger, sizeof stranger);
    }
    EXPECT_EQ(write_usage(setup, attempt), row.expected) << row.what;
  }
  record = usage(setup);
  EXPECT_EQ(word(record, head), 0u);
  EXPECT_EQ(word(record, head + 4), 0u);
  EXPECT_EQ(word(record, head + 8), 1u) << "flags are kept as 0 or 1";

  // Reading needs the IOProc in mIOProc and room for every flag.
  const AudioObjectPropertyAddress where = address(kAudioDevicePropertyIOProcStreamUsage, kAudioObjectPropertyScopeInput);
  std::vector<unsigned char> blank(head + 12, 0);
  UInt32 size = static_cast<UInt32>(blank.size());
  EXPECT_EQ(AudioObjectGetPropertyData(setup.aggregate, &where, 0, nullptr, &size, blank.data()),
            kAudioHardwareIllegalOperationError);
  std::memcpy(blank.data(), &setup.proc, sizeof setup.proc);
  size = head + 8;
  EXPECT_EQ(AudioObjectGetPropertyData(setup.aggregate, &where, 0, nullptr, &size, blank.data()),
            kAudioHardwareBadPropertySizeError);
  const AudioObjectPropertyAddress global = address(kAudioDevicePropertyIOProcStreamUsage);
  EXPECT_EQ(AudioObjectGetPropertyDataSize(setup.aggregate, &global, 0, nullptr, &size), kAudioHardwareUnknownPropertyError);
  Boolean settable = 0;
  EXPECT_EQ(AudioObjectIsPropertySettable(setup.aggregate, &where, &settable), 0);
  EXPECT_EQ(settable, 1);
  teardown(setup);
}

TEST_F(IoAndHeard, ScriptedStreamUsageOddities) {
  struct Row {
    const char* aggregate;
    UInt32 size;
    UInt32 reported_streams;
  };
  const Row rows[] = {{R"({"stream_usage_size":0})", 0, 1},
                      {R"({"stream_usage_size":12})", 12, 1},
                      {R"({"stream_usage_streams":2})", 16, 2},
                      {R"({"stream_usage_streams":0})", 16, 0}};
  for (const Row& row : rows) {
    load(std::string(R"({"devices":[{"id":41,"uid":"BuiltInSpeakerDevice","buffer_frames":64}],
                         "processes":[{"id":97,"playing":true}],"aggregate":)") + row.aggregate + "}");
    Probe probe;
    const Ducking setup = build(probe, {97});
    EXPECT_EQ(size_of(setup.aggregate, kAudioDevicePropertyIOProcStreamUsage, kAudioObjectPropertyScopeInput), row.size)
        << row.aggregate;
    std::vector<unsigned char> record(16, 0);
    std::memcpy(record.data(), &setup.proc, sizeof setup.proc);
    const AudioObjectPropertyAddress where = address(kAudioDevicePropertyIOProcStreamUsage, kAudioObjectPropertyScopeInput);
    UInt32 size = 16;
    EXPECT_EQ(AudioObjectGetPropertyData(setup.aggregate, &where, 0, nullptr, &size, record.data()), 0);
    EXPECT_EQ(word(record, 8), row.reported_streams) << row.aggregate;
    teardown(setup);
  }
}

TEST_F(IoAndHeard, IoThreadCallsTheStartedProcWithTheDeviceLayout) {
  load(R"({"devices":[{"id":41,"uid":"BuiltInSpeakerDevice","input_streams":1,"input_channels":1,"buffer_frames":64}],
           "processes":[{"id":97,"playing":true,"level":0.4},{"id":98,"playing":false,"level":0.3}]})");
  Probe probe;
  const Ducking setup = build(probe);
  std::vector<unsigned char> record = usage(setup);
  const UInt32 off_on[] = {0, 1};
  std::memcpy(record.data() + head, off_on, sizeof off_on);
  ASSERT_EQ(write_usage(setup, record), 0);
  EXPECT_EQ(value_of<UInt32>(setup.aggregate, kAudioDevicePropertyDeviceIsRunning), 0u);
  ASSERT_EQ(AudioDeviceStart(setup.aggregate, setup.proc), 0);
  EXPECT_EQ(value_of<UInt32>(setup.aggregate, kAudioDevicePropertyDeviceIsRunning), 1u);
  ASSERT_TRUE(eventually([&] { return probe.calls.load() >= 5; }));
  {
    std::lock_guard<std::mutex> hold(probe.seen_lock);
    ASSERT_EQ(probe.inputs.size(), 2u);
    EXPECT_EQ(probe.inputs[0].mData, nullptr) << "switched off";
    EXPECT_EQ(probe.inputs[0].mNumberChannels, 1u);
    EXPECT_NE(probe.inputs[1].mData, nullptr);
    EXPECT_EQ(probe.inputs[1].mNumberChannels, 2u);
    EXPECT_EQ(probe.inputs[1].mDataByteSize, 64u * 8);
    ASSERT_EQ(probe.outputs.size(), 1u);
    EXPECT_EQ(probe.outputs[0].mNumberChannels, 2u);
    EXPECT_EQ(probe.outputs[0].mDataByteSize, 64u * 8);
    EXPECT_FLOAT_EQ(probe.tap_peak, 0.4f) << "only the playing process is in the tap's mix";
  }
  EXPECT_GE(halvo_sim::io_cycles(setup.aggregate), 5u);

  // Pacing: 64 frames at 48 kHz is 1.33 ms a cycle.
  const unsigned before = probe.calls.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const unsigned during = probe.calls.load() - before;
  EXPECT_GT(during, 75u);
  EXPECT_LT(during, 225u);

  ASSERT_EQ(AudioDeviceStop(setup.aggregate, setup.proc), 0);
  const unsigned stopped = probe.calls.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(probe.calls.load(), stopped) << "no call after AudioDeviceStop returned";
  EXPECT_EQ(value_of<UInt32>(setup.aggregate, kAudioDevicePropertyDeviceIsRunning), 0u);

  ASSERT_EQ(AudioDeviceStart(setup.aggregate, setup.proc), 0);
  ASSERT_TRUE(eventually([&] { return probe.calls.load() > stopped + 3; }));
  ASSERT_EQ(AudioDeviceDestroyIOProcID(setup.aggregate, setup.proc), 0);
  const unsigned destroyed = probe.calls.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(probe.calls.load(), destroyed) << "no call after AudioDeviceDestroyIOProcID returned";
  EXPECT_EQ(halvo_sim::live_counts().running_devices, 0u);
  AudioHardwareDestroyAggregateDevice(setup.aggregate);
  AudioHardwareDestroyProcessTap(setup.tap);
}

TEST_F(IoAndHeard, ScriptedIoFaults) {
  struct Row {
    const char* aggregate;
    size_t outputs;
    UInt32 tap_channels;
    UInt32 tap_bytes;
    bool calls;
  };
  const Row rows[] = {
      {R"({"io":"normal"})", 1, 2, 512, true},
      {R"({"io":"silent"})", 0, 0, 0, false},
      {R"({"layout_change_after_cycles":3,"layout_change":"output_buffers"})", 2, 2, 512, true},
      {R"({"layout_change_after_cycles":3,"layout_change":"tap_channels"})", 1, 1, 512, true},
      {R"({"layout_change_after_cycles":3,"layout_change":"tap_bytes"})", 1, 2, 256, true},
  };
  for (const Row& row : rows) {
    load(std::string(R"({"devices":[{"id":41,"uid":"BuiltInSpeakerDevice","buffer_frames":64}],
                         "processes":[{"id":97,"playing":true}],"aggregate":)") + row.aggregate + "}");
    Probe probe;
    const Ducking setup = build(probe, {97});
    ASSERT_EQ(AudioDeviceStart(setup.aggregate, setup.proc), 0);
    if (!row.calls) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      EXPECT_EQ(probe.calls.load(), 0u) << row.aggregate;
      EXPECT_EQ(value_of<UInt32>(setup.aggregate, kAudioDevicePropertyDeviceIsRunning), 1u);
      EXPECT_TRUE(halvo_sim::muted(97)) << "the device runs, so the tap is read";
    } else {
      ASSERT_TRUE(eventually([&] { return probe.calls.load() >= 6; })) << row.aggregate;
      std::lock_guard<std::mutex> hold(probe.seen_lock);
      EXPECT_EQ(probe.outputs.size(), row.outputs) << row.aggregate;
      ASSERT_FALSE(probe.inputs.empty());
      EXPECT_EQ(probe.inputs.back().mNumberChannels, row.tap_channels) << row.aggregate;
      EXPECT_EQ(probe.inputs.back().mDataByteSize, row.tap_bytes) << row.aggregate;
    }
    teardown(setup);
  }
}

TEST_F(IoAndHeard, BrowsersAreHeardDirectlyThenDuckedThenRestored) {
  Probe probe;
  const std::map<AudioObjectID, double> full = {{97, 0.4}, {98, 0.3}, {99, 0.0}, {101, 0.6}};
  EXPECT_EQ(halvo_sim::heard_levels(), full) << "no tap: everyone at their own level";

  const Ducking setup = build(probe);
  EXPECT_EQ(halvo_sim::heard_levels(), full) << "a tap that is not read mutes nothing";
  ASSERT_EQ(AudioDeviceStart(setup.aggregate, setup.proc), 0);
  EXPECT_TRUE(halvo_sim::muted(97));
  EXPECT_TRUE(halvo_sim::muted(98));
  EXPECT_FALSE(halvo_sim::muted(101)) << "not tapped, not muted";
  ASSERT_TRUE(eventually([&] { return std::fabs(halvo_sim::heard_level(97) - 0.2) < 1e-6; }));
  EXPECT_NEAR(halvo_sim::heard_level(98), 0.15, 1e-6);
  EXPECT_NEAR(halvo_sim::heard_level(101), 0.6, 1e-9);
  EXPECT_EQ(halvo_sim::heard_level(99), 0.0);

  ASSERT_EQ(AudioDeviceStop(setup.aggregate, setup.proc), 0);
  EXPECT_EQ(halvo_sim::heard_levels(), full) << "full level the moment IO stops";
  ASSERT_EQ(AudioDeviceStart(setup.aggregate, setup.proc), 0);
  ASSERT_TRUE(eventually([&] { return std::fabs(halvo_sim::heard_level(97) - 0.2) < 1e-6; }));
  teardown(setup);
  EXPECT_EQ(halvo_sim::heard_levels(), full) << "full level after teardown";
  EXPECT_TRUE(std::isnan(halvo_sim::heard_level(4242)));
}

TEST_F(IoAndHeard, MuteBehaviourDecidesWhoIsSilenced) {
  struct Row {
    CATapMuteBehavior mute;
    bool muted_before_start;
    bool muted_while_running;
    double heard_while_running;  // of process 97 (level 0.4) through a gain-0.5 IOProc
  };
  const Row rows[] = {{CATapUnmuted, false, false, 0.4 + 0.2},
                      {CATapMuted, true, true, 0.2},
                      {CATapMutedWhenTapped, false, true, 0.2}};
  for (const Row& row : rows) {
    Probe probe;
    const Ducking setup = build(probe, {97}, row.mute);
    EXPECT_EQ(halvo_sim::muted(97), row.muted_before_start) << row.mute;
    ASSERT_EQ(AudioDeviceStart(setup.aggregate, setup.proc), 0);
    EXPECT_EQ(halvo_sim::muted(97), row.muted_while_running) << row.mute;
    EXPECT_TRUE(eventually([&] { return std::fabs(halvo_sim::heard_level(97) - row.heard_while_running) < 1e-6; }))
        << row.mute << " heard " << halvo_sim::heard_level(97);
    teardown(setup);
    EXPECT_FALSE(halvo_sim::muted(97));
    EXPECT_NEAR(halvo_sim::heard_level(97), 0.4, 1e-9);
  }
}

TEST_F(IoAndHeard, TeardownIsRecordedCallByCall) {
  Probe probe;
  const Ducking setup = build(probe);
  ASSERT_EQ(AudioDeviceStart(setup.aggregate, setup.proc), 0);
  halvo_sim::clear_hal_calls();
  teardown(setup);
  // The same again on IDs that are gone: recorded, and refused as Core Audio would.
  teardown(setup);
  const std::vector<halvo_sim::HalCall> calls = halvo_sim::hal_calls();
  struct Expected {
    const char* function;
    AudioObjectID object;
    bool with_proc;
    OSStatus status;
  };
  const Expected expected[] = {
      {"AudioDeviceStop", setup.aggregate, true, 0},
      {"AudioDeviceDestroyIOProcID", setup.aggregate, true, 0},
      {"AudioHardwareDestroyAggregateDevice", setup.aggregate, false, 0},
      {"AudioHardwareDestroyProcessTap", setup.tap, false, 0},
      {"AudioDeviceStop", setup.aggregate, true, kAudioHardwareBadDeviceError},
      {"AudioDeviceDestroyIOProcID", setup.aggregate, true, kAudioHardwareBadDeviceError},
      {"AudioHardwareDestroyAggregateDevice", setup.aggregate, false, kAudioHardwareBadDeviceError},
      {"AudioHardwareDestroyProcessTap", setup.tap, false, kAudioHardwareBadObjectError},
  };
  ASSERT_EQ(calls.size(), std::size(expected));
  for (size_t i = 0; i < calls.size(); ++i) {
    EXPECT_EQ(calls[i].function, expected[i].function) << i;
    EXPECT_EQ(calls[i].object, expected[i].object) << i;
    EXPECT_EQ(calls[i].ioproc, expected[i].with_proc ? setup.proc : nullptr) << i;
    EXPECT_EQ(calls[i].status, expected[i].status) << i;
  }
  const halvo_sim::LiveCounts live = halvo_sim::live_counts();
  EXPECT_EQ(live.taps + live.aggregates + live.ioprocs + live.running_devices, 0u);
}

TEST_F(IoAndHeard, DestroyingTheAggregateTakesItsRunningIoProcs) {
  Probe probe;
  const Ducking setup = build(probe);
  ASSERT_EQ(AudioDeviceStart(setup.aggregate, setup.proc), 0);
  ASSERT_TRUE(eventually([&] { return probe.calls.load() > 2; }));
  EXPECT_EQ(halvo_sim::live_counts().running_ioprocs, 1u);
  ASSERT_EQ(AudioHardwareDestroyAggregateDevice(setup.aggregate), 0);
  const unsigned after = probe.calls.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(probe.calls.load(), after);
  EXPECT_EQ(halvo_sim::live_counts().ioprocs, 0u);
  EXPECT_EQ(AudioDeviceStop(setup.aggregate, setup.proc), kAudioHardwareBadDeviceError);
  EXPECT_FALSE(halvo_sim::muted(97));
  AudioHardwareDestroyProcessTap(setup.tap);
}

}  // namespace
