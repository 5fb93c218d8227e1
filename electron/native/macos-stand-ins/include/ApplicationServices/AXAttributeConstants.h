// Stand-in attribute names: macros as on macOS, so they compare with CFEqual,
// not by address. macOS has no constant for "AXEditable"; neither do we.
#pragma once
#include <CoreFoundation/CoreFoundation.h>

#define kAXFocusedApplicationAttribute CFSTR("AXFocusedApplication")
#define kAXFocusedUIElementAttribute CFSTR("AXFocusedUIElement")
#define kAXRoleAttribute CFSTR("AXRole")
#define kAXSubroleAttribute CFSTR("AXSubrole")
#define kAXValueAttribute CFSTR("AXValue")
#define kAXEnabledAttribute CFSTR("AXEnabled")
#define kAXFocusedAttribute CFSTR("AXFocused")
#define kAXSelectedTextRangeAttribute CFSTR("AXSelectedTextRange")
#define kAXIsEditableAttribute CFSTR("AXIsEditable")
