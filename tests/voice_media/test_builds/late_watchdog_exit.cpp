// Linked only into a test build of the helper, beside slow_exit.cpp: the
// watchdog's _Exit takes 3 s between the status it was given and the end of
// the process, as a thread descheduled right after choosing it may. What the
// main thread writes meanwhile reaches the host before the status does.
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

extern "C" [[noreturn]] void _Exit(int status) noexcept {
  std::this_thread::sleep_for(std::chrono::seconds(3));
  syscall(SYS_exit_group, status);
  __builtin_unreachable();
}
