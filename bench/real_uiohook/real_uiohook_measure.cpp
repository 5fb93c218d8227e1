// Measured run of the hook worker on the real libuiohook, under an X server
// named by DISPLAY. Phases, each chosen by its name on the command line:
//   cycles [N=1000]  start/stop latency and anonymous resident memory over N cycles
//   events [N=2000]  delay from injection to the host's callback, one event at a time
//   burst  [N=20000] N movements injected back to back, all delivered?
// Input comes from a second X connection of this process through XTest: the
// server treats it as device input, as it does xdotool's.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "uiohook_worker.h"

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<long> moves{0};
std::atomic<long> disabled{0};
std::atomic<int> last_x{-1};
std::atomic<Clock::rep> last_arrival{0};

void count(uiohook_event *const event) {
  if (event->type == EVENT_MOUSE_MOVED) {
    last_arrival.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
    last_x.store(event->data.mouse.x, std::memory_order_relaxed);
    moves.fetch_add(1, std::memory_order_release);
  } else if (event->type == EVENT_HOOK_DISABLED) {
    disabled.fetch_add(1);
  }
}

long status_kib(const char *field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) {
      return std::atol(line.c_str() + std::strlen(field));
    }
  }
  return -1;
}

double micros(Clock::duration duration) { return std::chrono::duration<double, std::micro>(duration).count(); }

void summarize(const char *what, std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const auto at = [&](double share) { return values[static_cast<std::size_t>(share * (values.size() - 1))]; };
  std::printf("%-22s n=%zu  median %.0f us  p90 %.0f us  p99 %.0f us  max %.0f us\n", what, values.size(), at(0.5),
              at(0.9), at(0.99), values.back());
}

int cycles(long count_of_cycles) {
  std::vector<double> starts;
  std::vector<double> stops;
  int failures = 0;
  const long threads_before = status_kib("Threads:");
  std::printf("cycle %5d: RssAnon %ld KiB\n", 0, status_kib("RssAnon:"));
  for (long cycle = 1; cycle <= count_of_cycles; ++cycle) {
    const Clock::time_point begun = Clock::now();
    const int started = uiohook_worker_start(count);
    const Clock::time_point running = Clock::now();
    const int stopped = uiohook_worker_stop();
    const Clock::time_point ended = Clock::now();
    failures += (started != 0 || stopped != 0) ? 1 : 0;
    starts.push_back(micros(running - begun));
    stops.push_back(micros(ended - running));
    if (cycle % 100 == 0) {
      std::printf("cycle %5ld: RssAnon %ld KiB\n", cycle, status_kib("RssAnon:"));
    }
  }
  summarize("start", starts);
  summarize("stop", stops);
  std::printf("failures %d, disabled notices %ld of %ld, threads %ld -> %ld\n", failures, disabled.load(),
              count_of_cycles, threads_before, status_kib("Threads:"));
  return failures == 0 && disabled.load() == count_of_cycles ? 0 : 1;
}

// Moves the pointer between two columns so that every injection is a movement.
void inject_move(Display *display, int index) { XTestFakeMotionEvent(display, -1, 100 + index % 2, 200, CurrentTime); }

bool wait_for_moves(long target, std::chrono::seconds limit) {
  const Clock::time_point deadline = Clock::now() + limit;
  while (moves.load(std::memory_order_acquire) < target) {
    if (Clock::now() > deadline) {
      return false;
    }
    std::this_thread::yield();
  }
  return true;
}

int events(Display *display, long count_of_events) {
  std::vector<double> delays;
  for (long index = 0; index < count_of_events; ++index) {
    const long before = moves.load(std::memory_order_acquire);
    const Clock::time_point sent = Clock::now();
    inject_move(display, static_cast<int>(index));
    // A round trip, not a flush: the server passes recorded input on to the
    // hook only when it next writes to a client, and XTest requests have no reply.
    XSync(display, False);
    if (!wait_for_moves(before + 1, std::chrono::seconds(5))) {
      std::printf("event %ld never arrived\n", index);
      return 1;
    }
    delays.push_back(micros(Clock::time_point(Clock::duration(last_arrival.load())) - sent));
  }
  summarize("injection -> callback", delays);
  return 0;
}

int burst(Display *display, long count_of_events) {
  const long before = moves.load();
  const Clock::time_point sent = Clock::now();
  for (long index = 0; index < count_of_events; ++index) {
    inject_move(display, static_cast<int>(index));
  }
  XSync(display, False);
  const bool all = wait_for_moves(before + count_of_events, std::chrono::seconds(60));
  const double seconds = std::chrono::duration<double>(Clock::now() - sent).count();
  std::printf("burst: %ld of %ld delivered in %.3f s (%.0f events/s)\n", moves.load() - before, count_of_events,
              seconds, static_cast<double>(moves.load() - before) / seconds);
  return all ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s cycles|events|burst [N]\n", argv[0]);
    return 64;
  }
  const std::string phase = argv[1];
  const long n = argc > 2 ? std::atol(argv[2]) : 0;
  if (phase == "cycles") {
    return cycles(n > 0 ? n : 1000);
  }
  Display *display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "no X display\n");
    return 1;
  }
  if (uiohook_worker_start(count) != 0) {
    std::fprintf(stderr, "the worker did not start\n");
    return 1;
  }
  const int result = phase == "events" ? events(display, n > 0 ? n : 2000) : burst(display, n > 0 ? n : 20000);
  const int stopped = uiohook_worker_stop();
  XCloseDisplay(display);
  return result == 0 && stopped == 0 ? 0 : 1;
}
