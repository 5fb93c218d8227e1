// AudioHardwareCreateProcessTap / AudioHardwareDestroyProcessTap.
#import <Foundation/Foundation.h>

#include <CoreAudio/AudioHardwareTapping.h>
#include <CoreAudio/CATapDescription.h>

#include "hal_call.h"

using halvo_sim::detail::HalEntry;
using halvo_sim::detail::Machine;
using halvo_sim::detail::TapObject;

namespace {

struct LocalPool {
  NSAutoreleasePool* pool = [[NSAutoreleasePool alloc] init];
  ~LocalPool() { [pool release]; }
};

std::string utf8(NSString* text) { return text ? std::string([text UTF8String]) : std::string(); }

OSStatus create_tap(Machine& machine, CATapDescription* description, AudioObjectID* out) {
  if (description == nil || out == NULL) return kAudio_ParamError;
  LocalPool pool;
  TapObject tap;
  NSArray* processes = [description processes];
  for (NSUInteger i = 0; i < [processes count]; ++i) {
    id entry = [processes objectAtIndex:i];
    if (![entry isKindOfClass:[NSNumber class]]) return kAudio_ParamError;
    const AudioObjectID process = [(NSNumber*)entry unsignedIntValue];
    const halvo_sim::DescribedProcess* described = machine.description.process(process);
    if (described == nullptr || described->vanishes) return kAudioHardwareBadObjectError;
    tap.processes.push_back(process);
  }
  const halvo_sim::DescribedDevice* device = [description deviceUID]
                                            ? machine.description.device_with_uid(utf8([description deviceUID]))
                                            : machine.description.device(machine.description.default_output);
  if (device == nullptr) return kAudioHardwareBadDeviceError;
  tap.stream = [description stream] ? [[description stream] integerValue] : 0;
  const long output_streams = device->output_channels > 0 ? 1 : 0;
  if (tap.stream < 0 || tap.stream >= output_streams) return kAudio_ParamError;

  tap.uid = utf8([[description UUID] UUIDString]);
  for (const auto& [id, existing] : machine.taps)
    if (existing.uid == tap.uid) return kAudioHardwareIllegalOperationError;
  tap.name = utf8([description name]);
  tap.device_uid = device->uid;
  tap.exclusive = [description isExclusive];
  tap.is_private = [description isPrivate];
  tap.mute = static_cast<long>([description isMuted]);
  tap.mono = [description isMono];
  tap.mixdown = [description isMixdown];
  if ([description deviceUID]) tap.described_device_uid = utf8([description deviceUID]);
  tap.described_stream = [description stream] != nil;
  UInt32 channels = device->output_channels;
  if ([description isMixdown]) channels = 2;
  if ([description isMono]) channels = 1;
  tap.format = machine.tap_format_for(*device, channels);
  tap.id = machine.allocate_id();
  machine.taps[tap.id] = tap;
  *out = tap.id;

  if (machine.journal.enabled()) {
    halvo_sim::JsonLine line = machine.journal.event("create_tap");
    line.field("tap", static_cast<long long>(tap.id)).field("uid", tap.uid);
    line.numbers("processes", std::vector<UInt32>(tap.processes.begin(), tap.processes.end()));
    line.field("exclusive", tap.exclusive).field("device_uid", tap.device_uid);
    line.field("stream", static_cast<long long>(tap.stream)).field("name", tap.name);
    line.field("private", tap.is_private).field("mute", static_cast<long long>(tap.mute));
    line.field("channels", tap.format.mChannelsPerFrame).field("rate", tap.format.mSampleRate);
    machine.journal.write(line);
    machine.journal_heard();
  }
  return 0;
}

OSStatus destroy_tap(Machine& machine, AudioObjectID tap) {
  if (!machine.taps.erase(tap)) return kAudioHardwareBadObjectError;
  if (machine.journal.enabled()) {
    halvo_sim::JsonLine line = machine.journal.event("destroy_tap");
    line.field("tap", static_cast<long long>(tap));
    machine.journal.write(line);
    machine.journal_heard();
  }
  return 0;
}

}  // namespace

extern "C" {

OSStatus AudioHardwareCreateProcessTap(CATapDescription* inDescription, AudioObjectID* outTapID) {
  HalEntry call("AudioHardwareCreateProcessTap", kAudioObjectUnknown);
  OSStatus status = 0;
  if (!call.faulted(status)) status = create_tap(call.machine(), inDescription, outTapID);
  if (status == 0) call.machine().settle_permission();
  if (status != 0 && call.machine().journal.enabled()) {
    halvo_sim::JsonLine line = call.machine().journal.event("create_tap_failed");
    line.field("status", static_cast<long long>(status));
    call.machine().journal.write(line);
  }
  return call.finish(status);
}

OSStatus AudioHardwareDestroyProcessTap(AudioObjectID inTapID) {
  HalEntry call("AudioHardwareDestroyProcessTap", inTapID);
  OSStatus status = 0;
  if (!call.faulted(status)) status = destroy_tap(call.machine(), inTapID);
  return call.finish(status);
}

}  // extern "C"
