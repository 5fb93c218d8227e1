#include "invariants.h"

#include "expected.h"

#include <algorithm>
#include <cstdio>

namespace focus_schedules {

namespace {

// Requests one check makes at most, each costing at most one timeout.
constexpr unsigned requests_per_check = 6;
// What a machine shared with other builds adds; far below the default
// timeout (seconds) a request waits when the check's own is not in force.
constexpr double load_slack_seconds = 1.0;
// Platform calls one check makes at most, each preceded by a pause.
constexpr unsigned calls_per_check = 16;

std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// Every check answers what the desktop says. One that changed while the
// check ran may be answered with false, or with true if some state it went
// through says true.
void answers(const Schedule& schedule, const Observation& observation, std::vector<Violation>& out) {
  const std::vector<ax_stand_in::World> worlds = versions(schedule);
  for (const CheckRecord& record : observation.checks) {
    const unsigned last = std::min<unsigned>(record.version_after, static_cast<unsigned>(worlds.size() - 1));
    if (record.version_before == record.version_after) {
      const bool expected = expected_answer(worlds[last]);
      if (record.answer != expected)
        out.push_back({"answer", describe(record) + "; the desktop, holding still, says " +
                                     (expected ? "true" : "false")});
      continue;
    }
    if (!record.answer) continue;
    bool some_true = false;
    for (unsigned v = record.version_before; v <= last; ++v) some_true = some_true || expected_answer(worlds[v]);
    if (!some_true) out.push_back({"answer", describe(record) + "; no state the desktop went through says true"});
  }
}

// Every check returns within a bound built from the check's timeout: its own
// requests, the other checks' reads of the focused application it may wait
// behind, and every pause the schedule puts anywhere.
void bound(const Schedule& schedule, const Observation& observation, std::vector<Violation>& out) {
  unsigned checks = 0;
  double pauses = 0;
  for (const Caller& caller : schedule.callers) {
    checks += caller.calls;
    const double longest = caller.pauses.empty() ? 0 : *std::max_element(caller.pauses.begin(), caller.pauses.end());
    pauses += caller.start_delay + std::max(0.0, longest) * calls_per_check * caller.calls;
  }
  const double limit =
      static_cast<double>(check_timeout) * (requests_per_check + checks) + pauses + load_slack_seconds;
  for (const CheckRecord& record : observation.checks)
    if (record.seconds > limit) out.push_back({"bound", describe(record) + "; bound " + number(limit) + "s"});
}

// Every request went out with the check's timeout in force.
void request_timeout(const Observation& observation, std::vector<Violation>& out) {
  for (const ax_stand_in::Request& request : observation.requests)
    if (request.timeout != check_timeout)
      out.push_back({"request_timeout", request.what + " waited up to " + number(request.timeout) + "s"});
}

// Once no check is in flight the process-wide timeout is the default again.
void timeout_restored(const Observation& observation, std::vector<Violation>& out) {
  for (const CheckRecord& record : observation.checks)
    if (record.timeout_when_alone >= 0 && record.timeout_when_alone != ax_stand_in::default_timeout)
      out.push_back({"timeout_restored", describe(record) + "; left the process-wide timeout at " +
                                             number(record.timeout_when_alone) + "s"});
  if (observation.final_timeout != ax_stand_in::default_timeout)
    out.push_back({"timeout_restored", "after all checks the process-wide timeout is " +
                                           number(observation.final_timeout) + "s"});
}

// Every Core Foundation object handed out is released exactly once.
void released_once(const Observation& observation, std::vector<Violation>& out) {
  for (const ax_stand_in::Handout& handout : observation.handouts)
    if (handout.releases != 1)
      out.push_back({"released_once", handout.what + " released " + std::to_string(handout.releases) + " times"});
}

}  // namespace

std::vector<Violation> check(const Schedule& schedule, const Observation& observation) {
  std::vector<Violation> violations;
  answers(schedule, observation, violations);
  bound(schedule, observation, violations);
  request_timeout(observation, violations);
  timeout_restored(observation, violations);
  released_once(observation, violations);
  return violations;
}

}  // namespace focus_schedules
