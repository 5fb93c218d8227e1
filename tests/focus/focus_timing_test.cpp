// An application that does not answer costs the check about one messaging
// timeout, wherever in the check it stops answering.
#include "focus_world.h"
#include "focused_control_mac.h"

#include <chrono>
#include <ostream>
#include <utility>

namespace focus_test {
namespace {

using ax_stand_in::never;
using ax_stand_in::World;

struct Silence {
  const char* name;
  unsigned after_reads;   // the request slows down once this many were answered
  void (*slow)(World&, double delay);
  Stage reached;
};

void focused_application(World& w, double delay) { w.system_wide.attributes["AXFocusedApplication"].delay = delay; }
// Number 0 under a pid is the application element itself; the controls here are numbered from 1.
void focus(World& w, double delay) { w.elements[{front_pid, 0}].attributes["AXFocusedUIElement"].delay = delay; }
void role(World& w, double delay) { w.elements[control].attributes["AXRole"].delay = delay; }
void editable(World& w, double delay) { w.elements[control].attributes["AXEditable"].delay = delay; }
void value(World& w, double delay) { w.elements[control].settability["AXValue"].delay = delay; }
// Slows the application element and both of its controls but leaves the system-wide element
// prompt, so the check still learns which application is in front and stops at its first read from
// it, Stage::focused.
void whole_application(World& w, double delay) {
  for (auto& [element, scripted] : w.elements) {
    if (element.pid != front_pid) continue;
    for (auto& [name, reply] : scripted.attributes) reply.delay = delay;
    for (auto& [name, settability] : scripted.settability) settability.delay = delay;
  }
}

void PrintTo(const Silence& silence, std::ostream* os) { *os << silence.name; }

// second_focus_read slows the same attribute as focus, so the delay has to wait until the first
// read has been answered. Ahead of the second read the full journal has five requests for data:
// focused application, focus, role, editable and settability.
const Silence silences[] = {
    {"focused_application", 0, focused_application, Stage::focused_application},
    {"focus", 0, focus, Stage::focused},
    {"role", 0, role, Stage::role},
    {"editable", 0, editable, Stage::editable},
    {"value_settability", 0, value, Stage::value_settable},
    {"second_focus_read", 5, focus, Stage::current},
    {"whole_application", 0, whole_application, Stage::focused},
};

class FocusCheckSilence : public FocusTest, public ::testing::WithParamInterface<Silence> {
 protected:
  // Runs the check with the row's request answering after `delay`; returns
  // its answer and how long it took.
  std::pair<bool, double> check_with_delay(double delay) {
    const Silence& silence = GetParam();
    World world = standard_world();
    if (silence.after_reads == 0) silence.slow(world, delay);
    ax_stand_in::reset(world);
    if (silence.after_reads != 0) {
      void (*slow)(World&, double) = silence.slow;
      ax_stand_in::after_reads(silence.after_reads, [slow, delay](World& w) { slow(w, delay); });
    }
    const auto start = std::chrono::steady_clock::now();
    const bool answer = halvo_focused_control_is_noneditable();
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    return {answer, elapsed.count()};
  }
};

TEST_P(FocusCheckSilence, GivesFalseAfterAboutOneTimeout) {
  const auto [answer, elapsed] = check_with_delay(never);
  RecordProperty("elapsed_ms", static_cast<int>(elapsed * 1000));

  EXPECT_FALSE(answer);
  // The bound only tells one 0.02 s timeout from a wait at the default of about 6 s; the exact
  // timeout is compared in expect_requests_at_check_timeout.
  EXPECT_LT(elapsed, generous_bound_seconds);
  EXPECT_EQ(ax_stand_in::journal(), journal_through(GetParam().reached));
  expect_released_once_application_last();
  expect_requests_at_check_timeout();
  expect_process_timeout_restored();
}

// The check's own requests keep the short timeout while it runs: an answer
// just past it is already too late.
TEST_P(FocusCheckSilence, AnswerJustPastTheTimeoutIsTooLate) {
  // At 0.03 s the answer would still arrive under the default timeout, and the check would go on
  // to later calls. A journal that ends at this stage therefore shows that the 0.02 s timeout
  // applied to this request.
  EXPECT_FALSE(check_with_delay(slower_than_check).first);
  EXPECT_EQ(ax_stand_in::journal(), journal_through(GetParam().reached));
  expect_released_once_application_last();
  expect_process_timeout_restored();
}

INSTANTIATE_TEST_SUITE_P(EachRequest, FocusCheckSilence, ::testing::ValuesIn(silences),
                         [](const ::testing::TestParamInfo<Silence>& info) { return std::string(info.param.name); });

TEST_F(FocusTest, AnswersWithinTheTimeoutCount) {
  World world = standard_world();
  // The timeout limits one request, not the whole check: six reads at 0.005 s add up to 0.03 s,
  // more than the 0.02 s timeout, and the answer must still be true.
  for (auto& [name, reply] : world.system_wide.attributes) reply.delay = 0.005;
  for (auto& [element, scripted] : world.elements) {
    for (auto& [name, reply] : scripted.attributes) reply.delay = 0.005;
    for (auto& [name, settability] : scripted.settability) settability.delay = 0.005;
  }
  ax_stand_in::reset(world);
  EXPECT_TRUE(halvo_focused_control_is_noneditable());
  expect_released_once_application_last();
}

}  // namespace
}  // namespace focus_test
