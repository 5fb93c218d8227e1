// Linked only into a test build of the helper: exit() after main outlasts the
// watchdog's second, as a library's static destructors or exit handlers may.
// The line after the wait says the watchdog let exit() run to its end.
#include <unistd.h>

#include <chrono>
#include <thread>

namespace {

struct SlowExit {
  ~SlowExit() {
    std::this_thread::sleep_for(std::chrono::seconds(3));
    static const char done[] = "slow exit finished\n";
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, done, sizeof done - 1);
  }
} slowExit;

}  // namespace
