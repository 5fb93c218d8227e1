// The output streams of an aggregate with several sub-devices: one per
// sub-device that has output, each in its own sub-device's format at the
// aggregate's rate, with or without a tap.
#include "machine_test_support.h"

#include <string>
#include <vector>

using namespace machine_test;

namespace {

// A stereo and a six-channel output, and a microphone with no output.
const char* devices = R"({"devices":[
  {"id":41,"uid":"Speakers","rate":48000,"output_channels":2,"buffer_frames":64},
  {"id":42,"uid":"Surround","rate":48000,"output_channels":6,"buffer_frames":64},
  {"id":43,"uid":"Microphone","rate":48000,"input_streams":1,"output_channels":0,"buffer_frames":64}],
  "default_output":41,"processes":[{"id":97,"bundle":"com.google.Chrome","playing":true,"level":0.4}]})";

NSMutableDictionary* description(const std::vector<std::string>& subDevices, const std::string& main,
                                 const std::string& tapUID) {
  NSMutableArray* subs = [NSMutableArray array];
  for (const std::string& uid : subDevices)
    [subs addObject:[NSDictionary dictionaryWithObjectsAndKeys:[NSString stringWithUTF8String:uid.c_str()], @"uid",
                                                               nil]];
  NSMutableDictionary* dictionary = aggregate_description(main, tapUID);
  [dictionary setObject:subs forKey:@"subdevices"];
  if (tapUID.empty()) [dictionary removeObjectForKey:@"taps"];
  return dictionary;
}

struct OutputsCase {
  const char* name;
  std::vector<std::string> subDevices;
  std::string main;
  const char* tapDevice;  // nullptr: no tap
  std::vector<UInt32> channels;  // of each output stream, in order
};

class AggregateOutputs : public MachineTest, public testing::WithParamInterface<OutputsCase> {};

TEST_P(AggregateOutputs, EachOutputStreamHasItsSubDevicesFormat) {
  const OutputsCase& row = GetParam();
  load(devices);
  AudioObjectID tap = 0;
  if (row.tapDevice) {
    ASSERT_EQ(make_tap({97}, row.tapDevice, tap), 0);
  }
  AudioObjectID aggregate = 0;
  ASSERT_EQ(make_aggregate(description(row.subDevices, row.main, tap ? string_of(tap, kAudioTapPropertyUID) : ""),
                           aggregate),
            0);

  const std::vector<AudioObjectID> streams = ids_of(aggregate, kAudioDevicePropertyStreams, kAudioObjectPropertyScopeOutput);
  ASSERT_EQ(streams.size(), row.channels.size());
  std::vector<UInt32> channels;
  for (AudioObjectID stream : streams) {
    const auto format = value_of<AudioStreamBasicDescription>(stream, kAudioStreamPropertyVirtualFormat);
    channels.push_back(format.mChannelsPerFrame);
    EXPECT_EQ(format.mSampleRate, 48000.0);
    EXPECT_EQ(format.mFormatID, kAudioFormatLinearPCM);
    EXPECT_EQ(format.mBytesPerFrame, 4 * format.mChannelsPerFrame);
  }
  EXPECT_EQ(channels, row.channels);
  const auto first = value_of<AudioStreamBasicDescription>(aggregate, kAudioStreamPropertyVirtualFormat,
                                                           kAudioObjectPropertyScopeOutput);
  EXPECT_EQ(first.mChannelsPerFrame, row.channels.front()) << "the aggregate's own answer is its first stream's";

  // The IO hands each IOProc one output buffer per stream, in those formats.
  Probe probe;
  AudioDeviceIOProcID proc = nullptr;
  ASSERT_EQ(AudioDeviceCreateIOProcID(aggregate, &Probe::render, &probe, &proc), 0);
  ASSERT_EQ(AudioDeviceStart(aggregate, proc), 0);
  ASSERT_TRUE(eventually([&] { return probe.calls.load() >= 2; }));
  {
    std::lock_guard<std::mutex> hold(probe.seen_lock);
    ASSERT_EQ(probe.outputs.size(), row.channels.size());
    for (std::size_t index = 0; index < row.channels.size(); ++index) {
      EXPECT_EQ(probe.outputs[index].mNumberChannels, row.channels[index]);
      EXPECT_EQ(probe.outputs[index].mDataByteSize, 64u * 4 * row.channels[index]);
    }
  }
  EXPECT_EQ(AudioDeviceStop(aggregate, proc), 0);
  EXPECT_EQ(AudioDeviceDestroyIOProcID(aggregate, proc), 0);
  EXPECT_EQ(AudioHardwareDestroyAggregateDevice(aggregate), 0);
  if (tap) {
    EXPECT_EQ(AudioHardwareDestroyProcessTap(tap), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Aggregates, AggregateOutputs,
    testing::Values(OutputsCase{"OneDeviceNoTap", {"Speakers"}, "Speakers", nullptr, {2}},
                    OutputsCase{"TwoDevicesNoTap", {"Speakers", "Surround"}, "Speakers", nullptr, {2, 6}},
                    OutputsCase{"TwoDevicesTapOnTheFirst", {"Speakers", "Surround"}, "Speakers", "Speakers", {2, 6}},
                    OutputsCase{"TwoDevicesTapOnTheSecond", {"Speakers", "Surround"}, "Speakers", "Surround", {2, 6}},
                    OutputsCase{"SurroundMain", {"Surround", "Speakers"}, "Surround", nullptr, {6, 2}},
                    OutputsCase{"InputOnlyMain", {"Microphone", "Speakers"}, "Microphone", nullptr, {2}},
                    OutputsCase{"InputOnlyMainWithTap", {"Microphone", "Surround"}, "Microphone", "Surround", {6}}),
    [](const testing::TestParamInfo<OutputsCase>& info) { return std::string(info.param.name); });

// A tap's own format overrides reach only its device's stream.
TEST_F(AggregateOutputs, ATapsFormatIsOnlyItsDevicesStream) {
  load(std::string(devices).insert(1, R"("tap_format":{"format_flags":41},)"));
  AudioObjectID tap = 0;
  ASSERT_EQ(make_tap({97}, "Surround", tap), 0);
  AudioObjectID aggregate = 0;
  ASSERT_EQ(make_aggregate(description({"Speakers", "Surround"}, "Speakers", string_of(tap, kAudioTapPropertyUID)),
                           aggregate),
            0);
  const std::vector<AudioObjectID> streams = ids_of(aggregate, kAudioDevicePropertyStreams, kAudioObjectPropertyScopeOutput);
  ASSERT_EQ(streams.size(), 2u);
  EXPECT_EQ(value_of<AudioStreamBasicDescription>(streams[0], kAudioStreamPropertyVirtualFormat).mFormatFlags, 9u);
  EXPECT_EQ(value_of<AudioStreamBasicDescription>(streams[1], kAudioStreamPropertyVirtualFormat).mFormatFlags, 41u);
  EXPECT_EQ(AudioHardwareDestroyAggregateDevice(aggregate), 0);
  EXPECT_EQ(AudioHardwareDestroyProcessTap(tap), 0);
}

}  // namespace
