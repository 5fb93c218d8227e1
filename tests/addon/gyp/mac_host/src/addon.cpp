// The host's own C++: calls each module once (never built here; gyp only
// writes the Makefile lines that would build it).
#include "focused_application_mac.h"
#include "focused_control_mac.h"
#include "uiohook_worker.h"

static void forward(uiohook_event*) {}

extern "C" int host_addon_poll(void) {
  return halvo_focused_control_is_noneditable() ? 0
                                                : static_cast<int>(halvo_frontmost_application_pid()) +
                                                      uiohook_worker_start(forward);
}
