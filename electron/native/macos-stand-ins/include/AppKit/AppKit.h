// Stand-in umbrella for the AppKit subset we use. Objective-C only, as on macOS.
#pragma once
#import <AppKit/NSRunningApplication.h>
#import <AppKit/NSWorkspace.h>
