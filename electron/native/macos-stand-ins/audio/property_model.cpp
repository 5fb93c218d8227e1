/*
 * Answers a property read on any object of the simulated machine by filling a PropertyValue and
 * returning an OSStatus. read_property finds which kind of object owns the ID and passes the
 * address to that kind's function. Described devices and aggregates answer their own selectors
 * first and leave the rest to common_device_property, so rate, streams and IO state are worked out
 * in one place for both. Stream lists and formats are taken from Machine::stream_views at each
 * read. List answers are appended to `ids`, so callers must pass a fresh PropertyValue.
 */
#include "property_model.h"

#include "machine.h"

namespace halvo_sim::detail {
namespace {

// Reported for described devices; aggregates answer with kAudioAggregateDeviceClassID instead, so
// the class tells the two apart.
constexpr AudioClassID device_class = 0x61646576;  // 'adev'
constexpr AudioClassID stream_class = 0x61737472;  // 'astr'

constexpr OSStatus unknown_property = kAudioHardwareUnknownPropertyError;

bool input_scope(const AudioObjectPropertyAddress& address) {
  return address.mScope == kAudioObjectPropertyScopeInput;
}
bool output_scope(const AudioObjectPropertyAddress& address) {
  return address.mScope == kAudioObjectPropertyScopeOutput;
}

// Scope is not looked at here: a system property gives the same answer in every scope.
OSStatus system_property(Machine& machine, const AudioObjectPropertyAddress& address, PropertyValue& value) {
  switch (address.mSelector) {
    case kAudioHardwarePropertyProcessObjectList:
      value.shape = PropertyValue::Shape::ids;
      for (const DescribedProcess& process : machine.description.processes) value.ids.push_back(process.id);
      return 0;
    case kAudioHardwarePropertyDefaultOutputDevice:
      // A machine without a default output answers 0 with status 0, so callers have to check the
      // ID as well as the status.
      value.scalar<AudioObjectID>(machine.description.default_output);
      return 0;
    case kAudioHardwarePropertyDevices:
      value.shape = PropertyValue::Shape::ids;
      for (const DescribedDevice& device : machine.description.devices) value.ids.push_back(device.id);
      // Aggregates share the device list with the described devices and come after them.
      for (const auto& [id, aggregate] : machine.aggregates) value.ids.push_back(id);
      return 0;
    case kAudioHardwarePropertyTapList:
      value.shape = PropertyValue::Shape::ids;
      for (const auto& [id, tap] : machine.taps) value.ids.push_back(id);
      return 0;
    case kAudioObjectPropertyClass:
      value.scalar<AudioClassID>(kAudioSystemObjectClassID);
      return 0;
  }
  return unknown_property;
}

OSStatus process_property(const DescribedProcess& process, const AudioObjectPropertyAddress& address,
                          const Machine& machine, PropertyValue& value) {
  // A vanishing process still appears in the process object list, but each read of it fails here,
  // its class included. This plays a process that quits between the listing and the read.
  if (process.vanishes) return kAudioHardwareBadObjectError;
  switch (address.mSelector) {
    case kAudioProcessPropertyIsRunningOutput:
      value.scalar<UInt32>(process.playing ? 1 : 0);
      return 0;
    case kAudioProcessPropertyIsRunning:
      // Fixed at 1 even for a silent process; `playing` shows in IsRunningOutput and in the device
      // list below.
      value.scalar<UInt32>(1);
      return 0;
    case kAudioProcessPropertyIsRunningInput:
      value.scalar<UInt32>(0);
      return 0;
    case kAudioProcessPropertyBundleID:
      value.shape = PropertyValue::Shape::string;
      // A missing bundle identifier is a successful read with null_string set, not an unknown
      // property.
      value.null_string = !process.bundle;
      if (process.bundle) value.text = *process.bundle;
      return 0;
    case kAudioProcessPropertyPID:
      value.scalar<SInt32>(process.pid);
      return 0;
    case kAudioProcessPropertyDevices:
      value.shape = PropertyValue::Shape::ids;
      // A playing process is taken to use the default output and nothing else. If it is idle, or
      // there is no default output, the list is empty and the status is still 0.
      if (process.playing && machine.description.default_output != 0) value.ids.push_back(machine.description.default_output);
      return 0;
    case kAudioObjectPropertyClass:
      value.scalar<AudioClassID>(kAudioProcessClassID);
      return 0;
  }
  return unknown_property;
}

OSStatus stream_list(const Machine& machine, AudioObjectID device, const AudioObjectPropertyAddress& address,
                     PropertyValue& value) {
  value.shape = PropertyValue::Shape::ids;
  // Global scope runs both loops, inputs first. With one input and two output streams it lists
  // three IDs, while input scope lists one.
  const bool global = address.mScope == kAudioObjectPropertyScopeGlobal;
  if (global || input_scope(address))
    for (const StreamView& view : machine.stream_views(device, true)) value.ids.push_back(view.id);
  if (global || output_scope(address))
    for (const StreamView& view : machine.stream_views(device, false)) value.ids.push_back(view.id);
  // Testing the scope after the loops is enough, because a scope that fails here matched neither
  // loop and added no IDs. A valid scope without streams is different: it gives an empty list and
  // status 0.
  if (!global && !input_scope(address) && !output_scope(address)) return unknown_property;
  return 0;
}

OSStatus scope_format(const Machine& machine, AudioObjectID device, const AudioObjectPropertyAddress& address,
                      PropertyValue& value) {
  // Global scope is refused because the answer is a single format and has to belong to one
  // direction.
  if (!input_scope(address) && !output_scope(address)) return unknown_property;
  const std::vector<StreamView> views = machine.stream_views(device, input_scope(address));
  // Keeps front() off an empty vector; a direction without streams has no format to report.
  // Otherwise the first stream's format stands for the whole direction.
  if (views.empty()) return unknown_property;
  value.scalar(views.front().format);
  return 0;
}

bool device_running(const Machine& machine, AudioObjectID device) {
  auto io = machine.device_io.find(device);
  // A device with no entry in device_io has no IO to run, so it counts as stopped.
  return io != machine.device_io.end() && io->second.running();
}

// Properties every device has, aggregates included.
OSStatus common_device_property(Machine& machine, AudioObjectID device, const AudioObjectPropertyAddress& address,
                                PropertyValue& value) {
  switch (address.mSelector) {
    case kAudioDevicePropertyNominalSampleRate:
      value.scalar<Float64>(machine.nominal_rate(device));
      return 0;
    case kAudioDevicePropertyDeviceIsRunning:
    case kAudioDevicePropertyDeviceIsRunningSomewhere:
      // Both selectors get the same answer, since device_io is the one record of IO consulted
      // here.
      value.scalar<UInt32>(device_running(machine, device) ? 1 : 0);
      return 0;
    case kAudioDevicePropertyStreams:
      return stream_list(machine, device, address, value);
    case kAudioStreamPropertyVirtualFormat:
      return scope_format(machine, device, address, value);
    case kAudioDevicePropertyBufferFrameSize:
      value.scalar<UInt32>(machine.buffer_frames(device));
      return 0;
    case kAudioDevicePropertyDeviceUID:
      value.string(machine.device_uid(device));
      return 0;
  }
  return unknown_property;
}

OSStatus device_property(Machine& machine, const DescribedDevice& device, const AudioObjectPropertyAddress& address,
                         PropertyValue& value) {
  switch (address.mSelector) {
    case kAudioObjectPropertyName:
      value.string(device.name);
      return 0;
    case kAudioDevicePropertyTransportType:
      value.scalar<UInt32>(device.transport);
      return 0;
    case kAudioDevicePropertyDeviceIsAlive:
      value.scalar<UInt32>(1);
      return 0;
    case kAudioObjectPropertyClass:
      value.scalar<AudioClassID>(device_class);
      return 0;
  }
  return common_device_property(machine, device.id, address, value);
}

OSStatus aggregate_property(Machine& machine, AggregateObject& aggregate, const AudioObjectPropertyAddress& address,
                            bool counting_read, PropertyValue& value) {
  switch (address.mSelector) {
    case kAudioObjectPropertyName:
      value.string(aggregate.name);
      return 0;
    case kAudioDevicePropertyTransportType:
      value.scalar<UInt32>(kAudioDeviceTransportTypeAggregate);
      return 0;
    case kAudioDevicePropertyDeviceIsAlive:
      // Stops at the largest UInt32, because wrapping to 0 would make a live aggregate look dead
      // again.
      if (counting_read && aggregate.alive_polls < 0xFFFFFFFFu) ++aggregate.alive_polls;
      // The count goes up before this comparison. With alive_after_polls at 3 and a count starting
      // from 0, the first two counting reads answer 0 and the third answers 1. A read that does
      // not count compares without moving the aggregate closer to alive. The test against 0 is
      // needed because any count is >= 0, which would make "never alive" mean "alive at once".
      value.scalar<UInt32>(aggregate.alive_after_polls != 0 && aggregate.alive_polls >= aggregate.alive_after_polls);
      return 0;
    case kAudioAggregateDevicePropertyMainSubDevice:
      value.string(aggregate.main_uid);
      return 0;
    case kAudioAggregateDevicePropertySubTapList:
      value.shape = PropertyValue::Shape::ids;
      value.ids = aggregate.taps;
      return 0;
    case kAudioObjectPropertyClass:
      value.scalar<AudioClassID>(kAudioAggregateDeviceClassID);
      return 0;
  }
  return common_device_property(machine, aggregate.id, address, value);
}

OSStatus tap_property(const TapObject& tap, const AudioObjectPropertyAddress& address, PropertyValue& value) {
  switch (address.mSelector) {
    case kAudioTapPropertyUID:
      value.string(tap.uid);
      return 0;
    case kAudioTapPropertyFormat:
      value.scalar(tap.format);
      return 0;
    case kAudioTapPropertyDescription:
      value.shape = PropertyValue::Shape::tap_description;
      // No description is built here. The value carries the tap's ID, and whoever turns it into an
      // answer has to look the tap up again.
      value.tap = tap.id;
      return 0;
    case kAudioObjectPropertyName:
      value.string(tap.name);
      return 0;
    case kAudioObjectPropertyClass:
      value.scalar<AudioClassID>(kAudioTapClassID);
      return 0;
  }
  return unknown_property;
}

OSStatus stream_property(const Machine& machine, AudioObjectID id, const StreamObject& stream,
                         const AudioObjectPropertyAddress& address, PropertyValue& value) {
  switch (address.mSelector) {
    case kAudioStreamPropertyVirtualFormat:
    case kAudioStreamPropertyPhysicalFormat:
      // A stream object knows its owner and direction but not its format, so the owner's views are
      // searched for the matching ID. Virtual and physical format are the same here.
      for (const StreamView& view : machine.stream_views(stream.owner, stream.input))
        if (view.id == id) {
          value.scalar(view.format);
          return 0;
        }
      // The stream is recorded but its owner no longer lists it, so it is treated as an object
      // that is gone.
      return kAudioHardwareBadObjectError;
    case kAudioObjectPropertyClass:
      value.scalar<AudioClassID>(stream_class);
      return 0;
  }
  return unknown_property;
}

}  // namespace

OSStatus read_property(Machine& machine, AudioObjectID object, const AudioObjectPropertyAddress& address,
                       bool counting_read, PropertyValue& value) {
  // Properties exist on the main element alone. The object is still checked first, so an unknown
  // ID gives '!obj' whatever the element, and 'who?' means that the object itself exists.
  if (address.mElement != kAudioObjectPropertyElementMain) {
    if (machine.kind_of(object) == ObjectKind::none) return kAudioHardwareBadObjectError;
    return unknown_property;
  }
  // The first table that knows the ID decides the kind, so IDs must be distinct across processes,
  // devices, aggregates, taps and streams.
  if (object == kAudioObjectSystemObject) return system_property(machine, address, value);
  if (const DescribedProcess* process = machine.description.process(object))
    return process_property(*process, address, machine, value);
  if (const DescribedDevice* device = machine.description.device(object)) return device_property(machine, *device, address, value);
  if (auto aggregate = machine.aggregates.find(object); aggregate != machine.aggregates.end())
    return aggregate_property(machine, aggregate->second, address, counting_read, value);
  if (auto tap = machine.taps.find(object); tap != machine.taps.end()) return tap_property(tap->second, address, value);
  if (auto stream = machine.streams.find(object); stream != machine.streams.end())
    return stream_property(machine, object, stream->second, address, value);
  return kAudioHardwareBadObjectError;
}

}  // namespace halvo_sim::detail
