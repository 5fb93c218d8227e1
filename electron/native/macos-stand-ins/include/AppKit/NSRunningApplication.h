// Stand-in for NSRunningApplication: only what we read. The process
// identifier is -1 for an application without a process, as on macOS.
#pragma once
#import <Foundation/Foundation.h>
#include <sys/types.h>

@interface NSRunningApplication : NSObject {
 @private
  pid_t processIdentifier_;
  NSString* bundleIdentifier_;
}
- (pid_t)processIdentifier;
- (NSString*)bundleIdentifier;
@end
