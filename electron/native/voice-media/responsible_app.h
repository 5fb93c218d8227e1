// Which app a playing process works for, when it is a helper or a service of
// that app rather than the app itself.
#pragma once

#include <CoreAudio/CoreAudio.h>

#ifdef __OBJC__
#import <Foundation/Foundation.h>

namespace voice_media {

// The bundle identifier of the app the system holds responsible for the
// process behind a Core Audio process object (Safari for its WebKit GPU
// process), autoreleased; nil when it has none other than itself or any step
// fails. A failing read of the process's pid throws the check error, as the
// scan's other per-process reads do. Built without the lookup, always nil
// and nothing is read.
NSString* responsibleAppBundleIdentifier(AudioObjectID process);

}  // namespace voice_media

#endif  // __OBJC__
