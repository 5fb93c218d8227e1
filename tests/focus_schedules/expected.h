// What a focus check must answer on a desktop that holds still while it runs,
// worked out from the desktop alone, every request answered or timed out
// with the check's own 0.02 s in force.
#pragma once

#include "ax_stand_in.h"

namespace focus_schedules {

// The check's messaging timeout, as the single-precision value it is set as.
inline constexpr float check_timeout = 0.02f;

bool expected_answer(const ax_stand_in::World& world);

}  // namespace focus_schedules
