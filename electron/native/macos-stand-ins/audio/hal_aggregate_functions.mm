// AudioHardwareCreateAggregateDevice / AudioHardwareDestroyAggregateDevice.
// The description is checked as Core Audio would: a malformed dictionary
// (missing or wrongly typed keys) is kAudio_ParamError; a well-formed one that
// names a sub-device or tap the machine lacks, or a UID already in use, is
// kAudioHardwareIllegalOperationError.
#import <Foundation/Foundation.h>

#include <CoreAudio/CoreAudio.h>

#include "hal_call.h"

#include <algorithm>

using halvo_sim::detail::AggregateObject;
using halvo_sim::detail::AggregateStream;
using halvo_sim::detail::HalEntry;
using halvo_sim::detail::Machine;
using halvo_sim::detail::StreamSource;

namespace {

struct LocalPool {
  NSAutoreleasePool* pool = [[NSAutoreleasePool alloc] init];
  ~LocalPool() { [pool release]; }
};

struct Refusal {
  OSStatus status;
  std::string reason;
};

id member(NSDictionary* dictionary, const char* key) {
  return [dictionary objectForKey:[NSString stringWithUTF8String:key]];
}

bool optional_of(NSDictionary* dictionary, const char* key, Class cls) {
  id value = member(dictionary, key);
  return value == nil || [value isKindOfClass:cls];
}

std::string utf8(NSString* text) { return std::string([text UTF8String]); }

// The "uid" of every dictionary in an optional array, or a refusal.
bool uid_list(NSDictionary* description, const char* key, std::vector<std::string>& uids, Refusal& refusal,
              bool tap_entries) {
  id list = member(description, key);
  if (list == nil) return true;
  if (![list isKindOfClass:[NSArray class]]) {
    refusal = Refusal{kAudio_ParamError, std::string("\"") + key + "\" is not an array"};
    return false;
  }
  for (NSUInteger i = 0; i < [(NSArray*)list count]; ++i) {
    id entry = [(NSArray*)list objectAtIndex:i];
    if (![entry isKindOfClass:[NSDictionary class]] || ![member(entry, "uid") isKindOfClass:[NSString class]]) {
      refusal = Refusal{kAudio_ParamError, std::string("an entry of \"") + key + "\" has no string \"uid\""};
      return false;
    }
    if (tap_entries && (!optional_of(entry, "drift", [NSNumber class]) ||
                        !optional_of(entry, "drift quality", [NSNumber class]))) {
      refusal = Refusal{kAudio_ParamError, "a tap entry's drift settings are not numbers"};
      return false;
    }
    uids.push_back(utf8(member(entry, "uid")));
  }
  return true;
}

std::string description_json(NSDictionary* description) {
  if (![NSJSONSerialization isValidJSONObject:description]) return "null";
  NSData* data = [NSJSONSerialization dataWithJSONObject:description options:0 error:NULL];
  if (data == nil) return "null";
  return std::string(static_cast<const char*>([data bytes]), [data length]);
}

bool build(Machine& machine, NSDictionary* description, AggregateObject& aggregate, Refusal& refusal) {
  if (description == nil || ![description isKindOfClass:[NSDictionary class]]) {
    refusal = Refusal{kAudio_ParamError, "the description is not a dictionary"};
    return false;
  }
  id uid = member(description, "uid");
  if (![uid isKindOfClass:[NSString class]] || [(NSString*)uid length] == 0) {
    refusal = Refusal{kAudio_ParamError, "\"uid\" is missing or not a string"};
    return false;
  }
  if (!optional_of(description, "name", [NSString class]) || !optional_of(description, "master", [NSString class])) {
    refusal = Refusal{kAudio_ParamError, "\"name\" or \"master\" is not a string"};
    return false;
  }
  for (const char* flag : {"private", "stacked", "tapautostart"}) {
    if (!optional_of(description, flag, [NSNumber class])) {
      refusal = Refusal{kAudio_ParamError, std::string("\"") + flag + "\" is not a number"};
      return false;
    }
  }
  std::vector<std::string> tap_uids;
  if (!uid_list(description, "subdevices", aggregate.sub_device_uids, refusal, false)) return false;
  if (!uid_list(description, "taps", tap_uids, refusal, true)) return false;

  aggregate.uid = utf8(uid);
  for (const auto& [id, existing] : machine.aggregates) {
    if (existing.uid == aggregate.uid) {
      refusal = Refusal{kAudioHardwareIllegalOperationError, "an aggregate with this uid exists"};
      return false;
    }
  }
  if (machine.description.device_with_uid(aggregate.uid)) {
    refusal = Refusal{kAudioHardwareIllegalOperationError, "a device with this uid exists"};
    return false;
  }
  aggregate.name = member(description, "name") ? utf8(member(description, "name")) : aggregate.uid;
  aggregate.is_private = member(description, "private") && [member(description, "private") boolValue];
  aggregate.stacked = member(description, "stacked") && [member(description, "stacked") boolValue];
  aggregate.tap_auto_start = member(description, "tapautostart") && [member(description, "tapautostart") boolValue];

  for (const std::string& sub : aggregate.sub_device_uids) {
    if (!machine.description.device_with_uid(sub)) {
      refusal = Refusal{kAudioHardwareIllegalOperationError, "no device with uid \"" + sub + "\""};
      return false;
    }
  }
  for (const std::string& tap_uid : tap_uids) {
    AudioObjectID found = 0;
    for (const auto& [id, tap] : machine.taps)
      if (tap.uid == tap_uid) found = id;
    if (found == 0) {
      refusal = Refusal{kAudioHardwareIllegalOperationError, "no tap with uid \"" + tap_uid + "\""};
      return false;
    }
    aggregate.taps.push_back(found);
  }
  if (aggregate.sub_device_uids.empty() && aggregate.taps.empty()) {
    refusal = Refusal{kAudioHardwareIllegalOperationError, "neither sub-devices nor taps"};
    return false;
  }
  if (member(description, "master")) {
    aggregate.main_uid = utf8(member(description, "master"));
    if (std::find(aggregate.sub_device_uids.begin(), aggregate.sub_device_uids.end(), aggregate.main_uid) ==
        aggregate.sub_device_uids.end()) {
      refusal = Refusal{kAudioHardwareIllegalOperationError, "\"master\" is not one of the sub-devices"};
      return false;
    }
  } else if (!aggregate.sub_device_uids.empty()) {
    aggregate.main_uid = aggregate.sub_device_uids.front();
  } else {
    aggregate.main_uid = machine.taps[aggregate.taps.front()].device_uid;
  }
  return true;
}

void lay_out_streams(Machine& machine, AggregateObject& aggregate) {
  const halvo_sim::AggregateSettings& described = machine.description.aggregate;
  std::vector<AggregateStream> sub_inputs;
  for (const std::string& uid : aggregate.sub_device_uids) {
    const halvo_sim::DescribedDevice* device = machine.description.device_with_uid(uid);
    for (UInt32 i = 0; i < device->input_streams; ++i)
      sub_inputs.push_back(AggregateStream{0, StreamSource::sub_device, 0, device->input_channels, uid});
    if (device->output_channels > 0)
      aggregate.outputs.push_back(AggregateStream{0, StreamSource::sub_device, 0, device->output_channels, uid});
  }
  for (SInt32 i = 0; i < described.extra_input_streams; ++i)
    sub_inputs.push_back(AggregateStream{0, StreamSource::extra, 0, 1, ""});
  aggregate.inputs = sub_inputs;
  for (AudioObjectID tap : aggregate.taps)
    aggregate.inputs.push_back(AggregateStream{0, StreamSource::tap, tap, machine.taps[tap].format.mChannelsPerFrame, ""});
  // A scripted shortfall removes streams from the front; the tap's stays last.
  const size_t missing = described.extra_input_streams < 0 ? static_cast<size_t>(-described.extra_input_streams) : 0;
  aggregate.inputs.erase(aggregate.inputs.begin(),
                         aggregate.inputs.begin() + static_cast<long>(std::min(missing, aggregate.inputs.size())));
  UInt32 index = 0;
  for (AggregateStream& stream : aggregate.inputs) {
    stream.id = machine.allocate_id();
    machine.streams[stream.id] = halvo_sim::detail::StreamObject{aggregate.id, true, index++};
  }
  index = 0;
  for (AggregateStream& stream : aggregate.outputs) {
    stream.id = machine.allocate_id();
    machine.streams[stream.id] = halvo_sim::detail::StreamObject{aggregate.id, false, index++};
  }
}

OSStatus create_aggregate(HalEntry& call, CFDictionaryRef description_ref, AudioObjectID* out) {
  Machine& machine = call.machine();
  LocalPool pool;
  NSDictionary* description = (NSDictionary*)description_ref;
  AggregateObject aggregate;
  Refusal refusal{0, ""};
  if (out == NULL) refusal = Refusal{kAudio_ParamError, "no place for the device id"};
  OSStatus status = 0;
  if (refusal.status == 0 && call.faulted(status)) refusal = Refusal{status, "scripted fault"};
  if (refusal.status == 0) build(machine, description, aggregate, refusal);
  if (refusal.status != 0) {
    if (machine.journal.enabled()) {
      halvo_sim::JsonLine line = machine.journal.event("create_aggregate_failed");
      line.field("status", static_cast<long long>(refusal.status)).field("reason", refusal.reason);
      line.raw_field("description", [description isKindOfClass:[NSDictionary class]] ? description_json(description)
                                                                                      : std::string("null"));
      machine.journal.write(line);
    }
    return refusal.status;
  }
  aggregate.id = machine.allocate_id();
  aggregate.alive_after_polls = machine.description.aggregate.alive_after_polls;
  if (const halvo_sim::DescribedDevice* main = machine.description.device_with_uid(aggregate.main_uid)) {
    aggregate.last_rate = main->rate;
    aggregate.last_buffer_frames = main->buffer_frames;
  }
  lay_out_streams(machine, aggregate);
  machine.aggregates[aggregate.id] = aggregate;
  *out = aggregate.id;

  if (machine.journal.enabled()) {
    halvo_sim::JsonLine line = machine.journal.event("create_aggregate");
    line.field("aggregate", static_cast<long long>(aggregate.id)).field("uid", aggregate.uid);
    line.field("name", aggregate.name).field("private", aggregate.is_private);
    line.field("input_streams", static_cast<long long>(aggregate.inputs.size()));
    line.field("output_streams", static_cast<long long>(aggregate.outputs.size()));
    line.raw_field("description", description_json(description));
    machine.journal.write(line);
    machine.journal_heard();
  }
  return 0;
}

OSStatus destroy_aggregate(HalEntry& call, AudioObjectID device) {
  Machine& machine = call.machine();
  auto found = machine.aggregates.find(device);
  if (found == machine.aggregates.end())
    return machine.description.device(device) ? kAudioHardwareIllegalOperationError : kAudioHardwareBadDeviceError;
  // Its IOProcs go with it, stopped first so no cycle runs on a dead device.
  if (auto io = machine.device_io.find(device); io != machine.device_io.end()) {
    for (const halvo_sim::detail::IoProcRecord& record : io->second.procs) {
      if (!machine.journal.enabled()) break;
      halvo_sim::JsonLine line = machine.journal.event("destroy_ioproc");
      line.field("device", static_cast<long long>(device)).field("ioproc", record.serial).field("implicit", true);
      machine.journal.write(line);
    }
    io->second.procs.clear();
    io->second.hardware_starts = 0;
    machine.sync_io_thread(device, call.to_join);
    machine.device_io.erase(io);
  }
  for (const AggregateStream& stream : found->second.inputs) machine.streams.erase(stream.id);
  for (const AggregateStream& stream : found->second.outputs) machine.streams.erase(stream.id);
  machine.aggregates.erase(found);
  if (machine.journal.enabled()) {
    halvo_sim::JsonLine line = machine.journal.event("destroy_aggregate");
    line.field("aggregate", static_cast<long long>(device));
    machine.journal.write(line);
    machine.journal_heard();
  }
  return 0;
}

}  // namespace

extern "C" {

OSStatus AudioHardwareCreateAggregateDevice(CFDictionaryRef inDescription, AudioObjectID* outDeviceID) {
  HalEntry call("AudioHardwareCreateAggregateDevice", kAudioObjectUnknown);
  return call.finish(create_aggregate(call, inDescription, outDeviceID));
}

OSStatus AudioHardwareDestroyAggregateDevice(AudioObjectID inDeviceID) {
  HalEntry call("AudioHardwareDestroyAggregateDevice", inDeviceID);
  OSStatus status = 0;
  if (!call.faulted(status)) status = destroy_aggregate(call, inDeviceID);
  return call.finish(status);
}

}  // extern "C"
