// The simulated desktop the focus tests start from, the calls a full check
// makes on it, and the ledger checks every test repeats.
#pragma once

#include "ax_stand_in.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace focus_test {

inline constexpr pid_t front_pid = 501;
inline constexpr pid_t other_pid = 502;
// The control that has the focus in front_pid, and a second one it can move to.
inline constexpr ax_stand_in::ElementId control{front_pid, 1};
inline constexpr ax_stand_in::ElementId other_control{front_pid, 2};
// An application that some other Accessibility user in the host talks to.
inline constexpr pid_t bystander_pid = 503;
// Longer than the check's 0.02 s timeout, far shorter than the default.
inline constexpr double slower_than_check = 0.03;
// Far below the ~6 s a request waits when nobody set a timeout, far above
// the 0.02 s one on a loaded machine.
inline constexpr double generous_bound_seconds = 1.5;

// A button that says neither whether it is editable nor whether its value is settable.
ax_stand_in::Element button();

// front_pid is in front for AppKit and Accessibility, its focus on `control`
// (a button); other_pid runs behind with its focus on a text field.
ax_stand_in::World standard_world();

// How far a check got: the last call it made, in the order a full check makes them.
enum class Stage {
  trust,
  frontmost,
  system_wide,
  system_timeout,
  focused_application,
  focused_application_pid,
  application,
  application_timeout,
  focused,
  focused_timeout,
  role,
  editable,
  value_settable,
  current,
  frontmost_again,
};

// The journal of a check of standard_world() that ends at `last`. Once the
// check has set the process-wide timeout, putting the default back follows
// the system-wide element's last request.
std::vector<std::string> journal_through(Stage last);

// The call names alone, for paths whose targets differ from the standard world's.
std::vector<std::string> call_names(const std::vector<std::string>& journal);

// Every object handed out was released exactly once.
void expect_released_once();

// Every object handed out was released exactly once, each group (the
// system-wide element and its value; the application element and what was
// read from it) in the reverse of the order obtained, the application element last.
void expect_released_once_application_last();

// Every Accessibility request went to an element with the check's timeout.
void expect_requests_at_check_timeout();

// The check left the process-wide timeout at its default, so another user in
// the host still gets an answer slower than the check's timeout from an
// element without a timeout of its own.
void expect_process_timeout_restored();

// Starts each test from a fresh desktop and reclaims what a failing test left.
class FocusTest : public ::testing::Test {
 protected:
  void TearDown() override { ax_stand_in::reset(ax_stand_in::World{}); }
};

}  // namespace focus_test
