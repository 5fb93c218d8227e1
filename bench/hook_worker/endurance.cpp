// Endurance of the hook worker against the libuiohook stand-in:
//  1. many start/stop cycles in a row: every call succeeds, no thread, file or
//     memory is left behind;
//  2. events posted from several threads at once while the worker runs: each
//     arrives exactly once, in order per posting thread, and nothing hangs.
//     A stop drops what the hook has not dispatched yet, as libuiohook's does,
//     so the worker is stopped once everything has arrived.
// Prints its figures and exits non-zero on any violation. A watchdog ends the
// program if a phase outlives its limit, so a deadlock shows as a failure.
//
//   hook_worker_endurance [cycles=10000] [events-per-thread=250000] [threads=4]
#include "process_figures.h"
#include "uiohook_stand_in_controls.h"
#include "uiohook_worker.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// A sanitizer keeps freed memory and dead threads' records on purpose, so the
// resident figure grows without a leak; LeakSanitizer judges leaks there.
constexpr bool memory_is_ours = false;
#else
constexpr bool memory_is_ours = true;
#endif

using Clock = std::chrono::steady_clock;

class Watchdog {
 public:
  Watchdog(const char *phase, std::chrono::seconds limit)
      : thread_([this, phase, limit] {
          std::unique_lock held(lock_);
          if (!done_cv_.wait_for(held, limit, [this] { return done_; })) {
            std::fprintf(stderr, "endurance: %s still running after %llds: deadlock\n", phase,
                         static_cast<long long>(limit.count()));
            std::_Exit(3);
          }
        }) {}
  ~Watchdog() {
    {
      const std::lock_guard held(lock_);
      done_ = true;
    }
    done_cv_.notify_one();
    thread_.join();
  }

 private:
  std::mutex lock_;
  std::condition_variable done_cv_;
  bool done_ = false;
  std::thread thread_;
};

double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

// ---- Phase 1 -------------------------------------------------------------

void ignore_event(uiohook_event *const) {}

bool cycles_phase(unsigned cycles) {
  const Watchdog watchdog("start/stop cycles", std::chrono::seconds(300));
  // Warm up first, so one-time allocations of the C library are not taken for a leak.
  for (int i = 0; i < 100; ++i) {
    if (uiohook_worker_start(ignore_event) != 0 || uiohook_worker_stop() != 0) {
      std::printf("cycles: warm-up failed\n");
      return false;
    }
  }
  // Filled in advance: pages first touched during the cycles would read as growth.
  std::vector<double> cycle_us(cycles, 0.0);
  const ProcessFigures before = read_process_figures();
  unsigned failures = 0;
  const auto began = Clock::now();
  for (unsigned i = 0; i < cycles; ++i) {
    const auto t0 = Clock::now();
    const int started = uiohook_worker_start(ignore_event);
    const int stopped = uiohook_worker_stop();
    cycle_us[i] = micros(Clock::now() - t0);
    if (started != 0 || stopped != 0) {
      ++failures;
    }
  }
  const double total_s = std::chrono::duration<double>(Clock::now() - began).count();
  const ProcessFigures after = read_process_figures();

  std::sort(cycle_us.begin(), cycle_us.end());
  const auto at = [&](double q) { return cycle_us[static_cast<std::size_t>(q * (cycle_us.size() - 1))]; };
  std::printf("cycles: %u start/stop cycles in %.3f s, failures %u\n", cycles, total_s, failures);
  std::printf("cycles: per cycle median %.1f us, p99 %.1f us, max %.1f us\n", at(0.5), at(0.99), cycle_us.back());
  std::printf("cycles: anonymous resident %zu KiB -> %zu KiB%s, threads %zu -> %zu, open files %zu -> %zu\n",
              before.anonymous_kib, after.anonymous_kib, memory_is_ours ? "" : " (sanitizer's, not judged)",
              before.threads, after.threads, before.open_files, after.open_files);
  std::printf("cycles: hook_run %u, hook_stop %u calls\n", uiohook_stand_in::calls().run,
              uiohook_stand_in::calls().stop);
  // A leak of even one 16-byte block per cycle would pass 100 KiB over 10,000 cycles.
  const bool steady = after.threads == before.threads && after.open_files == before.open_files &&
                      (!memory_is_ours || after.anonymous_kib <= before.anonymous_kib + 100);
  return failures == 0 && steady;
}

// ---- Phase 2 -------------------------------------------------------------

struct Tally {
  std::vector<uint64_t> next;   // per posting thread, the sequence number expected next
  uint64_t out_of_order = 0;
  uint64_t foreign = 0;
  uint64_t enabled = 0;
  uint64_t disabled = 0;
  uint64_t delivered = 0;
};
// Written only on the hook's thread; read after the worker is stopped and joined.
Tally tally;
// How many have arrived, for the wait before the stop.
std::atomic<uint64_t> arrived{0};

void check_event(uiohook_event *const event) {
  switch (event->type) {
    case EVENT_HOOK_ENABLED: ++tally.enabled; return;
    case EVENT_HOOK_DISABLED: ++tally.disabled; return;
    default: break;
  }
  ++tally.delivered;
  arrived.store(tally.delivered, std::memory_order_relaxed);
  const auto poster = static_cast<std::size_t>(event->data.mouse.x);
  if (poster >= tally.next.size()) {
    ++tally.foreign;
    return;
  }
  if (event->time != tally.next[poster]) {
    ++tally.out_of_order;
  }
  tally.next[poster] = event->time + 1;
}

bool posting_phase(unsigned threads, uint64_t per_thread) {
  const Watchdog watchdog("concurrent posting", std::chrono::seconds(300));
  tally = Tally{};
  tally.next.assign(threads, 0);
  arrived = 0;
  const ProcessFigures before = read_process_figures();
  if (const int status = uiohook_worker_start(check_event); status != 0) {
    std::printf("posting: start returned %d\n", status);
    return false;
  }
  std::atomic<bool> go{false};
  std::vector<std::thread> posters;
  for (unsigned t = 0; t < threads; ++t) {
    posters.emplace_back([&go, t, per_thread] {
      while (!go.load()) {
        std::this_thread::yield();
      }
      static const event_type kinds[] = {EVENT_KEY_PRESSED, EVENT_MOUSE_MOVED, EVENT_KEY_RELEASED, EVENT_MOUSE_WHEEL};
      for (uint64_t i = 0; i < per_thread; ++i) {
        uiohook_event event{};
        event.type = kinds[i % 4];
        event.time = i;
        event.data.mouse.x = static_cast<int16_t>(t);
        hook_post_event(&event);
      }
    });
  }
  const auto began = Clock::now();
  go = true;
  for (std::thread &poster : posters) {
    poster.join();
  }
  const double posted_s = std::chrono::duration<double>(Clock::now() - began).count();
  const uint64_t expected = threads * per_thread;
  while (arrived.load(std::memory_order_relaxed) < expected) {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  const double delivered_s = std::chrono::duration<double>(Clock::now() - began).count();
  const auto stopping = Clock::now();
  const int stopped = uiohook_worker_stop();
  const double stop_us = micros(Clock::now() - stopping);
  const ProcessFigures after = read_process_figures();

  bool complete = true;
  for (uint64_t next : tally.next) {
    complete = complete && next == per_thread;
  }
  std::printf("posting: %u threads x %llu events: delivered %llu of %llu, out of order %llu, foreign %llu\n", threads,
              static_cast<unsigned long long>(per_thread), static_cast<unsigned long long>(tally.delivered),
              static_cast<unsigned long long>(expected), static_cast<unsigned long long>(tally.out_of_order),
              static_cast<unsigned long long>(tally.foreign));
  std::printf("posting: enabled notices at the callback %llu, disabled %llu, stop returned %d\n",
              static_cast<unsigned long long>(tally.enabled), static_cast<unsigned long long>(tally.disabled), stopped);
  std::printf("posting: posted in %.3f s, all delivered in %.3f s (%.2f M events/s end to end), then stopped in %.1f us\n",
              posted_s, delivered_s, static_cast<double>(expected) / delivered_s / 1e6, stop_us);
  std::printf("posting: threads %zu -> %zu, open files %zu -> %zu\n", before.threads, after.threads,
              before.open_files, after.open_files);
  return stopped == 0 && complete && tally.delivered == expected && tally.out_of_order == 0 && tally.foreign == 0 &&
         tally.enabled == 0 && tally.disabled == 1 && after.threads == before.threads &&
         after.open_files == before.open_files;
}

unsigned long long argument(int argc, char **argv, int index, unsigned long long fallback) {
  return argc > index ? std::stoull(argv[index]) : fallback;
}

}  // namespace

int main(int argc, char **argv) {
  const auto cycles = static_cast<unsigned>(argument(argc, argv, 1, 10000));
  const auto per_thread = static_cast<uint64_t>(argument(argc, argv, 2, 250000));
  const auto threads = static_cast<unsigned>(argument(argc, argv, 3, 4));
  const bool cycles_ok = cycles_phase(cycles);
  const bool posting_ok = posting_phase(threads, per_thread);
  std::printf("endurance: %s\n", cycles_ok && posting_ok ? "passed" : "FAILED");
  return cycles_ok && posting_ok ? 0 : 1;
}
