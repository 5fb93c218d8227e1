// Plays one schedule against the built helper: its own scratch folder,
// machine description, journal and heartbeat.
#pragma once

#include <string>

#include "invariants.h"
#include "schedule.h"

namespace helper_schedules {

struct Outcome {
  RunRecord run;
  Judgement judgement;
};

Outcome runSchedule(const std::string& helperPath, const Schedule& schedule, const Slack& slack);

}  // namespace helper_schedules
