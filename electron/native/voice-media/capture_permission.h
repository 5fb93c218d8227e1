#pragma once

#include <CoreAudio/CoreAudio.h>

namespace voice_media {

// Throws "audio-capture-not-permitted" when the host app may not capture audio.
void requireCapturePermission(AudioObjectID tap);

}  // namespace voice_media
