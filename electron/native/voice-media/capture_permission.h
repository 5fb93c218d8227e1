#pragma once

#include <CoreAudio/CoreAudio.h>

#include <stdexcept>

namespace voice_media {

// The check's failure: the person's answer, or the check's own call failing.
// No change of the output device explains either.
class CapturePermissionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws "audio-capture-not-permitted" when the host app may not capture audio;
// every failure of the check is a CapturePermissionError.
void requireCapturePermission(AudioObjectID tap);

}  // namespace voice_media
