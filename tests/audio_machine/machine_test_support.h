// Shared helpers of the machine's suites: a fresh default machine per test,
// typed property access through the real HAL functions, and the objects the
// helper program builds (tap, aggregate, IOProc).
#pragma once

#import <Foundation/Foundation.h>

#include <CoreAudio/AudioHardwareTapping.h>
#include <CoreAudio/CATapDescription.h>
#include <CoreAudio/CoreAudio.h>
#include <gtest/gtest.h>

#include "simulated_audio_machine.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace machine_test {

// Element is fixed to the main one, so the helpers below can vary only selector and scope.
inline AudioObjectPropertyAddress address(AudioObjectPropertySelector selector,
                                          AudioObjectPropertyScope scope = kAudioObjectPropertyScopeGlobal) {
  return AudioObjectPropertyAddress{selector, scope, kAudioObjectPropertyElementMain};
}

// T must be the exact C type of the property, since its size is what the HAL is told it may write.
// The size that comes back is not handed on, so lists go through ids_of. For a CoreFoundation
// value the caller receives a reference it has to release.
template <typename T>
OSStatus get(AudioObjectID object, AudioObjectPropertySelector selector, T& value,
             AudioObjectPropertyScope scope = kAudioObjectPropertyScopeGlobal) {
  const AudioObjectPropertyAddress where = address(selector, scope);
  UInt32 size = sizeof(T);
  return AudioObjectGetPropertyData(object, &where, 0, nullptr, &size, &value);
}

// A failed read is recorded as a test failure without ending the test, and the zero-initialised
// value is returned, so later expectations still run.
template <typename T>
T value_of(AudioObjectID object, AudioObjectPropertySelector selector,
           AudioObjectPropertyScope scope = kAudioObjectPropertyScopeGlobal) {
  T value{};
  EXPECT_EQ(get(object, selector, value, scope), 0);
  return value;
}

// The result is in bytes, not elements, and stays 0 after a failed call.
inline UInt32 size_of(AudioObjectID object, AudioObjectPropertySelector selector,
                      AudioObjectPropertyScope scope = kAudioObjectPropertyScopeGlobal) {
  const AudioObjectPropertyAddress where = address(selector, scope);
  UInt32 size = 0;
  EXPECT_EQ(AudioObjectGetPropertyDataSize(object, &where, 0, nullptr, &size), 0);
  return size;
}

// The string value, or "<null>"; releases the caller's reference.
inline std::string string_of(AudioObjectID object, AudioObjectPropertySelector selector) {
  CFStringRef string = nullptr;
  if (get(object, selector, string) != 0) return "<error>";
  if (string == nullptr) return "<null>";
  // The characters are copied out before the release, because the buffer from UTF8String may go
  // away with the string.
  std::string text = [(NSString*)string UTF8String];
  CFRelease(string);
  return text;
}

inline std::vector<AudioObjectID> ids_of(AudioObjectID object, AudioObjectPropertySelector selector,
                                         AudioObjectPropertyScope scope = kAudioObjectPropertyScopeGlobal) {
  const UInt32 size = size_of(object, selector, scope);
  std::vector<AudioObjectID> ids(size / sizeof(AudioObjectID));
  // In: the room in ids. Out: the bytes really written. If the list shrinks between the two calls,
  // say from 12 bytes to 8, the vector goes from three ids to two and no stale zero is left at its
  // end.
  UInt32 io = size;
  const AudioObjectPropertyAddress where = address(selector, scope);
  EXPECT_EQ(AudioObjectGetPropertyData(object, &where, 0, nullptr, &io, ids.data()), 0);
  ids.resize(io / sizeof(AudioObjectID));
  return ids;
}

// The array and its numbers are autoreleased, so a pool must be in place; MachineTest makes one
// for each test.
inline NSArray* process_list(const std::vector<AudioObjectID>& processes) {
  NSMutableArray* list = [NSMutableArray array];
  for (AudioObjectID process : processes) [list addObject:[NSNumber numberWithUnsignedInt:process]];
  return list;
}

// A tap as the helper program makes it; returns the status.
inline OSStatus make_tap(const std::vector<AudioObjectID>& processes, const std::string& device_uid,
                         AudioObjectID& tap, CATapMuteBehavior mute = CATapMutedWhenTapped) {
  CATapDescription* description =
      [[CATapDescription alloc] initWithProcesses:process_list(processes)
                                     andDeviceUID:[NSString stringWithUTF8String:device_uid.c_str()]
                                       withStream:0];
  [description setName:@"Halvo browser audio during voice"];
  [description setPrivate:YES];
  [description setMuteBehavior:mute];
  const OSStatus status = AudioHardwareCreateProcessTap(description, &tap);
  // Memory is managed by hand here, so the reference from alloc is given back whether or not the
  // tap was created.
  [description release];
  return status;
}

// One device is both the master and the sole sub-device, and the tap is named by its UID rather
// than its object id. Each call makes a new UUID, so two aggregates built in one test do not
// clash. The dictionary is mutable, which lets a caller alter a key before passing it to
// make_aggregate.
inline NSMutableDictionary* aggregate_description(const std::string& device_uid, const std::string& tap_uid) {
  NSString* device = [NSString stringWithUTF8String:device_uid.c_str()];
  NSDictionary* sub = [NSDictionary dictionaryWithObjectsAndKeys:device, @"uid", nil];
  NSDictionary* tap = [NSDictionary dictionaryWithObjectsAndKeys:[NSString stringWithUTF8String:tap_uid.c_str()],
                                                                 @"uid", (id)kCFBooleanTrue, @"drift",
                                                                 [NSNumber numberWithUnsignedInt:127],
                                                                 @"drift quality", nil];
  return [NSMutableDictionary
      dictionaryWithObjectsAndKeys:@"Halvo browser audio during voice", @"name",
                                   [[NSUUID UUID] UUIDString], @"uid", (id)kCFBooleanTrue, @"private",
                                   (id)kCFBooleanFalse, @"stacked", device, @"master",
                                   [NSArray arrayWithObject:sub], @"subdevices", [NSArray arrayWithObject:tap],
                                   @"taps", (id)kCFBooleanTrue, @"tapautostart", nil];
}

inline OSStatus make_aggregate(NSDictionary* description, AudioObjectID& aggregate) {
  return AudioHardwareCreateAggregateDevice((CFDictionaryRef)description, &aggregate);
}

// What one IOProc saw and does: copies the last input buffer to the single
// output at `gain` when the layouts agree, as the helper's render does.
struct Probe {
  // Read by render outside seen_lock, so choose it before the device is started.
  float gain = 0.5f;
  // Raised as the last act of render: once it reads n, the records of the nth call are in place.
  std::atomic<unsigned> calls{0};
  std::mutex seen_lock;
  // Copies of the buffer descriptions, not of the samples; mData still points into memory that
  // belongs to the IO cycle. Read these two lists and tap_peak under seen_lock.
  std::vector<AudioBuffer> inputs;
  std::vector<AudioBuffer> outputs;
  float tap_peak = 0;

  // Static so that it fits the C callback type; the Probe arrives through client, as registered in
  // build_ducking.
  static OSStatus render(AudioObjectID, const AudioTimeStamp*, const AudioBufferList* in, const AudioTimeStamp*,
                         AudioBufferList* out, const AudioTimeStamp*, void* client) {
    Probe* probe = static_cast<Probe*>(client);
    {
      std::lock_guard<std::mutex> hold(probe->seen_lock);
      probe->inputs.assign(in->mBuffers, in->mBuffers + in->mNumberBuffers);
      probe->outputs.assign(out->mBuffers, out->mBuffers + out->mNumberBuffers);
      probe->tap_peak = 0;
      // The tap's audio is taken to be the last input buffer. Without inputs, or with a null
      // mData, the peak stays 0, so it describes this call and not an earlier one.
      if (in->mNumberBuffers > 0 && in->mBuffers[in->mNumberBuffers - 1].mData) {
        const AudioBuffer& tap = in->mBuffers[in->mNumberBuffers - 1];
        const float* samples = static_cast<const float*>(tap.mData);
        // Samples are 4-byte floats with channels interleaved: 64 stereo frames are 512 bytes,
        // hence 128 samples.
        for (UInt32 i = 0; i < tap.mDataByteSize / 4; ++i) probe->tap_peak = std::max(probe->tap_peak, std::fabs(samples[i]));
      }
    }
    if (out->mNumberBuffers == 1 && in->mNumberBuffers > 0) {
      const AudioBuffer& source = in->mBuffers[in->mNumberBuffers - 1];
      AudioBuffer& sink = out->mBuffers[0];
      // Equal byte and channel counts keep the loop inside both buffers; on any mismatch the
      // output is left untouched.
      if (source.mData && sink.mData && source.mDataByteSize == sink.mDataByteSize &&
          source.mNumberChannels == sink.mNumberChannels) {
        const float* from = static_cast<const float*>(source.mData);
        float* to = static_cast<float*>(sink.mData);
        for (UInt32 i = 0; i < source.mDataByteSize / 4; ++i) to[i] = from[i] * probe->gain;
      }
    }
    probe->calls.fetch_add(1);
    return 0;
  }
};

// What the helper program builds for one ducking set-up.
struct Ducking {
  // Fields keep these zero values when the step that fills them fails.
  AudioObjectID tap = 0;
  AudioObjectID aggregate = 0;
  AudioDeviceIOProcID proc = nullptr;
};

// Tap, aggregate and an IOProc that runs `probe`, as the helper builds them,
// not yet started.
inline Ducking build_ducking(Probe& probe, const std::vector<AudioObjectID>& processes, const std::string& device_uid,
                             CATapMuteBehavior mute = CATapMutedWhenTapped) {
  Ducking setup;
  // Each step needs the one before: the aggregate is described with the tap's UID, and the IOProc
  // is created on the aggregate. Failures are recorded but do not stop the function, so whatever
  // was built can still be given to teardown.
  EXPECT_EQ(make_tap(processes, device_uid, setup.tap, mute), 0);
  EXPECT_EQ(make_aggregate(aggregate_description(device_uid, string_of(setup.tap, kAudioTapPropertyUID)), setup.aggregate),
            0);
  // The device keeps the address of probe, so probe must outlive the IOProc, that is, last until
  // teardown.
  EXPECT_EQ(AudioDeviceCreateIOProcID(setup.aggregate, &Probe::render, &probe, &setup.proc), 0);
  return setup;
}

// Stops and removes in the helper's order; statuses are not looked at.
inline void teardown(const Ducking& setup) {
  // Reverse of building: the IOProc stops before it is removed, and the aggregate goes before the
  // tap it refers to.
  AudioDeviceStop(setup.aggregate, setup.proc);
  AudioDeviceDestroyIOProcID(setup.aggregate, setup.proc);
  AudioHardwareDestroyAggregateDevice(setup.aggregate);
  AudioHardwareDestroyProcessTap(setup.tap);
}

// Polls until `done` holds or `seconds` pass; true if it held.
inline bool eventually(const std::function<bool()>& done, double seconds = 2.0) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // One more look after the deadline catches a condition that came true during the last sleep, and
  // means done is called at least once even with seconds at 0. It may run many times, so it should
  // only observe.
  return done();
}

// Each test starts on the default machine with short IO buffers on request.
class MachineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pool_ = [[NSAutoreleasePool alloc] init];
    halvo_sim::reset();
  }
  void TearDown() override {
    // The machine is reset while the test's autoreleased objects still exist; the pool goes last.
    halvo_sim::reset();
    [pool_ release];
  }
  void load(const std::string& json) {
    std::string error;
    // A failed ASSERT returns from load alone; the calling test runs on unless it checks for fatal
    // failures itself.
    ASSERT_TRUE(halvo_sim::load_description(json, &error)) << error;
  }

 private:
  NSAutoreleasePool* pool_ = nil;
};

// The default machine's speakers at 64-frame buffers, so IO cycles are 1.3 ms.
inline const char* fast_speakers() {
  return R"({"devices":[{"id":41,"uid":"BuiltInSpeakerDevice","rate":48000,"output_channels":2,"buffer_frames":64}],
  "default_output":41,
  "processes":[{"id":97,"pid":1201,"bundle":"com.google.Chrome.helper","playing":true,"level":0.4},
               {"id":98,"pid":1188,"bundle":"com.google.Chrome","playing":true,"level":0.3},
               {"id":99,"pid":1302,"bundle":"com.apple.Safari","playing":false},
               {"id":101,"pid":1410,"bundle":"com.apple.Music","playing":true,"level":0.6}]})";
}

}  // namespace machine_test
