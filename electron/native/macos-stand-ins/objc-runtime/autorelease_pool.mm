// The runtime's pool entry points, which GCC's libobjc lacks, on top of
// GNUstep's NSAutoreleasePool.
#import <Foundation/Foundation.h>

extern "C" {

void* objc_autoreleasePoolPush(void) { return [[NSAutoreleasePool alloc] init]; }

void objc_autoreleasePoolPop(void* context) { [(NSAutoreleasePool*)context release]; }

}
