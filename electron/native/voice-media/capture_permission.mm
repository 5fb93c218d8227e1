#include "capture_permission.h"

#include <CoreAudio/CATapDescription.h>
#include <CoreAudio/CoreAudio.h>

#include <stdexcept>

#include "core_audio.h"
#include "scoped.h"

namespace voice_media {

namespace {

// A refused capture permission is reported by no call: tap, aggregate, IOProc
// and start all succeed, the tap delivers zeros, and its mute still silences
// the browsers. Writing a tap's own description back is the one call that
// answers honestly. It is asked after the IOProc exists because that creation
// is where the Mac shows the prompt and waits for the person's answer; before
// it, the permission may still be undecided.
void checkCapturePermission(AudioObjectID tap) {
  // The description comes back retained: ours to release.
  const Owned<CATapDescription> description(readProperty<CATapDescription*>(tap, kAudioTapPropertyDescription));
  CATapDescription* const writtenBack = description.get();
  const AudioObjectPropertyAddress address = propertyAddress(kAudioTapPropertyDescription);
  const OSStatus written =
      AudioObjectSetPropertyData(tap, &address, 0, nullptr, sizeof(writtenBack), &writtenBack);
  if (written == kAudioDevicePermissionsError) throw std::runtime_error("audio-capture-not-permitted");
  check(written);
}

}  // namespace

void requireCapturePermission(AudioObjectID tap) {
  try {
    checkCapturePermission(tap);
  } catch (const std::runtime_error& error) {
    throw CapturePermissionError(error.what());
  }
}

}  // namespace voice_media
