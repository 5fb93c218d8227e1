// The frontmost application's process identifier, as AppKit sees it.
#pragma once

#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

// 0 when no application is in front; an application without a process gives -1.
// Needs no autorelease pool from its caller.
pid_t halvo_frontmost_application_pid(void);

#ifdef __cplusplus
}
#endif
