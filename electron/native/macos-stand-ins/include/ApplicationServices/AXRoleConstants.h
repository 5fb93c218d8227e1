// Stand-in role names. The 14.2 SDK has none for "AXLink" or "AXWebArea",
// so neither do we: code that needs them writes the literal.
#pragma once
#include <CoreFoundation/CoreFoundation.h>

#define kAXButtonRole CFSTR("AXButton")
#define kAXCheckBoxRole CFSTR("AXCheckBox")
#define kAXRadioButtonRole CFSTR("AXRadioButton")
#define kAXMenuBarItemRole CFSTR("AXMenuBarItem")
#define kAXTabGroupRole CFSTR("AXTabGroup")
#define kAXImageRole CFSTR("AXImage")
#define kAXListRole CFSTR("AXList")
#define kAXOutlineRole CFSTR("AXOutline")
#define kAXTableRole CFSTR("AXTable")
#define kAXTextFieldRole CFSTR("AXTextField")
#define kAXTextAreaRole CFSTR("AXTextArea")
#define kAXComboBoxRole CFSTR("AXComboBox")
#define kAXStaticTextRole CFSTR("AXStaticText")
#define kAXGroupRole CFSTR("AXGroup")
