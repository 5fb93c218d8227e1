// One random schedule of focus checks: a simulated desktop, the changes it
// goes through while the checks run, and the threads that call the check,
// each with its own pauses between the platform calls it makes.
#pragma once

#include "ax_stand_in.h"

#include <cstdint>
#include <string>
#include <vector>

namespace focus_schedules {

// A change of the desktop once `after_reads` Accessibility requests (of all
// callers together) have been answered.
struct WorldEdit {
  enum class Kind { move_focus, bring_to_front, trust };
  Kind kind = Kind::move_focus;
  unsigned after_reads = 0;
  ax_stand_in::ElementId element;  // move_focus
  pid_t pid = 0;                   // bring_to_front
  bool trusted = true;             // trust
};

void apply(const WorldEdit& edit, ax_stand_in::World& world);

// How a caller lets others in before each platform call it makes: negative
// yields, zero goes straight on, positive sleeps that many seconds.
using Pause = double;

struct Caller {
  double start_delay = 0;  // seconds after all callers were let go
  unsigned calls = 1;      // checks it makes, one after the other
  std::vector<Pause> pauses;  // used in turn, from the start again when used up
};

struct Schedule {
  std::uint64_t seed = 0;
  ax_stand_in::World world;
  std::vector<WorldEdit> edits;  // in the order they fall due; thresholds differ
  std::vector<Caller> callers;
};

Schedule generate(std::uint64_t seed);

// The desktop after each edit in turn: element 0 is the starting one.
std::vector<ax_stand_in::World> versions(const Schedule& schedule);

// Every part of the schedule, one item a line, for a failure report.
std::string describe(const Schedule& schedule);

}  // namespace focus_schedules
