// Stand-in for the Accessibility element calls we use, with macOS's exact
// signatures (the messaging timeout is a float there, not a double).
#pragma once
#include <CoreFoundation/CoreFoundation.h>
#include <ApplicationServices/AXError.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef const struct __AXUIElement* AXUIElementRef;

Boolean AXIsProcessTrusted(void);

CFTypeID AXUIElementGetTypeID(void);

// Create rule: the caller releases the element.
AXUIElementRef AXUIElementCreateSystemWide(void);
AXUIElementRef AXUIElementCreateApplication(pid_t pid);

AXError AXUIElementSetMessagingTimeout(AXUIElementRef element, float timeoutInSeconds);

// Copy rule: a value handed back is retained for the caller.
AXError AXUIElementCopyAttributeValue(AXUIElementRef element, CFStringRef attribute, CFTypeRef* value);
AXError AXUIElementIsAttributeSettable(AXUIElementRef element, CFStringRef attribute, Boolean* settable);
AXError AXUIElementGetPid(AXUIElementRef element, pid_t* pid);

#ifdef __cplusplus
}
#endif
