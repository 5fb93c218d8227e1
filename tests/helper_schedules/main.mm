// helper_schedules: runs halvo-voice-media under random schedules on the
// simulated machine and judges every run by the invariants.
//   helper_schedules [--seed S] [--seeds N] [--jobs J] [--slack SECONDS] [--ducking-slack SECONDS]
//                    [--helper PATH] [--verbose]
#import <Foundation/Foundation.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "run_schedule.h"
#include "schedule.h"

namespace {

using namespace helper_schedules;

struct Options {
  std::uint64_t seed = 1;
  std::uint64_t seeds = 1;
  unsigned jobs = 1;
  // The watchdog's bound is exact; the machine's load is not. Stated in
  // every failure and in the figures.
  double slack = 1.5;
  // The same for the ducking bound: how late a browser may be heard ducked.
  double duckingSlack = 0.75;
  std::string helper = HALVO_VOICE_MEDIA_PATH;
  bool verbose = false;  // every run's schedule and outcome, not only failures
};

struct Tally {
  std::uint64_t seeds = 0;
  std::uint64_t failed = 0;
  std::uint64_t faults = 0;
};

bool parse(int argc, char** argv, Options& options) {
  for (int index = 1; index < argc; ++index) {
    const std::string flag = argv[index];
    if (flag == "--verbose") {
      options.verbose = true;
      continue;
    }
    if (index + 1 >= argc) return false;
    const char* value = argv[++index];
    if (flag == "--seed") options.seed = std::strtoull(value, nullptr, 10);
    else if (flag == "--seeds") options.seeds = std::strtoull(value, nullptr, 10);
    else if (flag == "--jobs") options.jobs = static_cast<unsigned>(std::max(1L, std::strtol(value, nullptr, 10)));
    else if (flag == "--slack") options.slack = std::strtod(value, nullptr);
    else if (flag == "--ducking-slack") options.duckingSlack = std::strtod(value, nullptr);
    else if (flag == "--helper") options.helper = value;
    else return false;
  }
  return true;
}

void report(FILE* out, const Options& options, const Schedule& schedule, const Outcome& outcome) {
  std::fprintf(out, "\n%s seed=%llu faults fired %u\n", outcome.judgement.violations.empty() ? "passed" : "FAILED",
               static_cast<unsigned long long>(schedule.seed), outcome.judgement.faultsFired);
  for (const Violation& violation : outcome.judgement.violations)
    std::fprintf(out, "  invariant %s: %s\n", violation.name.c_str(), violation.detail.c_str());
  const RunRecord& run = outcome.run;
  std::fprintf(out, "  exit: status %d signal %d at %.3f s; stop condition %s at %.3f s; slack %.2f s, ducking slack %.2f s\n",
               run.status, run.signal, run.exitAt, run.stopApplied ? "held" : "never applied", run.stopAt, options.slack,
               options.duckingSlack);
  std::fprintf(out, "schedule:\n%s", schedule.readable().c_str());
  std::fprintf(out, "helper's standard error:\n%s", run.err.c_str());
  std::fprintf(out, "replay: %s --seed %llu --seeds 1 --slack %.2f --ducking-slack %.2f --helper %s\n",
               "helper_schedules", static_cast<unsigned long long>(schedule.seed), options.slack, options.duckingSlack,
               options.helper.c_str());
  std::fflush(out);
}

// Runs every seed of this worker's share: seed index ≡ worker (mod workers).
Tally runShare(const Options& options, unsigned worker, unsigned workers, FILE* out) {
  Tally tally;
  for (std::uint64_t index = worker; index < options.seeds; index += workers) {
    NSAutoreleasePool* pool = [[NSAutoreleasePool alloc] init];
    const Schedule schedule = makeSchedule(options.seed + index);
    const Outcome outcome = runSchedule(options.helper, schedule, Slack{options.slack, options.duckingSlack});
    ++tally.seeds;
    tally.faults += outcome.judgement.faultsFired;
    if (!outcome.judgement.violations.empty()) ++tally.failed;
    if (!outcome.judgement.violations.empty() || options.verbose) report(out, options, schedule, outcome);
    [pool release];
  }
  return tally;
}

// Each worker is a process of its own, writing its reports to a file; the
// tallies come back as its last line.
Tally runInWorkers(const Options& options) {
  std::vector<std::pair<pid_t, std::string>> workers;
  for (unsigned worker = 0; worker < options.jobs; ++worker) {
    char path[] = "/tmp/helper_schedules_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) std::exit(2);
    const pid_t pid = fork();
    if (pid == 0) {
      FILE* out = fdopen(fd, "w");
      const Tally tally = runShare(options, worker, options.jobs, out);
      std::fprintf(out, "tally %llu %llu %llu\n", static_cast<unsigned long long>(tally.seeds),
                   static_cast<unsigned long long>(tally.failed), static_cast<unsigned long long>(tally.faults));
      std::fclose(out);
      std::_Exit(0);
    }
    close(fd);
    workers.emplace_back(pid, path);
  }
  Tally total;
  for (const auto& [pid, path] : workers) {
    int status = 0;
    waitpid(pid, &status, 0);
    std::ifstream file(path);
    std::string line;
    bool tallied = false;
    while (std::getline(file, line)) {
      unsigned long long seeds = 0, failed = 0, faults = 0;
      if (std::sscanf(line.c_str(), "tally %llu %llu %llu", &seeds, &failed, &faults) == 3) {
        total.seeds += seeds;
        total.failed += failed;
        total.faults += faults;
        tallied = true;
      } else {
        std::printf("%s\n", line.c_str());
      }
    }
    if (!tallied) {
      std::printf("worker %d ended without its tally (status %d)\n", pid, status);
      ++total.failed;
    }
    unlink(path.c_str());
  }
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  NSAutoreleasePool* pool = [[NSAutoreleasePool alloc] init];
  Options options;
  if (!parse(argc, argv, options)) {
    std::fprintf(stderr, "usage: helper_schedules [--seed S] [--seeds N] [--jobs J] [--slack SECONDS] [--ducking-slack SECONDS] [--helper PATH] [--verbose]\n");
    [pool release];
    return 64;
  }
  const auto started = std::chrono::steady_clock::now();
  const Tally tally = options.jobs > 1 ? runInWorkers(options) : runShare(options, 0, 1, stdout);
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("helper schedules: seeds=%llu failed=%llu faults_injected=%llu elapsed=%.1fs schedules_per_minute=%.1f\n",
              static_cast<unsigned long long>(tally.seeds), static_cast<unsigned long long>(tally.failed),
              static_cast<unsigned long long>(tally.faults), elapsed,
              elapsed > 0 ? 60.0 * static_cast<double>(tally.seeds) / elapsed : 0.0);
  [pool release];
  return tally.failed == 0 ? 0 : 1;
}
