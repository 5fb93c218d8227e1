// Faults, the description file and the journal: how tests script the machine
// and read what happened to it.
#include "machine_test_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

using namespace machine_test;

namespace {

class Control : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    char folder[] = "/tmp/audio-machine-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    folder_ = folder;
  }
  void TearDown() override {
    unsetenv("HALVO_SIM_AUDIO_MACHINE");
    unsetenv("HALVO_SIM_AUDIO_JOURNAL");
    MachineTest::TearDown();
    std::system(("rm -rf " + folder_).c_str());
  }
  // Written beside and renamed over, as the README asks of tests.
  void write_description(const std::string& json) {
    const std::string temporary = folder_ + "/machine.json.tmp";
    std::ofstream(temporary) << json;
    ASSERT_EQ(std::rename(temporary.c_str(), machine_path().c_str()), 0);
  }
  std::string machine_path() const { return folder_ + "/machine.json"; }
  std::string journal_path() const { return folder_ + "/journal.jsonl"; }

  std::vector<NSDictionary*> journal_lines() {
    std::ifstream file(journal_path());
    std::vector<NSDictionary*> lines;
    std::string line;
    while (std::getline(file, line)) {
      NSData* data = [NSData dataWithBytes:line.data() length:line.size()];
      id parsed = [NSJSONSerialization JSONObjectWithData:data options:0 error:NULL];
      EXPECT_TRUE([parsed isKindOfClass:[NSDictionary class]]) << line;
      if ([parsed isKindOfClass:[NSDictionary class]]) lines.push_back(parsed);
    }
    return lines;
  }
  static std::string event(NSDictionary* line) { return [[line objectForKey:@"event"] UTF8String]; }

  std::string folder_;
};

OSStatus read_bundle(AudioObjectID process) {
  CFStringRef bundle = nullptr;
  const OSStatus status = get(process, kAudioProcessPropertyBundleID, bundle);
  if (bundle) CFRelease(bundle);
  return status;
}

TEST_F(Control, FaultsFireOnceAlwaysAndAfterSkipping) {
  struct Row {
    const char* fault;
    std::vector<OSStatus> statuses;  // of successive pbid reads of process 97
  };
  const OSStatus bad = kAudioHardwareBadObjectError;
  const Row rows[] = {
      {R"({"call":"AudioObjectGetPropertyData","selector":"pbid","status":"!obj"})", {bad, 0, 0, 0}},
      {R"({"call":"AudioObjectGetPropertyData","selector":"pbid","status":"!obj","times":2})", {bad, bad, 0, 0}},
      {R"({"call":"AudioObjectGetPropertyData","selector":"pbid","status":560947818,"times":"always"})",
       {bad, bad, bad, bad}},
      {R"({"call":"AudioObjectGetPropertyData","selector":"pbid","status":"!obj","after":2})", {0, 0, bad, 0}},
      {R"({"call":"AudioObjectGetPropertyData","object":98,"status":"!obj","times":"always"})", {0, 0, 0, 0}},
      {R"({"call":"AudioObjectGetPropertyData","object":"process","selector":"pbid","status":-50})",
       {kAudio_ParamError, 0, 0, 0}},
      {R"({"call":"AudioObjectGetPropertyData","object":"device","status":-50,"times":"always"})", {0, 0, 0, 0}},
      {R"({"call":"AudioObjectGetPropertyDataSize","selector":"pbid","status":-50})", {0, 0, 0, 0}},
  };
  for (const Row& row : rows) {
    load(std::string(R"({"processes":[{"id":97,"bundle":"com.google.Chrome"},{"id":98}],"faults":[)") + row.fault +
         "]}");
    std::vector<OSStatus> seen;
    for (size_t i = 0; i < row.statuses.size(); ++i) seen.push_back(read_bundle(97));
    EXPECT_EQ(seen, row.statuses) << row.fault;
  }
}

TEST_F(Control, FaultsOnObjectCallsAndScopes) {
  load(R"({"processes":[{"id":97,"playing":true}],"faults":[
      {"call":"AudioHardwareCreateProcessTap","status":"nope"},
      {"call":"AudioObjectGetPropertyDataSize","object":"aggregate","selector":"stm#","scope":"inpt","status":"!siz"},
      {"call":"AudioDeviceStart","object":"aggregate","status":-50,"times":"always"}]})");
  AudioObjectID tap = 0;
  EXPECT_EQ(make_tap({97}, "BuiltInSpeakerDevice", tap), kAudioHardwareIllegalOperationError);
  EXPECT_EQ(halvo_sim::live_counts().taps, 0u);
  ASSERT_EQ(make_tap({97}, "BuiltInSpeakerDevice", tap), 0) << "fired once";
  AudioObjectID aggregate = 0;
  ASSERT_EQ(make_aggregate(aggregate_description("BuiltInSpeakerDevice", string_of(tap, kAudioTapPropertyUID)), aggregate), 0);
  const AudioObjectPropertyAddress input = address(kAudioDevicePropertyStreams, kAudioObjectPropertyScopeInput);
  const AudioObjectPropertyAddress output = address(kAudioDevicePropertyStreams, kAudioObjectPropertyScopeOutput);
  UInt32 size = 0;
  EXPECT_EQ(AudioObjectGetPropertyDataSize(41, &input, 0, nullptr, &size), 0) << "a device is not the aggregate";
  EXPECT_EQ(AudioObjectGetPropertyDataSize(aggregate, &output, 0, nullptr, &size), 0) << "other scope";
  EXPECT_EQ(AudioObjectGetPropertyDataSize(aggregate, &input, 0, nullptr, &size), kAudioHardwareBadPropertySizeError);
  AudioDeviceIOProcID proc = nullptr;
  ASSERT_EQ(AudioDeviceCreateIOProcID(
                aggregate, [](AudioObjectID, const AudioTimeStamp*, const AudioBufferList*, const AudioTimeStamp*,
                              AudioBufferList*, const AudioTimeStamp*, void*) -> OSStatus { return 0; },
                nullptr, &proc),
            0);
  EXPECT_EQ(AudioDeviceStart(aggregate, proc), kAudio_ParamError);
  EXPECT_EQ(AudioDeviceStart(aggregate, proc), kAudio_ParamError);
  EXPECT_EQ(halvo_sim::live_counts().running_ioprocs, 0u) << "a failed start starts nothing";
  EXPECT_EQ(halvo_sim::faults_fired(), 4u);
}

TEST_F(Control, BlockingFaultDelaysTheAnswerButNotOtherThreads) {
  load(R"({"faults":[{"call":"AudioObjectGetPropertyData","selector":"nsrt","block_ms":150}]})");
  const auto started = std::chrono::steady_clock::now();
  std::atomic<bool> answered{false};
  std::thread other([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    (void)value_of<AudioObjectID>(kAudioObjectSystemObject, kAudioHardwarePropertyDefaultOutputDevice);
    answered = true;
  });
  const Float64 rate = value_of<Float64>(41, kAudioDevicePropertyNominalSampleRate);
  const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  other.join();
  EXPECT_EQ(rate, 48000.0) << "a block without a status answers normally";
  EXPECT_GE(waited, 0.15);
  EXPECT_LT(waited, 1.0);
  EXPECT_TRUE(answered.load());
  const auto again = std::chrono::steady_clock::now();
  (void)value_of<Float64>(41, kAudioDevicePropertyNominalSampleRate);
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - again).count(), 0.1) << "once";
}

TEST_F(Control, BadDescriptionsKeepTheMachine) {
  load(R"({"processes":[{"id":97,"bundle":"com.google.Chrome","playing":true}]})");
  const char* bad[] = {
      "{not json",
      R"({"processes":[{"id":97,"bundel":"typo"}]})",
      R"({"processes":[{"id":97},{"id":97}]})",
      R"({"devices":[{"id":41,"uid":"A"}],"default_output":42})",
      R"({"processes":[{"id":"97"}]})",
      R"({"faults":[{"call":"AudioObjectGetPropertyData"}]})",
      R"({"faults":[{"call":"AudioObjectFly","status":-50}]})",
      R"({"aggregate":{"io":"loud"}})",
      R"({"format_change":{"taps":"sideways"}})",
      R"({"format_change":{"stall_ms":60001}})",
      R"({"format_change":{"stall":200}})",
  };
  for (const char* json : bad) {
    std::string error;
    EXPECT_FALSE(halvo_sim::load_description(json, &error)) << json;
    EXPECT_FALSE(error.empty()) << json;
    EXPECT_EQ(ids_of(kAudioObjectSystemObject, kAudioHardwarePropertyProcessObjectList), std::vector<AudioObjectID>{97})
        << json;
  }
}

TEST_F(Control, DescriptionFileIsReadAgainWhenItChanges) {
  write_description(R"({"processes":[{"id":97,"bundle":"com.google.Chrome","playing":false}]})");
  setenv("HALVO_SIM_AUDIO_MACHINE", machine_path().c_str(), 1);
  halvo_sim::reset_from_environment();
  EXPECT_EQ(value_of<UInt32>(97, kAudioProcessPropertyIsRunningOutput), 0u);

  write_description(R"({"devices":[{"id":41,"uid":"BuiltInSpeakerDevice","rate":44100},{"id":50,"uid":"Headphones"}],
                        "default_output":50,
                        "processes":[{"id":97,"bundle":"com.google.Chrome","playing":true},{"id":98}]})");
  EXPECT_TRUE(eventually([] {
    UInt32 playing = 0;
    return get(97, kAudioProcessPropertyIsRunningOutput, playing) == 0 && playing == 1;
  })) << "a browser starts";
  EXPECT_EQ(value_of<AudioObjectID>(kAudioObjectSystemObject, kAudioHardwarePropertyDefaultOutputDevice), 50u);
  EXPECT_EQ(value_of<Float64>(41, kAudioDevicePropertyNominalSampleRate), 44100.0);
  EXPECT_EQ(ids_of(kAudioObjectSystemObject, kAudioHardwarePropertyProcessObjectList),
            (std::vector<AudioObjectID>{97, 98}));

  // A broken file keeps what was there.
  write_description("{broken");
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  (void)size_of(kAudioObjectSystemObject, kAudioHardwarePropertyProcessObjectList);
  EXPECT_EQ(value_of<AudioObjectID>(kAudioObjectSystemObject, kAudioHardwarePropertyDefaultOutputDevice), 50u);

  write_description(R"({"processes":[{"id":98,"vanishes":true}]})");
  EXPECT_TRUE(eventually([] { return read_bundle(98) == kAudioHardwareBadObjectError; })) << "a process vanishes";
}

TEST_F(Control, ReloadKeepsLiveObjectsAndRefusesTheirIds) {
  AudioObjectID tap = 0;
  ASSERT_EQ(make_tap({97}, "BuiltInSpeakerDevice", tap), 0);
  std::string error;
  EXPECT_FALSE(halvo_sim::load_description(
      std::string(R"({"processes":[{"id":)") + std::to_string(tap) + "}]}", &error));
  EXPECT_NE(error.find("live"), std::string::npos) << error;
  load(R"({"processes":[{"id":97,"playing":true}]})");
  EXPECT_EQ(halvo_sim::live_counts().taps, 1u);
  EXPECT_NE(string_of(tap, kAudioTapPropertyUID), "<error>");
}

TEST_F(Control, JournalTellsWhatHappened) {
  setenv("HALVO_SIM_AUDIO_JOURNAL", journal_path().c_str(), 1);
  halvo_sim::reset_from_environment();
  load(fast_speakers());
  (void)string_of(97, kAudioProcessPropertyBundleID);
  AudioObjectID tap = 0;
  ASSERT_EQ(make_tap({97, 98}, "BuiltInSpeakerDevice", tap), 0);
  NSMutableDictionary* description = aggregate_description("BuiltInSpeakerDevice", string_of(tap, kAudioTapPropertyUID));
  AudioObjectID aggregate = 0;
  ASSERT_EQ(make_aggregate(description, aggregate), 0);
  [description removeObjectForKey:@"uid"];
  AudioObjectID refused = 0;
  ASSERT_EQ(make_aggregate(description, refused), kAudio_ParamError);
  AudioDeviceIOProcID proc = nullptr;
  ASSERT_EQ(AudioDeviceCreateIOProcID(
                aggregate, [](AudioObjectID, const AudioTimeStamp*, const AudioBufferList*, const AudioTimeStamp*,
                              AudioBufferList*, const AudioTimeStamp*, void*) -> OSStatus { return 0; },
                nullptr, &proc),
            0);
  std::vector<unsigned char> usage(16, 0);
  std::memcpy(usage.data(), &proc, sizeof proc);
  const UInt32 count_and_flag[] = {1, 1};
  std::memcpy(usage.data() + 8, count_and_flag, sizeof count_and_flag);
  const AudioObjectPropertyAddress where = address(kAudioDevicePropertyIOProcStreamUsage, kAudioObjectPropertyScopeInput);
  ASSERT_EQ(AudioObjectSetPropertyData(aggregate, &where, 0, nullptr, 16, usage.data()), 0);
  ASSERT_EQ(AudioDeviceStart(aggregate, proc), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  ASSERT_EQ(AudioDeviceStop(aggregate, proc), 0);
  AudioDeviceDestroyIOProcID(aggregate, proc);
  AudioHardwareDestroyAggregateDevice(aggregate);
  AudioHardwareDestroyProcessTap(tap);

  const std::vector<NSDictionary*> lines = journal_lines();
  ASSERT_FALSE(lines.empty());
  double last_t = -1;
  std::vector<std::string> lifecycle;
  NSDictionary* create_tap = nil;
  NSDictionary* create_aggregate = nil;
  NSDictionary* failed = nil;
  NSDictionary* bundle_call = nil;
  NSDictionary* usage_line = nil;
  size_t heard_while_running = 0;
  bool running = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    NSDictionary* line = lines[i];
    const double t = [[line objectForKey:@"t"] doubleValue];
    EXPECT_GE(t, last_t) << "time runs forward";
    last_t = t;
    const std::string name = event(line);
    if (name == "create_tap" || name == "destroy_tap" || name == "create_aggregate" || name == "destroy_aggregate" ||
        name == "create_ioproc" || name == "destroy_ioproc" || name == "start" || name == "stop") {
      lifecycle.push_back(name);
      ASSERT_LT(i + 1, lines.size());
      EXPECT_EQ(event(lines[i + 1]), "heard") << "heard right after " << name;
    }
    if (name == "start") running = true;
    if (name == "stop") {
      running = false;
      NSDictionary* after = [lines[i + 1] objectForKey:@"levels"];
      EXPECT_DOUBLE_EQ([[after objectForKey:@"97"] doubleValue], 0.4) << "full level right after stop";
    }
    if (name == "heard" && running) {
      ++heard_while_running;
      NSArray* muted = [line objectForKey:@"muted"];
      EXPECT_TRUE([muted containsObject:[NSNumber numberWithInt:97]]);
      EXPECT_FALSE([muted containsObject:[NSNumber numberWithInt:101]]);
    }
    if (name == "create_tap") create_tap = line;
    if (name == "create_aggregate") create_aggregate = line;
    if (name == "create_aggregate_failed") failed = line;
    if (name == "stream_usage") usage_line = line;
    if (name == "call" && [[line objectForKey:@"selector"] isEqual:@"pbid"]) bundle_call = line;
  }
  EXPECT_EQ(event(lines.front()), "machine");
  EXPECT_EQ(lifecycle, (std::vector<std::string>{"create_tap", "create_aggregate", "create_ioproc", "start", "stop",
                                                 "destroy_ioproc", "destroy_aggregate", "destroy_tap"}));
  EXPECT_GE(heard_while_running, 2u) << "every 100 ms while running";

  ASSERT_NE(create_tap, nil);
  EXPECT_EQ([[create_tap objectForKey:@"mute"] intValue], 2);
  EXPECT_TRUE([[create_tap objectForKey:@"private"] boolValue]);
  EXPECT_TRUE([[create_tap objectForKey:@"device_uid"] isEqual:@"BuiltInSpeakerDevice"]);
  EXPECT_EQ([[create_tap objectForKey:@"processes"] count], 2u);
  ASSERT_NE(create_aggregate, nil);
  NSDictionary* recorded = [create_aggregate objectForKey:@"description"];
  ASSERT_TRUE([recorded isKindOfClass:[NSDictionary class]]);
  EXPECT_TRUE([[recorded objectForKey:@"master"] isEqual:@"BuiltInSpeakerDevice"]);
  EXPECT_EQ([[[[recorded objectForKey:@"taps"] objectAtIndex:0] objectForKey:@"drift quality"] intValue], 127);
  ASSERT_NE(failed, nil);
  EXPECT_EQ([[failed objectForKey:@"status"] intValue], kAudio_ParamError);
  ASSERT_NE(bundle_call, nil);
  EXPECT_TRUE([[bundle_call objectForKey:@"fn"] isEqual:@"get"]);
  EXPECT_EQ([[bundle_call objectForKey:@"object"] intValue], 97);
  EXPECT_TRUE([[bundle_call objectForKey:@"scope"] isEqual:@"glob"]);
  ASSERT_NE(usage_line, nil);
  EXPECT_EQ([[usage_line objectForKey:@"streams"] count], 1u);
}

}  // namespace
