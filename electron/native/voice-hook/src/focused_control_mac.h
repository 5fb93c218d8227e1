// Whether the keyboard focus of the frontmost application rests on a control
// of a kind known not to take text.
#pragma once

#ifndef __cplusplus
#include <stdbool.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Conservative: any error, timeout, unexpected value or change of focus while
// it runs gives false. Keeps no state; writes nothing.
bool halvo_focused_control_is_noneditable(void);

#ifdef __cplusplus
}
#endif
