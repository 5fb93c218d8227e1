// The invariants that a helper doing nothing breaks: it must duck while it
// can, fail only for a cause, and end at its error line.
#pragma once

#include <string>
#include <vector>

#include "invariants.h"
#include "schedule.h"

#ifdef __OBJC__
#import <Foundation/Foundation.h>

namespace helper_schedules {

// What the helper must do, beyond the exact steps: a reload of the
// description (the machine looks every 100 ms), a build already in flight,
// one slice, a build for the new state, and the first IO cycle.
constexpr double reloadSeconds = 0.1;
constexpr double sliceSeconds = 0.25;
constexpr double readinessPauseSeconds = 0.1;
constexpr double setupSeconds = 0.05;
constexpr double firstCycleSeconds = 0.05;

std::vector<Violation> livenessViolations(const Schedule& schedule, const RunRecord& run, NSArray* journal,
                                          const Slack& slack);

}  // namespace helper_schedules

#endif
