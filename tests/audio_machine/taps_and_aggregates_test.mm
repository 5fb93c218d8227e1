// Process taps from CATapDescription and private aggregate devices from their
// description dictionary, as the helper program builds them.
#include "machine_test_support.h"

#include <cstring>

using namespace machine_test;

namespace {

class TapsAndAggregates : public MachineTest {
 protected:
  AudioObjectID tap(const std::vector<AudioObjectID>& processes = {97, 98}) {
    AudioObjectID made = 0;
    EXPECT_EQ(make_tap(processes, "BuiltInSpeakerDevice", made), 0);
    return made;
  }
};

TEST_F(TapsAndAggregates, TapFormatFollowsTheDeviceAndItsOverrides) {
  struct Row {
    const char* machine;
    Float64 rate;
    UInt32 format_id, flags, channels, bytes_per_frame, bits;
  };
  const Row rows[] = {
      {R"({"devices":[{"id":41,"uid":"BuiltInSpeakerDevice"}]})", 48000, kAudioFormatLinearPCM, 9, 2, 8, 32},
      {R"({"devices":[{"id":41,"uid":"BuiltInSpeakerDevice","rate":44100,"output_channels":1}]})", 44100,
       kAudioFormatLinearPCM, 9, 1, 4, 32},
      {R"({"devices":[{"id":41,"uid":"BuiltInSpeakerDevice","rate":96000,"output_channels":6}]})", 96000,
       kAudioFormatLinearPCM, 9, 6, 24, 32},
      {R"({"devices":[{"id":41,"uid":"BuiltInSpeakerDevice"}],"tap_format":{"bits":16,"bytes_per_frame":4}})", 48000,
       kAudioFormatLinearPCM, 9, 2, 4, 16},
      {R"({"devices":[{"id":41,"uid":"BuiltInSpeakerDevice"}],"tap_format":{"format_flags":41,"format_id":"aac "}})",
       48000, 0x61616320, 41, 2, 8, 32},
  };
  for (const Row& row : rows) {
    load(std::string(row.machine).insert(1, R"("processes":[{"id":97,"playing":true}],)"));
    AudioObjectID made = 0;
    ASSERT_EQ(make_tap({97}, "BuiltInSpeakerDevice", made), 0) << row.machine;
    const auto format = value_of<AudioStreamBasicDescription>(made, kAudioTapPropertyFormat);
    EXPECT_EQ(format.mSampleRate, row.rate) << row.machine;
    EXPECT_EQ(format.mFormatID, row.format_id) << row.machine;
    EXPECT_EQ(format.mFormatFlags, row.flags) << row.machine;
    EXPECT_EQ(format.mChannelsPerFrame, row.channels) << row.machine;
    EXPECT_EQ(format.mBytesPerFrame, row.bytes_per_frame) << row.machine;
    EXPECT_EQ(format.mBitsPerChannel, row.bits) << row.machine;
    EXPECT_EQ(format.mFramesPerPacket, 1u);
    EXPECT_EQ(AudioHardwareDestroyProcessTap(made), 0);
  }
}

TEST_F(TapsAndAggregates, TapUidIsFreshAndNamed) {
  const AudioObjectID first = tap();
  const AudioObjectID second = tap();
  EXPECT_NE(first, second);
  const std::string uid = string_of(first, kAudioTapPropertyUID);
  EXPECT_EQ(uid.size(), 36u) << uid;
  EXPECT_NE(uid, string_of(second, kAudioTapPropertyUID));
  EXPECT_EQ(string_of(first, kAudioObjectPropertyName), "Halvo browser audio during voice");
  EXPECT_EQ(halvo_sim::live_counts().taps, 2u);
}

TEST_F(TapsAndAggregates, TapCreationFailures) {
  load(R"({"processes":[{"id":97,"playing":true},{"id":98,"vanishes":true}]})");
  struct Row {
    const char* what;
    std::vector<AudioObjectID> processes;
    const char* device;
    OSStatus expected;
  };
  const Row rows[] = {
      {"unknown device uid", {97}, "NoSuchDevice", kAudioHardwareBadDeviceError},
      {"unknown process", {97, 555}, "BuiltInSpeakerDevice", kAudioHardwareBadObjectError},
      {"vanished process", {98}, "BuiltInSpeakerDevice", kAudioHardwareBadObjectError},
      {"a device id is not a process", {41}, "BuiltInSpeakerDevice", kAudioHardwareBadObjectError},
  };
  for (const Row& row : rows) {
    AudioObjectID made = 0;
    EXPECT_EQ(make_tap(row.processes, row.device, made), row.expected) << row.what;
    EXPECT_EQ(made, 0u) << row.what;
  }
  EXPECT_EQ(AudioHardwareCreateProcessTap(nil, nullptr), kAudio_ParamError);
  EXPECT_EQ(halvo_sim::live_counts().taps, 0u);
  EXPECT_EQ(AudioHardwareDestroyProcessTap(4242), kAudioHardwareBadObjectError);
  EXPECT_EQ(AudioHardwareDestroyProcessTap(41), kAudioHardwareBadObjectError);
}

TEST_F(TapsAndAggregates, AggregateDescriptionIsValidatedAsCoreAudioWould) {
  const AudioObjectID made_tap = tap();
  const std::string tap_uid = string_of(made_tap, kAudioTapPropertyUID);
  struct Row {
    const char* what;
    void (*spoil)(NSMutableDictionary*);
    OSStatus expected;
  };
  const Row rows[] = {
      {"as built", [](NSMutableDictionary*) {}, 0},
      {"no uid", [](NSMutableDictionary* d) { [d removeObjectForKey:@"uid"]; }, kAudio_ParamError},
      {"numeric uid", [](NSMutableDictionary* d) { [d setObject:[NSNumber numberWithInt:7] forKey:@"uid"]; },
       kAudio_ParamError},
      {"numeric name", [](NSMutableDictionary* d) { [d setObject:[NSNumber numberWithInt:7] forKey:@"name"]; },
       kAudio_ParamError},
      {"string private", [](NSMutableDictionary* d) { [d setObject:@"yes" forKey:@"private"]; }, kAudio_ParamError},
      {"subdevices not an array", [](NSMutableDictionary* d) { [d setObject:@"x" forKey:@"subdevices"]; },
       kAudio_ParamError},
      {"sub-device without uid",
       [](NSMutableDictionary* d) {
         [d setObject:[NSArray arrayWithObject:[NSDictionary dictionary]] forKey:@"subdevices"];
       },
       kAudio_ParamError},
      {"tap entry not a dictionary",
       [](NSMutableDictionary* d) { [d setObject:[NSArray arrayWithObject:@"uid"] forKey:@"taps"]; },
       kAudio_ParamError},
      {"unknown sub-device",
       [](NSMutableDictionary* d) {
         NSDictionary* sub = [NSDictionary dictionaryWithObjectsAndKeys:@"Nowhere", @"uid", nil];
         [d setObject:[NSArray arrayWithObject:sub] forKey:@"subdevices"];
         [d removeObjectForKey:@"master"];
       },
       kAudioHardwareIllegalOperationError},
      {"unknown tap",
       [](NSMutableDictionary* d) {
         NSDictionary* entry = [NSDictionary dictionaryWithObjectsAndKeys:@"5A0C6E1B-0000-0000-0000-000000000000",
                                                                          @"uid", nil];
         [d setObject:[NSArray arrayWithObject:entry] forKey:@"taps"];
       },
       kAudioHardwareIllegalOperationError},
      {"master not a sub-device", [](NSMutableDictionary* d) { [d setObject:@"Elsewhere" forKey:@"master"]; },
       kAudioHardwareIllegalOperationError},
      {"nothing to aggregate",
       [](NSMutableDictionary* d) {
         [d removeObjectForKey:@"subdevices"];
         [d removeObjectForKey:@"taps"];
         [d removeObjectForKey:@"master"];
       },
       kAudioHardwareIllegalOperationError},
      {"the uid of a device", [](NSMutableDictionary* d) { [d setObject:@"BuiltInSpeakerDevice" forKey:@"uid"]; },
       kAudioHardwareIllegalOperationError},
  };
  for (const Row& row : rows) {
    NSMutableDictionary* description = aggregate_description("BuiltInSpeakerDevice", tap_uid);
    row.spoil(description);
    AudioObjectID aggregate = 0;
    EXPECT_EQ(make_aggregate(description, aggregate), row.expected) << row.what;
    EXPECT_EQ(aggregate != 0, row.expected == 0) << row.what;
    if (aggregate != 0) {
      EXPECT_EQ(make_aggregate(description, aggregate), kAudioHardwareIllegalOperationError) << "same uid twice";
      EXPECT_EQ(AudioHardwareDestroyAggregateDevice(aggregate), 0);
    }
  }
  EXPECT_EQ(AudioHardwareCreateAggregateDevice(nullptr, nullptr), kAudio_ParamError);
  EXPECT_EQ(halvo_sim::live_counts().aggregates, 0u);
}

TEST_F(TapsAndAggregates, AggregateStreamsFormatsAndRate) {
  struct Row {
    const char* machine;
    UInt32 device_inputs;
    UInt32 aggregate_inputs;
  };
  const Row rows[] = {
      {R"({"devices":[{"id":41,"uid":"BuiltInSpeakerDevice"}]})", 0, 1},
      {R"({"devices":[{"id":41,"uid":"BuiltInSpeakerDevice","input_streams":2}]})", 2, 3},
      {R"({"devices":[{"id":41,"uid":"BuiltInSpeakerDevice"}],"aggregate":{"extra_input_streams":1}})", 0, 2},
      {R"({"devices":[{"id":41,"uid":"BuiltInSpeakerDevice","input_streams":1}],"aggregate":{"extra_input_streams":2}})",
       1, 4},
      {R"({"devices":[{"id":41,"uid":"BuiltInSpeakerDevice","input_streams":2}],"aggregate":{"extra_input_streams":-1}})",
       2, 2},
  };
  for (const Row& row : rows) {
    load(std::string(row.machine).insert(1, R"("processes":[{"id":97,"playing":true}],)"));
    AudioObjectID made_tap = 0;
    ASSERT_EQ(make_tap({97}, "BuiltInSpeakerDevice", made_tap), 0);
    AudioObjectID aggregate = 0;
    ASSERT_EQ(make_aggregate(aggregate_description("BuiltInSpeakerDevice", string_of(made_tap, kAudioTapPropertyUID)),
                             aggregate),
              0);
    EXPECT_EQ(size_of(41, kAudioDevicePropertyStreams, kAudioObjectPropertyScopeInput), 4 * row.device_inputs);
    EXPECT_EQ(size_of(aggregate, kAudioDevicePropertyStreams, kAudioObjectPropertyScopeInput),
              4 * row.aggregate_inputs)
        << row.machine;
    EXPECT_EQ(size_of(aggregate, kAudioDevicePropertyStreams, kAudioObjectPropertyScopeOutput), 4u);
    // The tap's stream is the last input stream.
    const std::vector<AudioObjectID> inputs = ids_of(aggregate, kAudioDevicePropertyStreams, kAudioObjectPropertyScopeInput);
    ASSERT_FALSE(inputs.empty());
    const auto last = value_of<AudioStreamBasicDescription>(inputs.back(), kAudioStreamPropertyVirtualFormat);
    const auto tap_format = value_of<AudioStreamBasicDescription>(made_tap, kAudioTapPropertyFormat);
    EXPECT_EQ(std::memcmp(&last, &tap_format, sizeof last), 0);
    EXPECT_EQ(AudioHardwareDestroyAggregateDevice(aggregate), 0);
    EXPECT_EQ(AudioHardwareDestroyProcessTap(made_tap), 0);
  }
}

TEST_F(TapsAndAggregates, AggregateIsAGroupDeviceFollowingItsMainSubDevice) {
  load(R"({"devices":[{"id":41,"uid":"BuiltInSpeakerDevice","rate":48000}],"processes":[{"id":97,"playing":true}],
           "aggregate":{"format":{"sample_rate":44100}}})");
  AudioObjectID made_tap = 0;
  ASSERT_EQ(make_tap({97}, "BuiltInSpeakerDevice", made_tap), 0);
  NSMutableDictionary* description = aggregate_description("BuiltInSpeakerDevice", string_of(made_tap, kAudioTapPropertyUID));
  AudioObjectID aggregate = 0;
  ASSERT_EQ(make_aggregate(description, aggregate), 0);
  EXPECT_EQ(value_of<UInt32>(aggregate, kAudioDevicePropertyTransportType), kAudioDeviceTransportTypeAggregate);
  EXPECT_EQ(string_of(aggregate, kAudioDevicePropertyDeviceUID), [[description objectForKey:@"uid"] UTF8String]);
  EXPECT_EQ(value_of<Float64>(aggregate, kAudioDevicePropertyNominalSampleRate), 48000.0);
  const auto overridden = value_of<AudioStreamBasicDescription>(aggregate, kAudioStreamPropertyVirtualFormat,
                                                                 kAudioObjectPropertyScopeOutput);
  EXPECT_EQ(overridden.mSampleRate, 44100.0);
  EXPECT_EQ(overridden.mChannelsPerFrame, 2u);

  // Without a stall the change is in effect as the reload lands.
  load(R"({"devices":[{"id":41,"uid":"BuiltInSpeakerDevice","rate":44100}],"processes":[{"id":97,"playing":true}],
           "format_change":{"stall_ms":0}})");
  EXPECT_EQ(value_of<Float64>(aggregate, kAudioDevicePropertyNominalSampleRate), 44100.0) << "follows a rate change";
  const auto plain = value_of<AudioStreamBasicDescription>(aggregate, kAudioStreamPropertyVirtualFormat,
                                                            kAudioObjectPropertyScopeOutput);
  const auto tap_format = value_of<AudioStreamBasicDescription>(made_tap, kAudioTapPropertyFormat);
  EXPECT_EQ(plain.mSampleRate, 44100.0) << "the output follows the device";
  EXPECT_EQ(tap_format.mSampleRate, 48000.0) << "a tap keeps the format it was made with";
  const std::vector<AudioObjectID> devices = ids_of(kAudioObjectSystemObject, kAudioHardwarePropertyDevices);
  EXPECT_EQ(devices, (std::vector<AudioObjectID>{41, aggregate}));
  EXPECT_EQ(AudioHardwareDestroyAggregateDevice(41), kAudioHardwareIllegalOperationError);
  EXPECT_EQ(AudioHardwareDestroyAggregateDevice(aggregate), 0);
  EXPECT_EQ(AudioHardwareDestroyAggregateDevice(aggregate), kAudioHardwareBadDeviceError);
  Float64 rate = 0;
  EXPECT_EQ(get(aggregate, kAudioDevicePropertyNominalSampleRate, rate), kAudioHardwareBadObjectError);
}

TEST_F(TapsAndAggregates, AggregateComesAliveAfterTheScriptedPolls) {
  for (UInt32 polls : {1u, 2u, 5u, 0u}) {
    load(std::string(R"({"processes":[{"id":97,"playing":true}],"aggregate":{"alive_after_polls":)") +
         std::to_string(polls) + "}}");
    AudioObjectID made_tap = 0;
    ASSERT_EQ(make_tap({97}, "BuiltInSpeakerDevice", made_tap), 0);
    AudioObjectID aggregate = 0;
    ASSERT_EQ(make_aggregate(aggregate_description("BuiltInSpeakerDevice", string_of(made_tap, kAudioTapPropertyUID)),
                             aggregate),
              0);
    // Size queries are not polls.
    EXPECT_EQ(size_of(aggregate, kAudioDevicePropertyDeviceIsAlive), 4u);
    for (UInt32 read = 1; read <= 8; ++read) {
      const bool alive = polls != 0 && read >= polls;
      EXPECT_EQ(value_of<UInt32>(aggregate, kAudioDevicePropertyDeviceIsAlive), alive ? 1u : 0u)
          << "alive after " << polls << ", read " << read;
    }
    AudioHardwareDestroyAggregateDevice(aggregate);
    AudioHardwareDestroyProcessTap(made_tap);
  }
}

}  // namespace
