// Concurrent checks take turns only for the read of the focused application
// (the process-wide timeout's set, that read and its reset), so each other
// check in flight costs a check at most that one 0.02 s read. A lock held any
// wider would make a check wait out another's later requests too, each up to
// a timeout of its own: this is what the rows below would catch.
#include "focus_world.h"
#include "focused_control_mac.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>

namespace focus_test {
namespace {

using ax_stand_in::World;

// Ends a hold that the other check can never end itself, so a lock held too
// wide fails the row instead of hanging it. A correct check never waits for it.
constexpr auto deadlock_breaker = std::chrono::seconds(5);

// The hook runs on the calling thread; this marks the thread that is held.
thread_local bool held_thread = false;

struct HoldPoint {
  const char* name;
  Stage stage;  // the first check is held at the call of this stage
};

void PrintTo(const HoldPoint& point, std::ostream* os) { *os << point.name; }

// Every call of a full check that lies outside the turn. Those inside it
// (system_timeout, focused_application, focused_application_pid and the
// reset) are where the other check must wait: FocusedApplication/TwoThreads.
const HoldPoint outside_the_turn[] = {
    {"trust", Stage::trust},
    {"frontmost", Stage::frontmost},
    {"system_wide", Stage::system_wide},
    {"application", Stage::application},
    {"application_timeout", Stage::application_timeout},
    {"focused", Stage::focused},
    {"focused_timeout", Stage::focused_timeout},
    {"role", Stage::role},
    {"editable", Stage::editable},
    {"value_settable", Stage::value_settable},
    {"current", Stage::current},
    {"frontmost_again", Stage::frontmost_again},
};

class CheckHeld : public FocusTest, public ::testing::WithParamInterface<HoldPoint> {};

// The first check is held at the row's call, before it takes effect, until
// the second check has returned; the second starts only once the first is
// held. A second check that needs the first's turn never returns meanwhile.
TEST_P(CheckHeld, AnotherCheckRunsToItsEnd) {
  ax_stand_in::reset(standard_world());

  // The row's call, and how many times a full check has made it by then:
  // the focus is read twice, the frontmost application asked twice.
  const std::vector<std::string> through = journal_through(GetParam().stage);
  const std::string hold_call = through.back();
  const auto occurrence = static_cast<std::size_t>(std::count(through.begin(), through.end(), hold_call));

  std::mutex lock;
  std::condition_variable changed;
  std::size_t seen = 0;
  bool held = false;
  bool first_returned = false;
  bool other_returned = false;
  bool other_returned_while_held = false;
  ax_stand_in::before_each_call([&](const std::string& call) {
    if (!held_thread || call != hold_call) return;
    std::unique_lock<std::mutex> hold(lock);
    if (++seen != occurrence) return;
    held = true;
    changed.notify_all();
    other_returned_while_held =
        changed.wait_for(hold, deadlock_breaker, [&] { return other_returned; });
  });

  bool first_answer = false;
  bool second_answer = false;
  std::thread first([&] {
    held_thread = true;
    first_answer = halvo_focused_control_is_noneditable();
    const std::lock_guard<std::mutex> hold(lock);
    first_returned = true;
    changed.notify_all();
  });
  {
    std::unique_lock<std::mutex> hold(lock);
    changed.wait(hold, [&] { return held || first_returned; });
  }
  std::thread second([&] {
    second_answer = halvo_focused_control_is_noneditable();
    const std::lock_guard<std::mutex> hold(lock);
    other_returned = true;
    changed.notify_all();
  });
  second.join();
  first.join();
  ax_stand_in::before_each_call(nullptr);

  EXPECT_TRUE(other_returned_while_held)
      << "a check held at \"" << hold_call << "\" kept another check out until it went on";
  // Nothing moved: both answer what the desktop says, a button in front.
  EXPECT_TRUE(first_answer);
  EXPECT_TRUE(second_answer);
  expect_requests_at_check_timeout();
  expect_released_once();
  expect_process_timeout_restored();
}

INSTANTIATE_TEST_SUITE_P(EachCallOutsideTheTurn, CheckHeld, ::testing::ValuesIn(outside_the_turn),
                         [](const ::testing::TestParamInfo<HoldPoint>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace focus_test
