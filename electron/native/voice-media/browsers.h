// Which audio clients are web browsers, and which of them are playing now.
#pragma once

#ifdef __OBJC__
#import <Foundation/Foundation.h>

namespace voice_media {

// True for a listed bundle identifier or one under it (entry, a full stop,
// anything). Case-sensitive; nil is no browser.
bool isBrowser(NSString* bundleID);

// Core Audio process object IDs of the browsers playing output, ascending,
// autoreleased. Throws the check error when the process list can't be read.
NSArray* browsers();

}  // namespace voice_media

#endif  // __OBJC__
