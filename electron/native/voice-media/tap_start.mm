#include "tap.h"

#include <CoreAudio/AudioHardwareTapping.h>
#include <CoreAudio/CATapDescription.h>
#include <CoreAudio/CoreAudio.h>

#include <cstdint>
#include <stdexcept>

#include "aggregate_description.h"
#include "autorelease_pool.h"
#include "capture_permission.h"
#include "core_audio.h"
#include "run_loop_wait.h"
#include "scoped.h"
#include "stream_format.h"
#include "stream_usage.h"

namespace voice_media {
namespace {

constexpr int readinessChecks = 30;
constexpr double readinessPauseSeconds = 0.1;

// A new aggregate takes a moment before it can run IO.
void waitUntilAlive(AudioObjectID aggregate) {
  for (int check = 1;; ++check) {
    if (readProperty<UInt32>(aggregate, kAudioDevicePropertyDeviceIsAlive) != 0) return;
    if (check == readinessChecks) throw std::runtime_error("aggregate-not-ready");
    runRunLoopFor(readinessPauseSeconds);
  }
}

// The aggregate must add exactly one input stream, the tap's, to the device's.
UInt32 aggregateInputStreams(AudioObjectID device, AudioObjectID aggregate) {
  const std::uint64_t deviceBytes = propertySize(device, kAudioDevicePropertyStreams, kAudioObjectPropertyScopeInput);
  const std::uint64_t aggregateBytes =
      propertySize(aggregate, kAudioDevicePropertyStreams, kAudioObjectPropertyScopeInput);
  if (aggregateBytes != deviceBytes + sizeof(AudioObjectID)) throw std::runtime_error("unexpected-tap-streams");
  return UInt32(aggregateBytes / sizeof(AudioObjectID));
}

}  // namespace

void Tap::start(AudioObjectID device, ProcessList processes) {
  const CFOwned<CFStringRef> deviceUID(readProperty<CFStringRef>(device, kAudioDevicePropertyDeviceUID));

  {
    const Owned<CATapDescription> description([[CATapDescription alloc] initWithProcesses:(NSArray*)processes
                                                                             andDeviceUID:(NSString*)deviceUID.get()
                                                                               withStream:0]);
    [description.get() setName:duckingObjectName];
    [description.get() setPrivate:YES];
    // The browsers fall silent on their own path only while the tap is read,
    // so a dead helper can never leave them muted.
    [description.get() setMuteBehavior:CATapMutedWhenTapped];
    check(AudioHardwareCreateProcessTap(description.get(), &tapID));
  }

  const auto tapFormat = readProperty<AudioStreamBasicDescription>(tapID, kAudioTapPropertyFormat);
  if (!isSupportedTapFormat(tapFormat)) throw std::runtime_error("unsupported-output-format");

  {
    // The description holds both UIDs: let them go now, not when the period ends.
    AutoreleasePool pool;
    const CFOwned<CFStringRef> tapUID(readProperty<CFStringRef>(tapID, kAudioTapPropertyUID));
    NSDictionary* description = aggregateDescription((NSString*)deviceUID.get(), (NSString*)tapUID.get());
    check(AudioHardwareCreateAggregateDevice((CFDictionaryRef)description, &aggregateID));
  }

  waitUntilAlive(aggregateID);
  const UInt32 inputStreams = aggregateInputStreams(device, aggregateID);

  const auto aggregateFormat = readProperty<AudioStreamBasicDescription>(
      aggregateID, kAudioStreamPropertyVirtualFormat, kAudioObjectPropertyScopeOutput);
  if (!matchesTapFormat(aggregateFormat, tapFormat)) throw std::runtime_error("unsupported-aggregate-format");

  check(AudioDeviceCreateIOProcID(aggregateID, Tap::render, this, &procID));
  requireCapturePermission(tapID);
  routeOnlyLastInputStream(aggregateID, procID, inputStreams);
  check(AudioDeviceStart(aggregateID, procID));
}

}  // namespace voice_media
