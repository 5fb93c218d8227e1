// The described call latency: every HAL call waits it out, and waits without
// holding up the machine, as a caller of the audio server on a Mac would.
#include "machine_test_support.h"

using namespace machine_test;

namespace {

class CallLatency : public MachineTest {};

double seconds_since(std::chrono::steady_clock::time_point started) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

OSStatus count_cycle(AudioObjectID, const AudioTimeStamp*, const AudioBufferList*, const AudioTimeStamp*,
                     AudioBufferList*, const AudioTimeStamp*, void*) {
  return 0;
}

TEST_F(CallLatency, EveryCallWaitsTheDescribedLatency) {
  load(R"({"call_latency_us":3000,"processes":[{"id":97,"bundle":"com.google.Chrome","playing":true}]})");
  constexpr int reads = 4;
  auto started = std::chrono::steady_clock::now();
  for (int i = 0; i < reads; ++i)
    EXPECT_EQ(value_of<UInt32>(97, kAudioProcessPropertyIsRunningOutput), 1u) << "the answer is unchanged";
  EXPECT_GE(seconds_since(started), reads * 0.003);

  // Object calls are messages too, failing ones included.
  started = std::chrono::steady_clock::now();
  EXPECT_EQ(AudioHardwareDestroyProcessTap(12345), kAudioHardwareBadObjectError);
  EXPECT_GE(seconds_since(started), 0.003);

  load(R"({"processes":[{"id":97,"bundle":"com.google.Chrome","playing":true}]})");
  constexpr int quick_reads = 40;
  started = std::chrono::steady_clock::now();
  for (int i = 0; i < quick_reads; ++i) (void)value_of<UInt32>(97, kAudioProcessPropertyIsRunningOutput);
  EXPECT_LT(seconds_since(started), quick_reads * 0.003) << "without the key a call does not wait";
}

TEST_F(CallLatency, WaitDoesNotHoldUpTheMachine) {
  load(fast_speakers());
  AudioDeviceIOProcID proc = nullptr;
  ASSERT_EQ(AudioDeviceCreateIOProcID(41, &count_cycle, nullptr, &proc), 0);
  ASSERT_EQ(AudioDeviceStart(41, proc), 0);
  ASSERT_TRUE(eventually([] { return halvo_sim::io_cycles(41) > 0; }));

  load(std::string(fast_speakers()).insert(1, R"("call_latency_us":60000,)"));
  const unsigned long long before = halvo_sim::io_cycles(41);
  (void)value_of<Float64>(41, kAudioDevicePropertyNominalSampleRate);
  // 60 ms is 45 cycles of 64 frames at 48 kHz; the IO thread needs the
  // machine's mutex for every one of them.
  EXPECT_GE(halvo_sim::io_cycles(41) - before, 10u);
}

TEST_F(CallLatency, BadLatenciesKeepTheMachine) {
  load(R"({"call_latency_us":0,"processes":[{"id":97}]})");
  const char* bad[] = {
      R"({"call_latency_us":-1})",
      R"({"call_latency_us":2.5})",
      R"({"call_latency_us":"10"})",
      R"({"call_latency_us":100001})",
  };
  for (const char* json : bad) {
    std::string error;
    EXPECT_FALSE(halvo_sim::load_description(json, &error)) << json;
    EXPECT_NE(error.find("call_latency_us"), std::string::npos) << error;
    EXPECT_EQ(ids_of(kAudioObjectSystemObject, kAudioHardwarePropertyProcessObjectList), std::vector<AudioObjectID>{97})
        << json;
  }
}

}  // namespace
