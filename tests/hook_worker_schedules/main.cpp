// Random schedules for the hook worker: `--seed S` (first seed, default 1) and
// `--seeds N` (how many, default 1). A failing seed prints its invariant, its
// schedule and the command that replays it; the exit status is 1 if any failed.
#include "invariants.h"
#include "runner.h"
#include "schedule.h"
#include "watchdog.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

namespace {

// Accepts the text only when strtoull stopped at its end, so "12" gives 12 while "12x" and an
// empty string are refused. The value is overwritten even on refusal, which does not matter
// because main then returns through usage.
bool read_count(const char *text, unsigned long long &value) {
  char *end = nullptr;
  value = std::strtoull(text, &end, 10);
  return *text != '\0' && *text != '-' && *end == '\0';
}

int usage(const char *program) {
  std::fprintf(stderr, "usage: %s [--seed S] [--seeds N]\n", program);
  return 2;
}

}  // namespace

int main(int argc, char **argv) {
  unsigned long long first = 1;
  unsigned long long count = 1;
  // An option counts only when a value that parses follows it, and the extra ++i steps over that
  // value. Anything else, a trailing --seed included, ends in the usage line and status 2.
  for (int i = 1; i < argc; ++i) {
    if (i + 1 < argc && std::strcmp(argv[i], "--seed") == 0 && read_count(argv[i + 1], first)) {
      ++i;
    } else if (i + 1 < argc && std::strcmp(argv[i], "--seeds") == 0 && read_count(argv[i + 1], count)) {
      ++i;
    } else {
      return usage(argv[0]);
    }
  }

  watchdog::start();
  const auto began = std::chrono::steady_clock::now();
  watchdog::set_report("warm-up before seed=" + std::to_string(first), "");
  warm_up();
  unsigned long long failed = 0;
  RunTotals totals;
  // With --seed 5 --seeds 3 this plays 5, 6 and 7; with --seeds 0 it plays none and the exit
  // status is 0.
  for (unsigned long long seed = first; seed < first + count; ++seed) {
    const Schedule schedule = make_schedule(seed);
    std::ostringstream replay;
    replay << describe(schedule) << "replay: " << argv[0] << " --seed " << seed << " --seeds 1\n";
    // Must come before run: a crash or a missed deadline ends the process inside it, and the
    // watchdog can then print only what it already holds.
    watchdog::set_report("seed=" + std::to_string(seed), replay.str());
    totals += run(schedule);
    const auto violations = invariants().violations();
    if (violations.empty()) {
      continue;
    }
    ++failed;
    for (const Violation &violation : violations) {
      std::printf("seed=%llu invariant=%s: %s\n", seed, name_of(violation.invariant), violation.detail.c_str());
    }
    std::printf("%s", replay.str().c_str());
    // A later seed may end the process by a signal, which would lose output still in the buffer.
    std::fflush(stdout);
  }
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  std::printf("reached: stops meeting a look-up on the main thread=%u, calls from the run loop they served=%u, "
              "calls from other threads=%u\n",
              totals.stops_meeting_a_look_up, totals.calls_from_the_run_loop, totals.other_thread_calls);
  std::printf("hook-worker schedules: seeds=%llu failed=%llu faults_injected=%u elapsed=%.1fs "
              "schedules_per_minute=%.0f\n",
              count, failed, totals.faults_injected, elapsed, elapsed > 0 ? count * 60.0 / elapsed : 0.0);
  return failed == 0 ? 0 : 1;
}
