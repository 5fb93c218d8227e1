// Typed property access, so each call site is one line and every status goes
// through check. Element is always main and no qualifier is ever passed.
#pragma once

#include <CoreAudio/CoreAudio.h>

#include "check.h"

namespace voice_media {

inline AudioObjectPropertyAddress propertyAddress(AudioObjectPropertySelector selector,
                                                  AudioObjectPropertyScope scope = kAudioObjectPropertyScopeGlobal) {
  return AudioObjectPropertyAddress{selector, scope, kAudioObjectPropertyElementMain};
}

// Reads a fixed-size value into `value`, which the caller has pre-set.
template <typename T>
void readProperty(AudioObjectID object, const AudioObjectPropertyAddress& address, T& value) {
  UInt32 size = sizeof(T);
  check(AudioObjectGetPropertyData(object, &address, 0, nullptr, &size, &value));
}

template <typename T>
T readProperty(AudioObjectID object, AudioObjectPropertySelector selector,
               AudioObjectPropertyScope scope = kAudioObjectPropertyScopeGlobal) {
  T value{};
  readProperty(object, propertyAddress(selector, scope), value);
  return value;
}

inline UInt32 propertySize(AudioObjectID object, AudioObjectPropertySelector selector,
                           AudioObjectPropertyScope scope = kAudioObjectPropertyScopeGlobal) {
  const AudioObjectPropertyAddress address = propertyAddress(selector, scope);
  UInt32 size = 0;
  check(AudioObjectGetPropertyDataSize(object, &address, 0, nullptr, &size));
  return size;
}

// Reads a variable-size value; returns the byte count Core Audio reports back.
inline UInt32 readPropertyBytes(AudioObjectID object, AudioObjectPropertySelector selector,
                                AudioObjectPropertyScope scope, UInt32 size, void* data) {
  const AudioObjectPropertyAddress address = propertyAddress(selector, scope);
  check(AudioObjectGetPropertyData(object, &address, 0, nullptr, &size, data));
  return size;
}

inline void writePropertyBytes(AudioObjectID object, AudioObjectPropertySelector selector,
                               AudioObjectPropertyScope scope, UInt32 size, const void* data) {
  const AudioObjectPropertyAddress address = propertyAddress(selector, scope);
  check(AudioObjectSetPropertyData(object, &address, 0, nullptr, size, data));
}

}  // namespace voice_media
