// Stand-in for the process-tap functions. As on macOS, Objective-C only and
// not pulled in by CoreAudio.h.
#pragma once

#ifdef __OBJC__

#include <Availability.h>
#include <CoreAudio/AudioHardware.h>

@class CATapDescription;

#ifdef __cplusplus
extern "C" {
#endif

// Outside any non-null region in Apple's header too: these pointers are unannotated.
OSStatus AudioHardwareCreateProcessTap(CATapDescription* inDescription, AudioObjectID* outTapID)
    API_AVAILABLE(macos(14.2)) API_UNAVAILABLE(ios, watchos, tvos);
OSStatus AudioHardwareDestroyProcessTap(AudioObjectID inTapID) API_AVAILABLE(macos(14.2))
    API_UNAVAILABLE(ios, watchos, tvos);

#ifdef __cplusplus
}
#endif

#endif  // __OBJC__
