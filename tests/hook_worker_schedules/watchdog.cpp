/*
 * Ends the process with a report when a guarded call overruns its limit or a fatal signal arrives.
 * A detached thread polls a deadline that Watched sets and clears, with the shared state under one
 * lock. Signals take another path: set_report also copies its text to a plain buffer that the
 * handler reads without the lock.
 */
#include "watchdog.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace watchdog {
namespace {

using Clock = std::chrono::steady_clock;

struct State {
  std::mutex lock;
  std::string seed_tag;
  std::string report;
  std::string call;
  long limit_s = 0;
  bool armed = false;
  Clock::time_point deadline;
};

State &state() {
  static State instance;
  return instance;
}

// What a crash prints, kept ready because a signal handler may not allocate.
char crash_report[1 << 16];
std::atomic<std::size_t> crash_report_length{0};

// With a report starting "seed=7" and a newline, the tag is 6 bytes long; the invariant line
// follows it, and the rest is written from byte 7.
void on_crash(int signal) {
  char line[64];
  const int n = std::snprintf(line, sizeof line, "invariant=no-crash: signal %d\n", signal);
  const std::size_t length = crash_report_length.load();
  const char *newline = static_cast<const char *>(std::memchr(crash_report, '\n', length));
  const std::size_t tag = newline != nullptr ? static_cast<std::size_t>(newline - crash_report) : 0;
  // "seed=S " first, then the invariant, then the schedule and replay command.
  [[maybe_unused]] ssize_t ignored = write(STDERR_FILENO, crash_report, tag);
  ignored = write(STDERR_FILENO, " ", 1);
  ignored = write(STDERR_FILENO, line, static_cast<std::size_t>(n));
  ignored = write(STDERR_FILENO, crash_report + tag + (newline != nullptr ? 1 : 0),
                  length - tag - (newline != nullptr ? 1 : 0));
  // Raising the signal again with its default action lets the process end by that signal, so the
  // caller sees the real cause.
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

void watch() {
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    State &s = state();
    const std::lock_guard held(s.lock);
    if (s.armed && Clock::now() > s.deadline) {
      std::fprintf(stderr, "%s invariant=no-deadlock: %s did not return within %ld s\n%s", s.seed_tag.c_str(),
                   s.call.c_str(), s.limit_s, s.report.c_str());
      std::fflush(stderr);
      std::fflush(stdout);
      // Keeps on_crash from adding a second report to the one just printed.
      std::signal(SIGABRT, SIG_DFL);
      std::abort();
    }
  }
}

}  // namespace

void start() {
  std::signal(SIGABRT, on_crash);
  std::signal(SIGSEGV, on_crash);
  std::signal(SIGBUS, on_crash);
  std::thread(watch).detach();
}

void set_report(const std::string &seed_tag, const std::string &report) {
  const std::lock_guard held(state().lock);
  state().seed_tag = seed_tag;
  state().report = report;
  const std::string text = seed_tag + "\n" + report;
  // The length is 0 during the copy, so a crash in the middle of it prints no half-written report.
  // Text beyond 65536 bytes is cut off.
  crash_report_length = 0;
  const std::size_t length = std::min(text.size(), sizeof crash_report);
  std::memcpy(crash_report, text.data(), length);
  crash_report_length = length;
}

Watched::Watched(const std::string &call, std::chrono::seconds limit) {
  State &s = state();
  const std::lock_guard held(s.lock);
  // A guard made while another is armed changes nothing, and its destructor does not disarm: the
  // outer call's name and deadline stay in force.
  outermost_ = !s.armed;
  if (outermost_) {
    s.armed = true;
    s.call = call;
    s.limit_s = static_cast<long>(limit.count());
    s.deadline = Clock::now() + limit;
  }
}

Watched::~Watched() {
  if (outermost_) {
    const std::lock_guard held(state().lock);
    state().armed = false;
  }
}

}  // namespace watchdog
