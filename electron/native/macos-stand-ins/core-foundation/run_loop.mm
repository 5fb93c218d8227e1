// The run loop calls on GNUstep's NSRunLoop. GNUstep performs what other
// threads queued with performSelector:onThread: whenever the target thread
// runs its loop, which is how macOS serves the main queue from the main run loop.
#import <Foundation/Foundation.h>

#include <CoreFoundation/CFRunLoop.h>

namespace {

struct LocalPool {
  NSAutoreleasePool* pool = [[NSAutoreleasePool alloc] init];
  ~LocalPool() { [pool release]; }
};

}  // namespace

extern "C" {

const CFRunLoopMode kCFRunLoopDefaultMode = reinterpret_cast<CFRunLoopMode>(NSDefaultRunLoopMode);

CFRunLoopRef CFRunLoopGetCurrent(void) { return reinterpret_cast<CFRunLoopRef>([NSRunLoop currentRunLoop]); }

CFRunLoopRef CFRunLoopGetMain(void) { return reinterpret_cast<CFRunLoopRef>([NSRunLoop mainRunLoop]); }

CFRunLoopRunResult CFRunLoopRunInMode(CFRunLoopMode mode, CFTimeInterval seconds, Boolean returnAfterSourceHandled) {
  const LocalPool pool;
  NSRunLoop* loop = [NSRunLoop currentRunLoop];
  NSDate* limit = [NSDate dateWithTimeIntervalSinceNow:seconds > 0 ? seconds : 0];
  NSString* name = reinterpret_cast<NSString*>(const_cast<__CFString*>(mode));
  // runMode:beforeDate: comes back after one source or at the limit, NO when
  // the mode has nothing to wait for.
  for (;;) {
    if (![loop runMode:name beforeDate:limit]) {
      return kCFRunLoopRunFinished;
    }
    if ([limit timeIntervalSinceNow] <= 0) {
      return kCFRunLoopRunTimedOut;
    }
    if (returnAfterSourceHandled) {
      return kCFRunLoopRunHandledSource;
    }
  }
}

}  // extern "C"
