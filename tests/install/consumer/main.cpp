// Calls each module once through the installed headers and libraries: the
// frontmost application, the focused control, and a hook worker started and
// stopped again.
#include "focused_application_mac.h"
#include "focused_control_mac.h"
#include "uiohook_worker.h"

#include <cstdio>

namespace {
void ignore(uiohook_event*) {}
}  // namespace

int main() {
  const int started = uiohook_worker_start(ignore);
  const int stopped = uiohook_worker_stop();
  std::printf("frontmost-pid=%d noneditable=%d worker-start=%d worker-stop=%d\n",
              static_cast<int>(halvo_frontmost_application_pid()),
              halvo_focused_control_is_noneditable() ? 1 : 0, started, stopped);
  return started == 0 && stopped == 0 ? 0 : 1;
}
