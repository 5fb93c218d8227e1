// What every schedule must show, judged from what its checks answered and
// from the simulated desktop's ledgers. Each has a short name a failure prints.
#pragma once

#include "run.h"
#include "schedule.h"

#include <string>
#include <vector>

namespace focus_schedules {

struct Violation {
  std::string invariant;
  std::string detail;
};

std::vector<Violation> check(const Schedule& schedule, const Observation& observation);

// A call that neither returned nor crashed is judged in the program itself,
// under these names.
inline constexpr const char* no_crash = "no_crash";
inline constexpr const char* no_deadlock = "no_deadlock";

}  // namespace focus_schedules
