// Stand-in for NSWorkspace: the shared instance and the frontmost application,
// which is nil when no application is in front.
#pragma once
#import <Foundation/Foundation.h>
#import <AppKit/NSRunningApplication.h>

@interface NSWorkspace : NSObject
+ (NSWorkspace*)sharedWorkspace;
- (NSRunningApplication*)frontmostApplication;
@end
