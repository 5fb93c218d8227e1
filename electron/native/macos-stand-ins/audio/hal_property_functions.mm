// The property functions of the HAL.
#import <Foundation/Foundation.h>

#include <CoreAudio/CoreAudio.h>

#include "handed_out.h"
#include "hal_call.h"
#include "property_model.h"

#include <algorithm>

using halvo_sim::detail::HalEntry;
using halvo_sim::detail::Machine;
using halvo_sim::detail::PropertyValue;

namespace {

// The caller owns the string: a fresh object each time, as Core Audio's copies are.
CFStringRef copy_string(const PropertyValue& value) {
  if (value.null_string) return NULL;
  return halvo_sim::detail::hand_out_string(value.text);
}

bool is_tap_description(const PropertyValue& value) {
  return value.shape == PropertyValue::Shape::tap_description;
}

// A tap's description may be written back; without the capture permission
// the write is refused, the one place a Mac tells of the refusal.
OSStatus write_tap_description(Machine& machine, UInt32 size, const void* data) {
  if (size != sizeof(void*)) return kAudioHardwareBadPropertySizeError;
  const void* description = nullptr;
  std::memcpy(&description, data, sizeof description);
  if (!halvo_sim::detail::is_tap_description(description)) return kAudio_ParamError;
  if (machine.capture_permission() != halvo_sim::CapturePermission::granted) return kAudioDevicePermissionsError;
  return 0;
}

bool known(Machine& machine, AudioObjectID object) { return machine.kind_of(object) != halvo_sim::ObjectKind::none; }

OSStatus data_size(Machine& machine, AudioObjectID object, const AudioObjectPropertyAddress* address, UInt32* size) {
  if (!known(machine, object)) return kAudioHardwareBadObjectError;
  if (!address || !size) return kAudio_ParamError;
  if (halvo_sim::detail::is_stream_usage(machine, object, *address))
    return halvo_sim::detail::stream_usage_size(machine, object, address->mScope, size);
  PropertyValue value;
  if (OSStatus status = halvo_sim::detail::read_property(machine, object, *address, false, value)) return status;
  switch (value.shape) {
    case PropertyValue::Shape::scalar: *size = value.size; break;
    case PropertyValue::Shape::ids: *size = static_cast<UInt32>(value.ids.size() * sizeof(AudioObjectID)); break;
    case PropertyValue::Shape::string: *size = sizeof(CFStringRef); break;
    case PropertyValue::Shape::tap_description: *size = sizeof(void*); break;
  }
  return 0;
}

OSStatus get_data(Machine& machine, AudioObjectID object, const AudioObjectPropertyAddress* address, UInt32* size,
                  void* data) {
  if (!known(machine, object)) return kAudioHardwareBadObjectError;
  if (!address || !size || !data) return kAudio_ParamError;
  if (halvo_sim::detail::is_stream_usage(machine, object, *address))
    return halvo_sim::detail::stream_usage_read(machine, object, address->mScope, size, data);
  PropertyValue value;
  if (OSStatus status = halvo_sim::detail::read_property(machine, object, *address, true, value)) return status;
  switch (value.shape) {
    case PropertyValue::Shape::scalar:
      if (*size < value.size) return kAudioHardwareBadPropertySizeError;
      std::memcpy(data, value.bytes, value.size);
      *size = value.size;
      return 0;
    case PropertyValue::Shape::ids: {
      // As many whole entries as fit; the size says how many came.
      const size_t fit = std::min<size_t>(value.ids.size(), *size / sizeof(AudioObjectID));
      if (fit) std::memcpy(data, value.ids.data(), fit * sizeof(AudioObjectID));
      *size = static_cast<UInt32>(fit * sizeof(AudioObjectID));
      return 0;
    }
    case PropertyValue::Shape::string: {
      if (*size < sizeof(CFStringRef)) return kAudioHardwareBadPropertySizeError;
      CFStringRef string = copy_string(value);
      std::memcpy(data, &string, sizeof string);
      *size = sizeof(CFStringRef);
      return 0;
    }
    case PropertyValue::Shape::tap_description: {
      if (*size < sizeof(void*)) return kAudioHardwareBadPropertySizeError;
      void* description = halvo_sim::detail::hand_out_description(machine.taps.at(value.tap));
      std::memcpy(data, &description, sizeof description);
      *size = sizeof(void*);
      return 0;
    }
  }
  return kAudioHardwareUnspecifiedError;
}

OSStatus set_data(Machine& machine, AudioObjectID object, const AudioObjectPropertyAddress* address, UInt32 size,
                  const void* data) {
  if (!known(machine, object)) return kAudioHardwareBadObjectError;
  if (!address || !data) return kAudio_ParamError;
  if (halvo_sim::detail::is_stream_usage(machine, object, *address))
    return halvo_sim::detail::stream_usage_write(machine, object, address->mScope, size, data);
  PropertyValue value;
  if (OSStatus status = halvo_sim::detail::read_property(machine, object, *address, false, value)) return status;
  if (is_tap_description(value)) return write_tap_description(machine, size, data);
  // It exists but cannot be changed.
  return kAudioHardwareIllegalOperationError;
}

}  // namespace

extern "C" {

Boolean AudioObjectHasProperty(AudioObjectID inObjectID, const AudioObjectPropertyAddress* inAddress) {
  HalEntry call("AudioObjectHasProperty", inObjectID, inAddress);
  OSStatus status = 0;
  if (!call.faulted(status)) {
    UInt32 size = 0;
    status = data_size(call.machine(), inObjectID, inAddress, &size);
  }
  return call.finish(status) == 0 ? 1 : 0;
}

OSStatus AudioObjectIsPropertySettable(AudioObjectID inObjectID, const AudioObjectPropertyAddress* inAddress,
                                       Boolean* outIsSettable) {
  HalEntry call("AudioObjectIsPropertySettable", inObjectID, inAddress);
  OSStatus status = 0;
  if (call.faulted(status)) return call.finish(status);
  UInt32 size = 0;
  status = data_size(call.machine(), inObjectID, inAddress, &size);
  if (status == 0 && !outIsSettable) status = kAudio_ParamError;
  if (status == 0) {
    const bool description = inAddress->mSelector == kAudioTapPropertyDescription &&
                             call.machine().kind_of(inObjectID) == halvo_sim::ObjectKind::tap;
    *outIsSettable = description || halvo_sim::detail::is_stream_usage(call.machine(), inObjectID, *inAddress) ? 1 : 0;
  }
  return call.finish(status);
}

OSStatus AudioObjectGetPropertyDataSize(AudioObjectID inObjectID, const AudioObjectPropertyAddress* inAddress,
                                        UInt32 inQualifierDataSize, const void* inQualifierData,
                                        UInt32* outDataSize) {
  (void)inQualifierDataSize;
  (void)inQualifierData;
  HalEntry call("AudioObjectGetPropertyDataSize", inObjectID, inAddress);
  OSStatus status = 0;
  if (call.faulted(status)) return call.finish(status);
  return call.finish(data_size(call.machine(), inObjectID, inAddress, outDataSize));
}

OSStatus AudioObjectGetPropertyData(AudioObjectID inObjectID, const AudioObjectPropertyAddress* inAddress,
                                    UInt32 inQualifierDataSize, const void* inQualifierData, UInt32* ioDataSize,
                                    void* outData) {
  (void)inQualifierDataSize;
  (void)inQualifierData;
  HalEntry call("AudioObjectGetPropertyData", inObjectID, inAddress);
  OSStatus status = 0;
  if (call.faulted(status)) return call.finish(status);
  return call.finish(get_data(call.machine(), inObjectID, inAddress, ioDataSize, outData));
}

OSStatus AudioObjectSetPropertyData(AudioObjectID inObjectID, const AudioObjectPropertyAddress* inAddress,
                                    UInt32 inQualifierDataSize, const void* inQualifierData, UInt32 inDataSize,
                                    const void* inData) {
  (void)inQualifierDataSize;
  (void)inQualifierData;
  HalEntry call("AudioObjectSetPropertyData", inObjectID, inAddress);
  OSStatus status = 0;
  if (call.faulted(status)) return call.finish(status);
  return call.finish(set_data(call.machine(), inObjectID, inAddress, inDataSize, inData));
}

}  // extern "C"
