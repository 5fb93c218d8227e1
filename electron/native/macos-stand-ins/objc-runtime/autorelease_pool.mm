// The runtime's pool entry points, which GCC's libobjc lacks, on top of
// GNUstep's NSAutoreleasePool.
#import <Foundation/Foundation.h>

extern "C" {

void* objc_autoreleasePoolPush(void) { return [[NSAutoreleasePool alloc] init]; }

void objc_autoreleasePoolPop(void* context) { [(NSAutoreleasePool*)context release]; }

}

namespace {

// GNUstep makes its notification center only when the first thread that used
// it exits (to post that the thread will exit), and keeps it in a static that
// other exiting threads read without a lock: two threads ending close together
// lock the center's mutex while the other is still publishing it, which
// ThreadSanitizer reports as a data race inside GNUstep. Foundation on a Mac
// is ready before main; making the center here, on the main thread before any
// other exists, gives GNUstep the same start. Every program that uses these
// entry points links this file.
struct notification_center_made_before_main {
  notification_center_made_before_main() {
    NSAutoreleasePool* pool = [[NSAutoreleasePool alloc] init];
    [NSNotificationCenter defaultCenter];
    [pool release];
  }
};

const notification_center_made_before_main made_before_main;

}  // namespace
