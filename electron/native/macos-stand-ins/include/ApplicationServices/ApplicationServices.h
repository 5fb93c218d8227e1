// Stand-in umbrella: on macOS this reaches the Accessibility headers through
// HIServices; only the Accessibility subset we use is here.
#pragma once
#include <CoreFoundation/CoreFoundation.h>
#include <ApplicationServices/AXError.h>
#include <ApplicationServices/AXUIElement.h>
#include <ApplicationServices/AXAttributeConstants.h>
#include <ApplicationServices/AXRoleConstants.h>
