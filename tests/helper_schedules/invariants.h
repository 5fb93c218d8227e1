// What every run of halvo-voice-media must show, whatever its schedule: read
// from its exit, its standard error and the simulated machine's journal.
#pragma once

#include <string>
#include <vector>

#include "schedule.h"

namespace helper_schedules {

// What a run left to judge. Times are seconds since the helper started.
struct RunRecord {
  bool ended = false;   // by itself, before the test gave up on it
  bool exited = false;  // ended and not by a signal
  int status = -1;  // -1 unless it exited normally
  int signal = 0;   // the signal that ended it, if one did
  std::string err;
  // CLOCK_MONOTONIC seconds at which the test had read the last line; the
  // helper wrote it no later.
  double lastLineMono = 0;
  double lastLineAt = -1;  // the same moment in seconds since the start; -1: no line
  double startMono = 0;    // the child's start on CLOCK_MONOTONIC, the journal's clock
  // When the test wrote each change of the schedule; -1 for one never written.
  std::vector<double> changeAt;
  bool stopApplied = false;
  double stopAt = 0;  // the moment the stop condition held
  double exitAt = 0;
  std::string journalPath;
};

struct Violation {
  std::string name;
  std::string detail;
};

struct Judgement {
  std::vector<Violation> violations;
  unsigned faultsFired = 0;
};

// The watchdog's own bound after the stop condition: a poll every 250 ms,
// then one second. `slack` is what the test grants the load on top.
constexpr double watchdogBoundSeconds = 1.25;

// What the test grants a loaded machine on top of the exact bounds: after the
// stop condition, and before a browser must be heard ducked.
struct Slack {
  double watchdog = 1.5;
  double ducking = 0.75;
};

// Written from the browser list the helper is meant to know, not from its code.
bool isBrowser(const std::string& bundle);
// Whether the process is a browser's, by its own bundle identifier or as a
// process that plays for a browser (Safari's WebKit GPU process).
bool isBrowsers(const Schedule& schedule, unsigned process);

Judgement judge(const Schedule& schedule, const RunRecord& run, const Slack& slack);

}  // namespace helper_schedules
