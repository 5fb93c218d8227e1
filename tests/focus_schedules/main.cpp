// Runs focus checks from several threads at once on random simulated
// desktops, one schedule a seed, and judges each run by the invariants.
//   focus_schedules [--seed S] [--seeds N]
// runs seeds S .. S+N-1 (defaults 1 and 1); a failure prints its seed, the
// invariant, the whole schedule and the command that replays it.
#include "invariants.h"
#include "run.h"
#include "schedule.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

using namespace focus_schedules;
using clock_type = std::chrono::steady_clock;

// Far beyond any schedule's own bound; a run still going then is stuck.
constexpr std::chrono::seconds seed_deadline{60};

// What a crash or a stuck run prints, written before the seed starts, since
// neither can build text any more when it strikes.
std::string crash_report;
std::string deadlock_report;
std::atomic<const std::string*> armed_crash{nullptr};
std::atomic<std::int64_t> deadline_ns{0};  // of the running seed; 0 when none runs

struct sigaction previous[32];
const int fatal_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

void write_all(const std::string& text) {
  const char* data = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t written = write(STDERR_FILENO, data, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    data += written;
    left -= static_cast<std::size_t>(written);
  }
}

// Prints the report, then hands the signal back to whoever had it (the
// sanitizer's report, or the default death) by returning into the fault.
void on_fatal_signal(int signal) {
  if (const std::string* report = armed_crash.exchange(nullptr)) write_all(*report);
  sigaction(signal, &previous[signal], nullptr);
  if (signal == SIGABRT) raise(signal);
}

void watch_signals() {
  for (int signal : fatal_signals) {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = on_fatal_signal;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, &previous[signal]);
  }
}

std::int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(clock_type::now().time_since_epoch()).count();
}

void watch_deadlines() {
  std::thread([] {
    for (;;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      const std::int64_t deadline = deadline_ns;
      if (deadline != 0 && now_ns() > deadline) {
        write_all(deadlock_report);
        _exit(1);
      }
    }
  }).detach();
}

std::string replay(const char* program, std::uint64_t seed) {
  return std::string(program) + " --seed " + std::to_string(seed) + " --seeds 1";
}

std::string report(const char* program, const Schedule& schedule, const std::string& violations,
                   const std::string& checks) {
  const std::string seed = std::to_string(schedule.seed);
  return violations + "schedule of seed=" + seed + ":\n" + describe(schedule) + checks +
         "replay: " + replay(program, schedule.seed) + "\n";
}

bool parse(const char* text, std::uint64_t& value) {
  char* end = nullptr;
  errno = 0;
  const unsigned long long parsed = std::strtoull(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || text[0] == '-') return false;
  value = parsed;
  return true;
}

// What the schedules reached, so a run shows it tried both answers and
// desktops changing under a check.
struct Reach {
  std::uint64_t checks = 0;
  std::uint64_t answered_true = 0;
  std::uint64_t changed_during = 0;
};

// Runs one seed; true when every invariant held.
bool run_seed(const char* program, std::uint64_t seed, Reach& reach) {
  const Schedule schedule = generate(seed);
  const std::string name = "seed=" + std::to_string(seed);
  crash_report = report(program, schedule, name + " invariant=" + no_crash + "\n", "");
  deadlock_report = report(program, schedule, name + " invariant=" + no_deadlock + "\n", "");
  armed_crash = &crash_report;
  deadline_ns = now_ns() + std::chrono::duration_cast<std::chrono::nanoseconds>(seed_deadline).count();

  const Observation observation = run(schedule);
  const std::vector<Violation> violations = check(schedule, observation);

  deadline_ns = 0;
  armed_crash = nullptr;
  for (const CheckRecord& record : observation.checks) {
    ++reach.checks;
    if (record.answer) ++reach.answered_true;
    if (record.version_before != record.version_after) ++reach.changed_during;
  }
  if (violations.empty()) return true;
  std::string lines;
  for (const Violation& violation : violations)
    lines += name + " invariant=" + violation.invariant + ": " + violation.detail + "\n";
  std::string checks = "checks:\n";
  for (const CheckRecord& record : observation.checks) checks += "  " + describe(record) + "\n";
  write_all(report(program, schedule, lines, checks));
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t first = 1;
  std::uint64_t count = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    std::uint64_t* target = flag == "--seed" ? &first : flag == "--seeds" ? &count : nullptr;
    if (target == nullptr || i + 1 >= argc || !parse(argv[i + 1], *target)) {
      std::fprintf(stderr, "usage: %s [--seed S] [--seeds N]\n", argv[0]);
      return 2;
    }
    ++i;
  }

  watch_signals();
  watch_deadlines();
  const auto start = clock_type::now();
  std::uint64_t failed = 0;
  Reach reach;
  for (std::uint64_t n = 0; n < count; ++n)
    if (!run_seed(argv[0], first + n, reach)) ++failed;
  // What the last schedule left unreleased is freed, so leak checks see only real leaks.
  ax_stand_in::reset(ax_stand_in::World{});

  const double elapsed = std::chrono::duration<double>(clock_type::now() - start).count();
  std::printf("focus schedules: seeds=%llu failed=%llu elapsed=%.1fs schedules_per_minute=%.0f\n",
              static_cast<unsigned long long>(count), static_cast<unsigned long long>(failed), elapsed,
              elapsed > 0 ? static_cast<double>(count) * 60.0 / elapsed : 0.0);
  std::printf("focus schedules: checks=%llu answered_true=%llu desktop_changed_during=%llu\n",
              static_cast<unsigned long long>(reach.checks), static_cast<unsigned long long>(reach.answered_true),
              static_cast<unsigned long long>(reach.changed_during));
  return failed == 0 ? 0 : 1;
}
