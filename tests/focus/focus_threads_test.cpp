// Two checks at once, from two threads. The messaging timeout set on the
// system-wide element is the whole process's, so one check putting the
// default back must not reach another check between its set and its read.
#include "focus_world.h"
#include "focused_control_mac.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <thread>

namespace focus_test {
namespace {

using ax_stand_in::never;
using ax_stand_in::World;
using clock_type = std::chrono::steady_clock;

// How long the first check is held at its read waiting for the other to put
// the default back; the other needs about one timeout for that, so only a
// check that keeps the other out waits this long.
constexpr double hold_limit_seconds = 0.5;

const std::string focused_application_read = "AXUIElementCopyAttributeValue system-wide AXFocusedApplication";

struct Lateness {
  const char* name;
  double delay;  // of the focused application's answer
};

void PrintTo(const Lateness& lateness, std::ostream* os) { *os << lateness.name; }

const Lateness latenesses[] = {
    {"never_answers", never},
    {"answers_just_past_the_timeout", slower_than_check},
};

class TwoThreads : public FocusTest, public ::testing::WithParamInterface<Lateness> {};

// The first check to reach its read of the focused application is held there
// until the process-wide timeout is the default again (the second check's
// reset) or the hold limit passes; the second starts only once the first is
// held, so without exclusion its reset lands inside the first one's window.
TEST_P(TwoThreads, ACheckReadsWithItsOwnTimeoutWhileAnotherResetsIt) {
  World world = standard_world();
  world.system_wide.attributes["AXFocusedApplication"].delay = GetParam().delay;
  ax_stand_in::reset(world);

  std::atomic<bool> taken{false};
  std::atomic<bool> held{false};
  std::atomic<double> held_seconds{0};
  ax_stand_in::before_each_call([&](const std::string& call) {
    if (call != focused_application_read || taken.exchange(true)) return;
    const auto start = clock_type::now();
    held = true;
    const auto limit = start + std::chrono::duration<double>(hold_limit_seconds);
    while (ax_stand_in::global_timeout() != ax_stand_in::default_timeout && clock_type::now() < limit)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    held_seconds = std::chrono::duration<double>(clock_type::now() - start).count();
  });

  struct Call {
    bool answer = true;
    double seconds = 0;
  };
  auto run = [](Call& call) {
    const auto start = clock_type::now();
    call.answer = halvo_focused_control_is_noneditable();
    call.seconds = std::chrono::duration<double>(clock_type::now() - start).count();
  };
  Call first, second;
  std::thread first_thread(run, std::ref(first));
  while (!held) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::thread second_thread(run, std::ref(second));
  first_thread.join();
  second_thread.join();
  ax_stand_in::before_each_call(nullptr);

  // The application is too slow for the check's timeout: both answer false,
  // each after about one timeout of its own and at most one of the other's.
  EXPECT_FALSE(first.answer);
  EXPECT_FALSE(second.answer);
  EXPECT_LT(first.seconds - held_seconds, generous_bound_seconds);
  EXPECT_LT(second.seconds - held_seconds, generous_bound_seconds);
  expect_requests_at_check_timeout();
  expect_released_once();
  expect_process_timeout_restored();
}

INSTANTIATE_TEST_SUITE_P(FocusedApplication, TwoThreads, ::testing::ValuesIn(latenesses),
                         [](const ::testing::TestParamInfo<Lateness>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace focus_test
