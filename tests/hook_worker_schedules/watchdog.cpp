#include "watchdog.h"

#include <condition_variable>
#include <cstdio>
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
      std::abort();
    }
  }
}

}  // namespace

void start() { std::thread(watch).detach(); }

void set_report(const std::string &seed_tag, const std::string &report) {
  const std::lock_guard held(state().lock);
  state().seed_tag = seed_tag;
  state().report = report;
}

Watched::Watched(const std::string &call, std::chrono::seconds limit) {
  State &s = state();
  const std::lock_guard held(s.lock);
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
