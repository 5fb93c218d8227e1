// Stand-in for the few run loop calls we use: a thread's own run loop, the
// main one, and running it for a while. A CFRunLoopRef is the thread's
// NSRunLoop and a mode is an NSString, as toll-free bridging has it on macOS.
#pragma once

#include <CoreFoundation/CoreFoundation.h>

typedef double CFTimeInterval;
typedef CFStringRef CFRunLoopMode;
typedef struct __CFRunLoop* CFRunLoopRef;

// A distinct enum with a fixed underlying type, as CF_ENUM makes it on macOS.
enum CFRunLoopRunResult : SInt32 {
  kCFRunLoopRunFinished = 1,
  kCFRunLoopRunStopped = 2,
  kCFRunLoopRunTimedOut = 3,
  kCFRunLoopRunHandledSource = 4
};
typedef enum CFRunLoopRunResult CFRunLoopRunResult;

#ifdef __cplusplus
extern "C" {
#endif

extern const CFRunLoopMode kCFRunLoopDefaultMode;

CFRunLoopRef CFRunLoopGetCurrent(void);
// Null until the main thread has used Foundation: GNUstep only learns of its
// main thread then.
CFRunLoopRef CFRunLoopGetMain(void);
// Runs the calling thread's run loop, which also performs what other threads
// queued for it, until `seconds` have passed or, when asked, one source was
// handled. Zero seconds serves what is pending and returns.
CFRunLoopRunResult CFRunLoopRunInMode(CFRunLoopMode mode, CFTimeInterval seconds, Boolean returnAfterSourceHandled);

#ifdef __cplusplus
}
#endif
