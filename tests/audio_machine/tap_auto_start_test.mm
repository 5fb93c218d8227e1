// "tapautostart": an aggregate so described starts only once a tapped process
// delivers audio, and AudioDeviceStart holds its caller until then.
#include "machine_test_support.h"
#include "scratch_dir.h"

#include <atomic>
#include <cmath>
#include <future>

using namespace machine_test;

namespace {

std::atomic<unsigned> cycles{0};

OSStatus count_cycles(AudioObjectID, const AudioTimeStamp*, const AudioBufferList*, const AudioTimeStamp*,
                      AudioBufferList*, const AudioTimeStamp*, void*) {
  cycles.fetch_add(1);
  return 0;
}

// fast_speakers() with Safari (99, level 0.5) playing or not.
std::string speakers_with_safari(bool playing) {
  return R"({"devices":[{"id":41,"uid":"BuiltInSpeakerDevice","rate":48000,"output_channels":2,"buffer_frames":64}],
  "default_output":41,
  "processes":[{"id":97,"bundle":"com.google.Chrome","playing":true,"level":0.4},
               {"id":99,"bundle":"com.apple.Safari","playing":)" +
         std::string(playing ? "true" : "false") + R"(,"level":0.5}]})";
}

class TapAutoStart : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    cycles = 0;
    load(speakers_with_safari(false));
  }

  // A tap on `processes` and an aggregate carrying it, "tapautostart" set to
  // `auto_start` (nil: the key left out).
  Ducking build(const std::vector<AudioObjectID>& processes, id auto_start = (id)kCFBooleanTrue) {
    Ducking setup;
    EXPECT_EQ(make_tap(processes, "BuiltInSpeakerDevice", setup.tap), 0);
    NSMutableDictionary* description =
        aggregate_description("BuiltInSpeakerDevice", string_of(setup.tap, kAudioTapPropertyUID));
    if (auto_start == nil) [description removeObjectForKey:@"tapautostart"];
    else [description setObject:auto_start forKey:@"tapautostart"];
    EXPECT_EQ(make_aggregate(description, setup.aggregate), 0);
    EXPECT_EQ(AudioDeviceCreateIOProcID(setup.aggregate, &count_cycles, nullptr, &setup.proc), 0);
    return setup;
  }

  static std::future<OSStatus> start_elsewhere(const Ducking& setup, bool with_proc = true) {
    return std::async(std::launch::async, [=] {
      return AudioDeviceStart(setup.aggregate, with_proc ? setup.proc : nullptr);
    });
  }

  static bool still_waiting(std::future<OSStatus>& start) {
    return start.wait_for(std::chrono::milliseconds(150)) == std::future_status::timeout;
  }

  static void teardown(const Ducking& setup) {
    AudioDeviceStop(setup.aggregate, setup.proc);
    AudioDeviceDestroyIOProcID(setup.aggregate, setup.proc);
    AudioHardwareDestroyAggregateDevice(setup.aggregate);
    AudioHardwareDestroyProcessTap(setup.tap);
  }
};

TEST_F(TapAutoStart, StartReturnsAtOnceWhenATappedProcessPlaysOrTheKeyIsOff) {
  struct Row {
    const char* name;
    std::vector<AudioObjectID> tapped;
    id auto_start;
  };
  const Row rows[] = {{"tapped process playing", {97, 99}, (id)kCFBooleanTrue},
                      {"key left out, nothing tapped playing", {99}, nil},
                      {"key false, nothing tapped playing", {99}, (id)kCFBooleanFalse},
                      {"key zero, nothing tapped playing", {99}, [NSNumber numberWithInt:0]}};
  for (const Row& row : rows) {
    const Ducking setup = build(row.tapped, row.auto_start);
    auto start = start_elsewhere(setup);
    ASSERT_EQ(start.wait_for(std::chrono::seconds(2)), std::future_status::ready) << row.name;
    EXPECT_EQ(start.get(), 0) << row.name;
    EXPECT_EQ(halvo_sim::live_counts().running_devices, 1u) << row.name;
    teardown(setup);
  }
}

TEST_F(TapAutoStart, StartHoldsTheCallerUntilATappedProcessPlays) {
  for (const bool with_proc : {true, false}) {
    load(speakers_with_safari(false));
    const Ducking setup = build({99});
    auto start = start_elsewhere(setup, with_proc);
    ASSERT_TRUE(still_waiting(start)) << "with IOProc: " << with_proc;
    // Not yet running: no IO, and the tap silences nobody.
    EXPECT_EQ(halvo_sim::live_counts().running_devices, 0u);
    EXPECT_EQ(halvo_sim::live_counts().running_ioprocs, 0u);
    EXPECT_EQ(halvo_sim::io_cycles(setup.aggregate), 0u);
    EXPECT_FALSE(halvo_sim::muted(99));
    EXPECT_NEAR(halvo_sim::heard_level(97), 0.4, 1e-9) << "an untapped process is heard in full";

    load(speakers_with_safari(true));
    ASSERT_EQ(start.wait_for(std::chrono::seconds(2)), std::future_status::ready);
    EXPECT_EQ(start.get(), 0);
    EXPECT_TRUE(halvo_sim::muted(99)) << "running now, so the tap is read";
    if (with_proc) {
      EXPECT_TRUE(eventually([] { return cycles.load() > 2; }));
    } else {
      AudioDeviceStop(setup.aggregate, nullptr);
    }
    teardown(setup);
  }
}

TEST_F(TapAutoStart, AWaitingStartEndsWhenWhatItWaitsOnGoesAway) {
  struct Row {
    const char* name;
    void (*take_away)(const Ducking&);
    OSStatus status;
  };
  const Row rows[] = {
      {"aggregate destroyed", [](const Ducking& s) { AudioHardwareDestroyAggregateDevice(s.aggregate); },
       kAudioHardwareBadDeviceError},
      {"tap destroyed", [](const Ducking& s) { AudioHardwareDestroyProcessTap(s.tap); }, kAudioHardwareBadObjectError},
      {"IOProc destroyed", [](const Ducking& s) { AudioDeviceDestroyIOProcID(s.aggregate, s.proc); },
       kAudioHardwareIllegalOperationError},
      {"machine reset", [](const Ducking&) { halvo_sim::reset(); }, kAudioHardwareBadDeviceError},
  };
  for (const Row& row : rows) {
    load(speakers_with_safari(false));
    const Ducking setup = build({99});
    auto start = start_elsewhere(setup);
    ASSERT_TRUE(still_waiting(start)) << row.name;
    row.take_away(setup);
    ASSERT_EQ(start.wait_for(std::chrono::seconds(2)), std::future_status::ready) << row.name;
    EXPECT_EQ(start.get(), row.status) << row.name;
    EXPECT_EQ(halvo_sim::live_counts().running_devices, 0u) << row.name;
    teardown(setup);
  }
}

TEST_F(TapAutoStart, TheJournalShowsTheWaitAndItsEnd) {
  // A folder of its own: another build's suite may run this test meanwhile.
  const halvo_test::ScratchDir scratch;
  const std::string path = scratch.file("journal.jsonl");
  ASSERT_TRUE(halvo_sim::set_journal(path));
  const Ducking setup = build({99});
  auto start = start_elsewhere(setup);
  ASSERT_TRUE(still_waiting(start));
  AudioHardwareDestroyAggregateDevice(setup.aggregate);
  ASSERT_EQ(start.get(), kAudioHardwareBadDeviceError);
  teardown(setup);
  halvo_sim::set_journal("");

  NSString* text = [NSString stringWithContentsOfFile:[NSString stringWithUTF8String:path.c_str()]
                                             encoding:NSUTF8StringEncoding
                                                error:NULL];
  ASSERT_NE(text, nil);
  std::vector<std::string> events;
  NSDictionary* waiting = nil;
  NSArray* lines = [text componentsSeparatedByString:@"\n"];
  for (NSUInteger i = 0; i < [lines count]; ++i) {
    NSData* data = [[lines objectAtIndex:i] dataUsingEncoding:NSUTF8StringEncoding];
    if ([data length] == 0) continue;
    NSDictionary* line = [NSJSONSerialization JSONObjectWithData:data options:0 error:NULL];
    const std::string event = [[line objectForKey:@"event"] UTF8String];
    if (event == "start_waiting") waiting = line;
    if (event == "start_waiting" || event == "start_failed" || event == "start" || event == "destroy_aggregate")
      events.push_back(event);
  }
  EXPECT_EQ(events, (std::vector<std::string>{"start_waiting", "destroy_aggregate", "start_failed"}));
  ASSERT_NE(waiting, nil);
  EXPECT_EQ([[waiting objectForKey:@"device"] unsignedIntValue], setup.aggregate);
}

}  // namespace
