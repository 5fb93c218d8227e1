// Which properties each kind of object has, and their values now. Called with
// the machine's mutex held.
#pragma once

#include <CoreAudio/CoreAudio.h>

#include <cstring>
#include <string>
#include <vector>

namespace halvo_sim::detail {

class Machine;

struct PropertyValue {
  enum class Shape { scalar, ids, string, tap_description };
  Shape shape = Shape::scalar;
  alignas(8) unsigned char bytes[sizeof(AudioStreamBasicDescription)] = {};
  UInt32 size = 0;
  std::vector<AudioObjectID> ids;
  bool null_string = false;
  std::string text;
  AudioObjectID tap = 0;  // whose description

  template <typename T>
  void scalar(const T& value) {
    static_assert(sizeof(T) <= sizeof(bytes));
    std::memcpy(bytes, &value, sizeof(T));
    size = sizeof(T);
    shape = Shape::scalar;
  }
  void string(const std::string& value) {
    shape = Shape::string;
    text = value;
    null_string = false;
  }
};

// 0 with `value` filled, '!obj' for an unknown object (or a vanished
// process), 'who?' for a property the object lacks in that scope. A counting
// read is a real get: it advances an aggregate's 'livn' polls.
OSStatus read_property(Machine& machine, AudioObjectID object, const AudioObjectPropertyAddress& address,
                       bool counting_read, PropertyValue& value);

bool is_stream_usage(Machine& machine, AudioObjectID object, const AudioObjectPropertyAddress& address);
OSStatus stream_usage_size(Machine& machine, AudioObjectID device, AudioObjectPropertyScope scope, UInt32* size);
OSStatus stream_usage_read(Machine& machine, AudioObjectID device, AudioObjectPropertyScope scope, UInt32* size,
                           void* data);
OSStatus stream_usage_write(Machine& machine, AudioObjectID device, AudioObjectPropertyScope scope, UInt32 size,
                            const void* data);

}  // namespace halvo_sim::detail
