// Stand-in for NSWorkspace: the shared instance and the frontmost application,
// which is nil when no application is in front.
#pragma once
#import <Foundation/Foundation.h>
#import <AppKit/NSRunningApplication.h>
#include <Availability.h>

NS_ASSUME_NONNULL_BEGIN
// AppKit is not on iOS; Apple's headers say so for Mac Catalyst's sake.
API_UNAVAILABLE_BEGIN(ios)

@interface NSWorkspace : NSObject
#if defined(__clang__)
@property(class, readonly, strong) NSWorkspace* sharedWorkspace;
@property(nullable, readonly, strong) NSRunningApplication* frontmostApplication API_AVAILABLE(macos(10.7));
#else
// g++ takes a class property for an instance one and knows neither strong nor
// nullable: the same interface in its words.
+ (NSWorkspace*)sharedWorkspace;
@property(readonly, retain) NSRunningApplication* frontmostApplication;
#endif
@end

API_UNAVAILABLE_END
NS_ASSUME_NONNULL_END
