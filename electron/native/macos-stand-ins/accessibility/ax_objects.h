// The Objective-C objects the simulated Accessibility interface hands out.
// Internal to this stand-in.
#pragma once

#import <Foundation/Foundation.h>

#include "ax_stand_in.h"

// An Accessibility element: a Core Foundation type of its own, equal to every
// other object for the same element. The messaging timeout belongs to the
// object, not to the element, as on macOS.
@interface HalvoAXElement : NSObject {
 @private
  BOOL systemWide_;
  pid_t pid_;
  int elementId_;
  float timeout_;
}
- (id)initSystemWide;
- (id)initWithElement:(ax_stand_in::ElementId)element;
- (BOOL)isSystemWide;
- (ax_stand_in::ElementId)element;
// 0 when none is set, so the process-wide one applies.
- (float)timeout;
- (void)setTimeout:(float)timeout;
@end

// A string value that journals what it is compared with, so tests can see
// the order in which a caller tries its candidates.
@interface HalvoAXString : NSString {
 @private
  NSString* text_;
  NSString* what_;
}
- (id)initWithText:(NSString*)text what:(NSString*)what;
@end

namespace ax_stand_in::detail {
// "system-wide", "application 501" or "element 501.1".
std::string describe(HalvoAXElement* element);
}
