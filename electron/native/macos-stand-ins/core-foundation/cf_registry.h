// Hooks the other stand-ins use: a Core Foundation type id for their own
// object classes, and a way to watch every CFRelease so tests can prove that
// each object handed out was released exactly once.
#pragma once

#include <CoreFoundation/CoreFoundation.h>

#ifdef __OBJC__
#import <Foundation/Foundation.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __OBJC__
// Objects of `cls` (or a subclass) answer the returned id from CFGetTypeID.
CFTypeID halvo_cf_register_class(Class cls);
#endif

typedef void (*halvo_cf_release_observer)(CFTypeRef released);
// Called with each object just before CFRelease releases it; null removes it.
void halvo_cf_set_release_observer(halvo_cf_release_observer observer);

#ifdef __cplusplus
}
#endif
