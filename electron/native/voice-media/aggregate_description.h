// What the tap and the private aggregate device are called and made of.
#pragma once

#import <Foundation/Foundation.h>

namespace voice_media {

// Shown nowhere (both objects are private), but names them in diagnostics.
extern NSString* const duckingObjectName;

// The aggregate: the output device as its only (and main) sub-device, the tap
// as a drift-compensated sub-tap, private, with a fresh UID every call. Its
// start waits until a tapped browser delivers audio; until then no IO runs
// and the tap silences nobody. Autoreleased.
NSDictionary* aggregateDescription(NSString* deviceUID, NSString* tapUID);

}  // namespace voice_media
