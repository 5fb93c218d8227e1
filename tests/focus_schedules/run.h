// Runs one schedule on the simulated desktop: every caller on a thread of
// its own, all let go at once, and what each check answered and when.
#pragma once

#include "schedule.h"

#include <string>
#include <vector>

namespace focus_schedules {

struct CheckRecord {
  unsigned caller = 0;
  unsigned index = 0;  // of the caller's checks
  bool answer = false;
  double seconds = 0;
  // Edits of the desktop made before the check started, and before it returned.
  unsigned version_before = 0;
  unsigned version_after = 0;
  // The process-wide timeout when the check returned with no other check in
  // flight; unread (negative) when another one was.
  float timeout_when_alone = -1;
};

struct Observation {
  std::vector<CheckRecord> checks;
  float final_timeout = 0;
  std::vector<ax_stand_in::Request> requests;
  std::vector<ax_stand_in::Handout> handouts;
};

Observation run(const Schedule& schedule);

std::string describe(const CheckRecord& check);

}  // namespace focus_schedules
