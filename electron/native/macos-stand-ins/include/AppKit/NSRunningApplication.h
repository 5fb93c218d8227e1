// Stand-in for NSRunningApplication: only what we read. The process
// identifier is -1 for an application without a process, as on macOS.
#pragma once
#import <Foundation/Foundation.h>
#include <Availability.h>
#include <sys/types.h>

NS_ASSUME_NONNULL_BEGIN
// AppKit is not on iOS; Apple's headers say so for Mac Catalyst's sake.
API_UNAVAILABLE_BEGIN(ios)

API_AVAILABLE(macos(10.6))
@interface NSRunningApplication : NSObject {
 @private
  pid_t processIdentifier_;
  NSString* bundleIdentifier_;
}
// Apple writes the nullable attribute, which g++ does not know; the qualifier
// on the type means the same to clang.
@property(readonly, copy) NSString* _Nullable bundleIdentifier;
@property(readonly) pid_t processIdentifier;
@end

API_UNAVAILABLE_END
NS_ASSUME_NONNULL_END
