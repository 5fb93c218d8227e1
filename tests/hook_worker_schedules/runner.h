// Plays one schedule against the worker on the libuiohook stand-in, from the
// process's main thread (which stands for the host's, turning a GNUstep run
// loop) and from threads of its own, and reports through the invariants.
#pragma once

#include "schedule.h"

#include <chrono>

struct RunTotals {
  unsigned faults_injected = 0;  // refused runs, stops and threads; hooks ending by themselves
  // What the schedules reached, so a change that stops reaching it shows.
  unsigned stops_meeting_a_look_up = 0;  // on the main thread, a typed key waiting for it
  unsigned calls_from_the_run_loop = 0;  // start and stop again while such a stop waits
  unsigned other_thread_calls = 0;

  RunTotals &operator+=(const RunTotals &more) {
    faults_injected += more.faults_injected;
    stops_meeting_a_look_up += more.stops_meeting_a_look_up;
    calls_from_the_run_loop += more.calls_from_the_run_loop;
    other_thread_calls += more.other_thread_calls;
    return *this;
  }
};

// Long enough for a start or stop under ThreadSanitizer on a loaded machine,
// far beyond a working one.
constexpr std::chrono::seconds call_bound{20};

// GNUstep makes its threads and run loops on first use, which is slow under
// ThreadSanitizer: one cycle with a hop, before any seed, keeps that out of the bound.
void warm_up();

// Must run on the main thread; leaves the worker idle when it can.
RunTotals run(const Schedule &schedule);
