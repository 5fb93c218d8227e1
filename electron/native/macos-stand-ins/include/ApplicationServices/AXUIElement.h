// Stand-in for the Accessibility element calls we use, with macOS's exact
// signatures (the messaging timeout is a float there, not a double).
#pragma once
#include <Availability.h>
#include <CoreFoundation/CoreFoundation.h>
#include <ApplicationServices/AXError.h>
#include <sys/types.h>

CF_ASSUME_NONNULL_BEGIN
CF_IMPLICIT_BRIDGING_ENABLED

#ifdef __cplusplus
extern "C" {
#endif

typedef const struct __AXUIElement* AXUIElementRef;

Boolean AXIsProcessTrusted(void) API_AVAILABLE(macos(10.4));

CFTypeID AXUIElementGetTypeID(void);

// Create rule: the caller releases the element.
AXUIElementRef AXUIElementCreateSystemWide(void);
AXUIElementRef AXUIElementCreateApplication(pid_t pid);

AXError AXUIElementSetMessagingTimeout(AXUIElementRef element, float timeoutInSeconds) API_AVAILABLE(macos(10.4));

// Copy rule: a value handed back is retained for the caller.
AXError AXUIElementCopyAttributeValue(AXUIElementRef element, CFStringRef attribute,
                                      CFTypeRef _Nullable* _Nonnull CF_RETURNS_RETAINED value);
AXError AXUIElementIsAttributeSettable(AXUIElementRef element, CFStringRef attribute, Boolean* settable);
AXError AXUIElementGetPid(AXUIElementRef element, pid_t* pid);

#ifdef __cplusplus
}
#endif

CF_IMPLICIT_BRIDGING_DISABLED
CF_ASSUME_NONNULL_END
