// The audio-capture permission as a Mac enforces it: without it every call
// succeeds, taps deliver zeros and their mute still applies; only writing a
// tap's description back says so. Undecided, the first IOProc on an aggregate
// carrying a tap holds its caller until the person answers.
#include "machine_test_support.h"
#include "scratch_dir.h"

#include <atomic>
#include <cmath>
#include <future>

using namespace machine_test;

namespace {

std::atomic<unsigned> cycles{0};
std::atomic<float> input_peak{0};

OSStatus record_input(AudioObjectID, const AudioTimeStamp*, const AudioBufferList* input, const AudioTimeStamp*,
                      AudioBufferList*, const AudioTimeStamp*, void*) {
  float peak = 0;
  for (UInt32 b = 0; b < input->mNumberBuffers; ++b) {
    const AudioBuffer& buffer = input->mBuffers[b];
    if (buffer.mData == nullptr) continue;
    const float* samples = static_cast<const float*>(buffer.mData);
    for (UInt32 i = 0; i < buffer.mDataByteSize / sizeof(float); ++i) peak = std::max(peak, std::fabs(samples[i]));
  }
  input_peak.store(std::max(input_peak.load(), peak));
  cycles.fetch_add(1);
  return 0;
}

std::string speakers_with(const char* permission, const std::string& extra = "") {
  std::string json = fast_speakers();
  json.pop_back();
  return json + ",\"capture_permission\":\"" + permission + "\"" + (extra.empty() ? "" : "," + extra) + "}";
}

const AudioObjectPropertyAddress description_address = address(kAudioTapPropertyDescription);

OSStatus write_back(AudioObjectID tap, CATapDescription* description) {
  return AudioObjectSetPropertyData(tap, &description_address, 0, nullptr, sizeof(description), &description);
}

class CapturePermission : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    cycles = 0;
    input_peak = 0;
  }

  // Tap and aggregate as the helper makes them, without "tapautostart".
  Ducking build(const std::vector<AudioObjectID>& processes = {97}) {
    Ducking setup;
    EXPECT_EQ(make_tap(processes, "BuiltInSpeakerDevice", setup.tap), 0);
    NSMutableDictionary* description =
        aggregate_description("BuiltInSpeakerDevice", string_of(setup.tap, kAudioTapPropertyUID));
    [description removeObjectForKey:@"tapautostart"];
    EXPECT_EQ(make_aggregate(description, setup.aggregate), 0);
    return setup;
  }

  static std::future<OSStatus> create_elsewhere(Ducking& setup) {
    return std::async(std::launch::async, [&setup] {
      return AudioDeviceCreateIOProcID(setup.aggregate, &record_input, nullptr, &setup.proc);
    });
  }

  // The probe as the helper makes it: read the description, write it back.
  static OSStatus probe(AudioObjectID tap) {
    CATapDescription* description = nil;
    UInt32 size = sizeof(description);
    if (OSStatus status = AudioObjectGetPropertyData(tap, &description_address, 0, nullptr, &size, &description))
      return status;
    const OSStatus status = write_back(tap, description);
    [description release];
    return status;
  }

  static std::vector<std::string> journal_events(const std::string& path) {
    std::vector<std::string> events;
    NSString* text = [NSString stringWithContentsOfFile:[NSString stringWithUTF8String:path.c_str()]
                                               encoding:NSUTF8StringEncoding
                                                  error:NULL];
    NSArray* lines = [text componentsSeparatedByString:@"\n"];
    for (NSUInteger i = 0; i < [lines count]; ++i) {
      NSData* data = [[lines objectAtIndex:i] dataUsingEncoding:NSUTF8StringEncoding];
      if ([data length] == 0) continue;
      NSDictionary* entry = [NSJSONSerialization JSONObjectWithData:data options:0 error:NULL];
      NSString* event = [entry objectForKey:@"event"];
      if ([event hasPrefix:@"permission"])
        events.push_back(std::string([event UTF8String]) + ":" + [[entry objectForKey:@"permission"] UTF8String]);
    }
    return events;
  }
};

TEST_F(CapturePermission, TheDescriptionReadBackIsARetainedCopyOfWhatTheTapWasMadeFrom) {
  load(fast_speakers());
  AudioObjectID tap = 0;
  ASSERT_EQ(make_tap({97, 101}, "BuiltInSpeakerDevice", tap), 0);
  CATapDescription* description = nil;
  UInt32 size = sizeof(description);
  ASSERT_EQ(AudioObjectGetPropertyData(tap, &description_address, 0, nullptr, &size, &description), 0);
  EXPECT_EQ(size, sizeof(description));
  ASSERT_TRUE([description isKindOfClass:[CATapDescription class]]);
  EXPECT_EQ([description retainCount], 1u) << "the caller owns it";
  EXPECT_TRUE([[description processes] isEqualToArray:process_list({97, 101})]);
  EXPECT_EQ(std::string([[[description UUID] UUIDString] UTF8String]), string_of(tap, kAudioTapPropertyUID));
  EXPECT_TRUE([[description name] isEqualToString:@"Halvo browser audio during voice"]);
  EXPECT_TRUE([[description deviceUID] isEqualToString:@"BuiltInSpeakerDevice"]);
  EXPECT_EQ([[description stream] integerValue], 0);
  EXPECT_TRUE([description isPrivate]);
  EXPECT_FALSE([description isExclusive]);
  EXPECT_FALSE([description isMono]);
  EXPECT_FALSE([description isMixdown]);
  EXPECT_EQ([description isMuted], CATapMutedWhenTapped);
  CATapDescription* second = nil;
  ASSERT_EQ(AudioObjectGetPropertyData(tap, &description_address, 0, nullptr, &size, &second), 0);
  EXPECT_NE(second, description) << "a fresh object each read";
  [second release];
  [description release];
}

TEST_F(CapturePermission, OnlyATapsDescriptionIsSettableAndWhatAWriteAnswersDependsOnThePermission) {
  struct Case {
    const char* permission;
    OSStatus write;
  } cases[] = {{"granted", 0}, {"denied", kAudioDevicePermissionsError}, {"undecided", kAudioDevicePermissionsError}};
  for (const Case& entry : cases) {
    halvo_sim::reset();
    load(speakers_with(entry.permission));
    AudioObjectID tap = 0;
    ASSERT_EQ(make_tap({97}, "BuiltInSpeakerDevice", tap), 0);
    Boolean settable = 0;
    EXPECT_EQ(AudioObjectIsPropertySettable(tap, &description_address, &settable), 0);
    EXPECT_TRUE(settable) << entry.permission;
    const AudioObjectPropertyAddress uid = address(kAudioTapPropertyUID);
    EXPECT_EQ(AudioObjectIsPropertySettable(tap, &uid, &settable), 0);
    EXPECT_FALSE(settable);
    EXPECT_EQ(AudioObjectIsPropertySettable(41, &description_address, &settable), kAudioHardwareUnknownPropertyError);
    EXPECT_EQ(probe(tap), entry.write) << entry.permission;
    CATapDescription* description = nil;
    UInt32 size = sizeof(description);
    ASSERT_EQ(AudioObjectGetPropertyData(tap, &description_address, 0, nullptr, &size, &description), 0);
    EXPECT_EQ(AudioObjectSetPropertyData(tap, &description_address, 0, nullptr, 4, &description),
              kAudioHardwareBadPropertySizeError);
    NSString* other = @"not a description";
    EXPECT_EQ(AudioObjectSetPropertyData(tap, &description_address, 0, nullptr, sizeof(other), &other),
              kAudio_ParamError);
    [description release];
  }
}

struct Answer {
  const char* permission;
  float inputPeak;
  float peakTolerance;
  OSStatus probe;
};

class CapturePermissionAnswer : public CapturePermission, public testing::WithParamInterface<Answer> {};

// Either way every call succeeds and the tap's mute applies while the
// aggregate runs: only what the tap delivers, and the probe, tell them apart.
TEST_P(CapturePermissionAnswer, EveryCallSucceedsTheMuteAppliesAndTheTapDeliversWhatThePermissionAllows) {
  const Answer& answer = GetParam();
  load(speakers_with(answer.permission));
  Ducking setup = build();
  ASSERT_EQ(AudioDeviceCreateIOProcID(setup.aggregate, &record_input, nullptr, &setup.proc), 0);
  ASSERT_EQ(AudioDeviceStart(setup.aggregate, setup.proc), 0);
  ASSERT_TRUE(eventually([] { return cycles.load() >= 5; }));
  EXPECT_NEAR(input_peak.load(), answer.inputPeak, answer.peakTolerance);
  EXPECT_TRUE(halvo_sim::muted(97));
  EXPECT_EQ(halvo_sim::heard_level(97), 0.0) << "the browser falls silent: this IOProc writes nothing";
  EXPECT_NEAR(halvo_sim::heard_level(101), 0.6, 1e-9);
  EXPECT_EQ(probe(setup.tap), answer.probe);
  EXPECT_EQ(AudioDeviceStop(setup.aggregate, setup.proc), 0);
  EXPECT_FALSE(halvo_sim::muted(97));
}

INSTANTIATE_TEST_SUITE_P(CapturePermission, CapturePermissionAnswer,
                         testing::Values(Answer{"denied", 0.0f, 0.0f, kAudioDevicePermissionsError},
                                         Answer{"granted", 0.4f, 1e-6f, 0}),
                         [](const testing::TestParamInfo<Answer>& info) {
                           return std::string(info.param.permission);
                         });

TEST_F(CapturePermission, UndecidedTheFirstIOProcOnATapAggregateWaitsForTheAnswerWithoutHoldingTheMachine) {
  struct Case {
    const char* answer;
    OSStatus probe;
    bool delivers;
  } cases[] = {{"granted", 0, true}, {"denied", kAudioDevicePermissionsError, false}};
  for (const Case& entry : cases) {
    halvo_sim::reset();
    cycles = 0;
    input_peak = 0;
    // A folder of its own: another build's suite may run this test meanwhile.
    const halvo_test::ScratchDir scratch;
    const std::string journal = scratch.file("journal.jsonl");
    ASSERT_TRUE(halvo_sim::set_journal(journal));
    load(speakers_with("undecided"));
    // An IOProc on a plain device asks nothing.
    AudioDeviceIOProcID plain = nullptr;
    EXPECT_EQ(AudioDeviceCreateIOProcID(41, &record_input, nullptr, &plain), 0);
    EXPECT_EQ(AudioDeviceDestroyIOProcID(41, plain), 0);

    Ducking setup = build();
    auto created = create_elsewhere(setup);
    EXPECT_EQ(created.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout) << "the prompt holds it";
    // Others still reach the machine meanwhile.
    EXPECT_EQ(value_of<AudioObjectID>(kAudioObjectSystemObject, kAudioHardwarePropertyDefaultOutputDevice), 41u);
    EXPECT_FALSE(halvo_sim::muted(97));
    load(speakers_with(entry.answer));
    ASSERT_EQ(created.wait_for(std::chrono::seconds(2)), std::future_status::ready);
    EXPECT_EQ(created.get(), 0);
    EXPECT_EQ(probe(setup.tap), entry.probe) << entry.answer;
    ASSERT_EQ(AudioDeviceStart(setup.aggregate, setup.proc), 0);
    ASSERT_TRUE(eventually([] { return cycles.load() >= 5; }));
    EXPECT_EQ(input_peak.load() > 0.0f, entry.delivers) << entry.answer;

    // Decided once, for the life of the process.
    load(speakers_with(entry.answer == std::string("granted") ? "denied" : "granted"));
    EXPECT_EQ(probe(setup.tap), entry.probe) << entry.answer;
    halvo_sim::set_journal("");
    EXPECT_EQ(journal_events(journal),
              (std::vector<std::string>{"permission_prompt:undecided", std::string("permission_answered:") + entry.answer}));
  }
}

TEST_F(CapturePermission, UnansweredThePromptFailsAndEveryLaterCallFailsUntilReset) {
  load(speakers_with("undecided", "\"prompt_timeout_ms\":150"));
  Ducking setup = build();
  const auto began = std::chrono::steady_clock::now();
  EXPECT_EQ(AudioDeviceCreateIOProcID(setup.aggregate, &record_input, nullptr, &setup.proc),
            kAudioHardwareUnspecifiedError);
  const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  EXPECT_GE(waited, 0.15);
  EXPECT_LT(waited, 1.0);
  AudioObjectID device = 0;
  EXPECT_EQ(get(kAudioObjectSystemObject, kAudioHardwarePropertyDefaultOutputDevice, device),
            kAudioHardwareUnspecifiedError);
  EXPECT_EQ(AudioHardwareDestroyAggregateDevice(setup.aggregate), kAudioHardwareUnspecifiedError);
  load(speakers_with("granted"));
  EXPECT_EQ(get(kAudioObjectSystemObject, kAudioHardwarePropertyDefaultOutputDevice, device),
            kAudioHardwareUnspecifiedError)
      << "an answer after the timeout does not mend the process";
  halvo_sim::reset();
  EXPECT_EQ(get(kAudioObjectSystemObject, kAudioHardwarePropertyDefaultOutputDevice, device), 0);
}

TEST_F(CapturePermission, ADescriptionRefusesAnUnknownPermissionOrATimeoutThatIsNoWholeNumber) {
  for (const std::string& extra :
       {std::string("\"capture_permission\":\"maybe\""), std::string("\"capture_permission\":true"),
        std::string("\"prompt_timeout_ms\":-1"), std::string("\"prompt_timeout_ms\":\"soon\"")}) {
    std::string json = fast_speakers();
    json.pop_back();
    std::string error;
    EXPECT_FALSE(halvo_sim::load_description(json + "," + extra + "}", &error)) << extra;
    EXPECT_FALSE(error.empty()) << extra;
  }
}

// Every string and description a property read hands out is counted until
// the caller lets it go.
TEST_F(CapturePermission, TheLedgerCountsHandedOutStringsAndDescriptionsUntilTheyAreReleased) {
  load(fast_speakers());
  AudioObjectID tap = 0;
  ASSERT_EQ(make_tap({97}, "BuiltInSpeakerDevice", tap), 0);
  const halvo_sim::HandedOut before = halvo_sim::handed_out();
  std::vector<CFTypeRef> kept;
  const std::pair<AudioObjectID, AudioObjectPropertySelector> strings[] = {
      {41, kAudioDevicePropertyDeviceUID}, {tap, kAudioTapPropertyUID}, {41, kAudioObjectPropertyName},
      {97, kAudioProcessPropertyBundleID}};
  for (auto [object, selector] : strings) {
    CFStringRef string = nullptr;
    ASSERT_EQ(get(object, selector, string), 0);
    kept.push_back(string);
  }
  CATapDescription* description = nil;
  ASSERT_EQ(get(tap, kAudioTapPropertyDescription, description), 0);
  halvo_sim::HandedOut now = halvo_sim::handed_out();
  EXPECT_EQ(now.strings - before.strings, 4u);
  EXPECT_EQ(now.descriptions - before.descriptions, 1u);
  EXPECT_EQ(now.alive - before.alive, 5u);
  // What the caller copies is its own, not the machine's.
  NSString* copied = [(NSString*)kept[0] copy];
  for (CFTypeRef string : kept) CFRelease(string);
  [description release];
  EXPECT_EQ(halvo_sim::handed_out().alive, before.alive);
  EXPECT_TRUE([copied isEqualToString:@"BuiltInSpeakerDevice"]);
  [copied release];
}

}  // namespace
