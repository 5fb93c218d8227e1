// Which of the aggregate's input streams the IOProc receives.
#pragma once

#include <CoreAudio/CoreAudio.h>

namespace voice_media {

// Switches on only the last input stream (the tap's) for `proc`; the others
// are switched off so the device does no work for them. Throws
// "invalid-stream-usage" when the record Core Audio offers does not describe
// exactly `inputStreams` streams.
void routeOnlyLastInputStream(AudioObjectID aggregate, AudioDeviceIOProcID proc, UInt32 inputStreams);

}  // namespace voice_media
