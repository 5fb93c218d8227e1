#include "lifetime.h"

#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <system_error>
#include <thread>

namespace voice_media {
namespace {

// Written from a signal handler, read from the main thread and the watchdog.
std::atomic<int> stopping{0};
static_assert(std::atomic<int>::is_always_lock_free);

// Set by whichever settles the exit status first: the error report (status
// 1) or the watchdog ending the process (status 0). After the error line, main
// returns 1, but exit() (static destructors, atexit handlers) can outlast the
// watchdog's second: ending that with 0 would report the failure as success.
// And a watchdog that has chosen 0 can still be a moment from its exit: an
// error line written in that moment would stand beside a success.
std::atomic<bool> statusSettled{false};
static_assert(std::atomic<bool>::is_always_lock_free);

constexpr double heartbeatLimitSeconds = 6.0;

}  // namespace

void stop(int) { stopping.store(1); }

bool claimErrorReport() { return !statusSettled.exchange(true); }

void awaitWatchdogEnd() {
  for (;;) pause();
}

void installStopSignals() {
  std::signal(SIGTERM, stop);
  std::signal(SIGINT, stop);
}

bool alive(const char* heartbeatPath) {
  if (stopping.load() != 0) return false;
  struct stat status {};
  if (stat(heartbeatPath, &status) != 0) return false;
  return std::difftime(std::time(nullptr), status.st_mtime) < heartbeatLimitSeconds;
}

void watchdog(const char* heartbeatPath) {
  while (alive(heartbeatPath)) std::this_thread::sleep_for(std::chrono::nanoseconds(250'000'000));
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const bool errorReported = statusSettled.exchange(true);
  // No destructors, no flush: the main thread may be stuck inside Core Audio.
  std::_Exit(errorReported ? 1 : 0);
}

namespace {

void* watchdogThread(void* heartbeatPath) { watchdog(static_cast<const char*>(heartbeatPath)); }

}  // namespace

void startWatchdog(const char* heartbeatPath) {
  // A plain POSIX thread, so the failure text is the same with every C++ library.
  pthread_t thread;
  const int error = pthread_create(&thread, nullptr, watchdogThread, const_cast<char*>(heartbeatPath));
  if (error != 0) throw std::system_error(error, std::generic_category(), "thread constructor failed");
  pthread_detach(thread);
}

}  // namespace voice_media
