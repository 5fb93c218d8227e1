// --self-test: browser classification and the render path, without touching
// audio hardware.
#pragma once

#include <CoreAudio/CoreAudio.h>

namespace voice_media {

// Prints "browser-selection-gain-and-route-guard-self-tests-passed" and returns
// 0 when every check holds; otherwise prints nothing and returns 1.
int runSelfTest();

}  // namespace voice_media

#ifdef __OBJC__
@class NSString;

namespace voice_media {

// The same checks run against the classifier and render given, so a test can
// show that a faulty one is caught.
int runSelfTest(bool (*classify)(NSString* bundleID), AudioDeviceIOProc render);

}  // namespace voice_media
#endif  // __OBJC__
