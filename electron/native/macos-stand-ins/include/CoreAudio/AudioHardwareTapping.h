// Stand-in for the process-tap functions. As on macOS, Objective-C only and
// not pulled in by CoreAudio.h.
#pragma once

#ifdef __OBJC__

#include <CoreAudio/AudioHardware.h>

@class CATapDescription;

#ifdef __cplusplus
extern "C" {
#endif

OSStatus AudioHardwareCreateProcessTap(CATapDescription* inDescription, AudioObjectID* outTapID);
OSStatus AudioHardwareDestroyProcessTap(AudioObjectID inTapID);

#ifdef __cplusplus
}
#endif

#endif  // __OBJC__
