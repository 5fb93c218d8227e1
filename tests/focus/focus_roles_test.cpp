// The roles known not to take text, tried in a fixed order.
#include "focus_world.h"
#include "focused_control_mac.h"
#include "noneditable_roles.h"

namespace focus_test {
namespace {

using ax_stand_in::Reply;
using ax_stand_in::Value;
using ax_stand_in::World;

const std::vector<std::string>& roles = noneditable_roles;

// What the focused control's role was compared with, in order.
std::vector<std::string> role_comparisons() {
  std::vector<std::string> with;
  for (const ax_stand_in::Comparison& comparison : ax_stand_in::comparisons())
    if (comparison.value == "AXRole of element 501.1") with.push_back(comparison.with);
  return with;
}

bool check_with_role(const std::string& role) {
  World world = standard_world();
  world.elements[control].attributes["AXRole"] = Reply{kAXErrorSuccess, Value::string(role), 0};
  ax_stand_in::reset(world);
  return halvo_focused_control_is_noneditable();
}

class KnownRole : public FocusTest, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(KnownRole, PassesAfterTryingTheEntriesBeforeIt) {
  const std::size_t index = GetParam();
  EXPECT_TRUE(check_with_role(roles[index]));
  // The end iterator is one past the match, so the match itself is expected and nothing after it:
  // for index 2, entries 0, 1 and 2.
  EXPECT_EQ(role_comparisons(), std::vector<std::string>(roles.begin(), roles.begin() + index + 1));
  expect_released_once_application_last();
}

// Range leaves out its end, so indices 0 to 10 run. The 11 is written by hand and has to follow
// the table's length, since roles[index] is not bounds-checked.
INSTANTIATE_TEST_SUITE_P(Table, KnownRole, ::testing::Range<std::size_t>(0, 11),
                         [](const ::testing::TestParamInfo<std::size_t>& info) { return roles[info.param]; });

class OtherRole : public FocusTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(OtherRole, FailsAfterTryingEveryEntryAndAsksNothingMore) {
  EXPECT_FALSE(check_with_role(GetParam()));
  EXPECT_EQ(role_comparisons(), roles);
  EXPECT_EQ(ax_stand_in::journal(), journal_through(Stage::role));
  expect_released_once_application_last();
}

// Two of these differ from AXButton only in case or by a trailing space, so a comparison that
// folded case or trimmed would fail here.
INSTANTIATE_TEST_SUITE_P(TakesTextOrUnknown, OtherRole,
                         ::testing::Values("AXTextField", "AXTextArea", "AXComboBox", "AXStaticText", "AXGroup",
                                           "axbutton", "AXButton ", "AXLinkButton", ""));

}  // namespace
}  // namespace focus_test
