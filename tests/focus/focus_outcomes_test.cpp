// Every situation the focus check can meet, one row each: the answer, how far
// the check got, and that everything it obtained was released exactly once.
#include "focus_world.h"
#include "focused_control_mac.h"

#include <optional>
#include <ostream>

namespace focus_test {
namespace {

using ax_stand_in::Reply;
using ax_stand_in::Settability;
using ax_stand_in::Value;
using ax_stand_in::World;

using Edit = void (*)(World&);

// One row of the table. The lambdas in it capture nothing, which lets them convert to the plain
// function pointers of Edit; change_after has no effect when change is null. The stage in reached
// stands for the whole expected list of calls, which journal_through spells out.
struct Outcome {
  const char* name;
  Edit script;              // applied to the standard world before the check
  unsigned change_after;    // reads answered before `change` runs
  Edit change;              // null: the world holds still
  bool answer;
  Stage reached;
};

// Returns a reference into the given world, so rows can replace a whole reply or just its status
// or value.
Reply& attribute(World& world, ax_stand_in::ElementId element, const char* name) {
  return world.elements[element].attributes[name];
}
// Read twice by the check. A bad reply in place from the start ends it at Stage::focused; the same
// reply put in after five reads spoils just the second reading and ends it at Stage::current.
Reply& focus_of_front(World& world) { return attribute(world, {front_pid, 0}, "AXFocusedUIElement"); }
// Must be an application element whose process matches the frontmost one: pointing it at other_pid
// ends the check at Stage::focused_application_pid, while a string or number ends it one stage
// earlier.
Reply& focused_application(World& world) { return world.system_wide.attributes["AXFocusedApplication"]; }
// The role has to be a string, and a role that stands for text, such as AXTextField, ends the
// check here. AXWebArea gets past this stage and is judged by the two questions that follow.
Reply& role(World& world) { return attribute(world, control, "AXRole"); }
// Only a boolean false or kAXErrorNoValue lets the check go on. A null, the number 0 and the
// string "false" all end it with the answer false, because an unclear reply is not taken as a no.
Reply& editable(World& world) { return attribute(world, control, "AXEditable"); }
// The status is weighed before the flag. Under kAXErrorNoValue or kAXErrorAttributeUnsupported the
// check goes on even if the flag says true; under kAXErrorFailure it stops even if the flag says
// false.
Settability& value_settable(World& world) { return world.elements[control].settability["AXValue"]; }

// Unlike the standard control, which says nothing of editing, this one answers both questions with
// an explicit no, so it passes for a different reason than the plain button does.
void web_area(World& world) {
  role(world).value = Value::string("AXWebArea");
  editable(world) = Reply{kAXErrorSuccess, Value::boolean(false), 0};
  value_settable(world) = Settability{kAXErrorSuccess, false, 0};
}

// Named functions rather than lambdas, as several rows share them; each fixes the target so that
// its signature fits Edit.
void move_focus(World& world) { ax_stand_in::move_focus(world, other_control); }
void other_to_front(World& world) { ax_stand_in::bring_to_front(world, other_pid); }

// Names the row in test listings instead of dumping its bytes.
void PrintTo(const Outcome& outcome, std::ostream* os) { *os << outcome.name; }

// Rows follow the order of the check, and every row that answers true runs to
// Stage::frontmost_again. The six reads that change_after counts are the focused application,
// focused element, role, editable, value settability and the focus once more. If focus moves after
// read 1, both focus reads find the other control and agree, so the answer is true. If it moves
// after read 2, the first read found the old control and the sixth finds the new one, so the check
// stops at Stage::current with false. An application coming to the front is noticed later, at
// Stage::frontmost_again, even after read 6.
const Outcome outcomes[] = {
    // Trust and AppKit's frontmost application.
    {"untrusted", [](World& w) { w.trusted = false; }, 0, nullptr, false, Stage::trust},
    {"no_frontmost_application", [](World& w) { w.frontmost.reset(); }, 0, nullptr, false, Stage::frontmost},
    {"frontmost_without_process", [](World& w) { w.frontmost = -1; }, 0, nullptr, false, Stage::frontmost},

    // The system-wide element and its focused application.
    {"system_wide_not_created", [](World& w) { w.system_wide_create_fails = true; }, 0, nullptr, false,
     Stage::system_wide},
    {"system_wide_timeout_not_set", [](World& w) { w.system_wide.timeout_status = kAXErrorIllegalArgument; }, 0,
     nullptr, false, Stage::system_timeout},
    {"focused_application_failing", [](World& w) { focused_application(w).status = kAXErrorCannotComplete; }, 0,
     nullptr, false, Stage::focused_application},
    {"focused_application_no_value", [](World& w) { focused_application(w).status = kAXErrorNoValue; }, 0, nullptr,
     false, Stage::focused_application},
    {"focused_application_null", [](World& w) { focused_application(w).value = Value::null(); }, 0, nullptr, false,
     Stage::focused_application},
    {"focused_application_a_string", [](World& w) { focused_application(w).value = Value::string("501"); }, 0,
     nullptr, false, Stage::focused_application},
    {"focused_application_a_number", [](World& w) { focused_application(w).value = Value::numeric(501); }, 0,
     nullptr, false, Stage::focused_application},
    {"focused_application_without_pid",
     [](World& w) { w.elements[{front_pid, 0}].pid_status = kAXErrorInvalidUIElement; }, 0, nullptr, false,
     Stage::focused_application_pid},
    {"focused_application_differs_from_frontmost",
     [](World& w) { focused_application(w).value = Value::application(other_pid); }, 0, nullptr, false,
     Stage::focused_application_pid},

    // The application element and its focused element.
    {"application_not_created", [](World& w) { w.application_create_fails.insert(front_pid); }, 0, nullptr, false,
     Stage::application},
    {"application_timeout_not_set",
     [](World& w) { w.elements[{front_pid, 0}].timeout_status = kAXErrorIllegalArgument; }, 0, nullptr, false,
     Stage::application_timeout},
    {"focused_element_failing", [](World& w) { focus_of_front(w).status = kAXErrorCannotComplete; }, 0, nullptr,
     false, Stage::focused},
    {"focused_element_no_value", [](World& w) { focus_of_front(w).status = kAXErrorNoValue; }, 0, nullptr, false,
     Stage::focused},
    {"focused_element_null", [](World& w) { focus_of_front(w).value = Value::null(); }, 0, nullptr, false,
     Stage::focused},
    {"focused_element_a_string", [](World& w) { focus_of_front(w).value = Value::string("AXButton"); }, 0, nullptr,
     false, Stage::focused},
    {"focused_element_timeout_not_set", [](World& w) { w.elements[control].timeout_status = kAXErrorFailure; }, 0,
     nullptr, false, Stage::focused_timeout},

    // The role.
    {"role_failing", [](World& w) { role(w).status = kAXErrorCannotComplete; }, 0, nullptr, false, Stage::role},
    {"role_unsupported", [](World& w) { role(w).status = kAXErrorAttributeUnsupported; }, 0, nullptr, false,
     Stage::role},
    {"role_no_value", [](World& w) { role(w).status = kAXErrorNoValue; }, 0, nullptr, false, Stage::role},
    {"role_null", [](World& w) { role(w).value = Value::null(); }, 0, nullptr, false, Stage::role},
    {"role_a_number", [](World& w) { role(w).value = Value::numeric(1); }, 0, nullptr, false, Stage::role},
    {"role_a_boolean", [](World& w) { role(w).value = Value::boolean(true); }, 0, nullptr, false, Stage::role},
    {"role_an_element", [](World& w) { role(w).value = Value::of(control); }, 0, nullptr, false, Stage::role},
    {"role_a_text_field", [](World& w) { role(w).value = Value::string("AXTextField"); }, 0, nullptr, false,
     Stage::role},

    // Whether the control says it is editable.
    {"editable_true", [](World& w) { editable(w) = Reply{kAXErrorSuccess, Value::boolean(true), 0}; }, 0, nullptr,
     false, Stage::editable},
    {"editable_null", [](World& w) { editable(w) = Reply{kAXErrorSuccess, Value::null(), 0}; }, 0, nullptr, false,
     Stage::editable},
    {"editable_a_number_zero", [](World& w) { editable(w) = Reply{kAXErrorSuccess, Value::numeric(0), 0}; }, 0,
     nullptr, false, Stage::editable},
    {"editable_a_number_one", [](World& w) { editable(w) = Reply{kAXErrorSuccess, Value::numeric(1), 0}; }, 0,
     nullptr, false, Stage::editable},
    {"editable_a_string", [](World& w) { editable(w) = Reply{kAXErrorSuccess, Value::string("false"), 0}; }, 0,
     nullptr, false, Stage::editable},
    {"editable_failing", [](World& w) { editable(w) = Reply{kAXErrorCannotComplete, Value::null(), 0}; }, 0,
     nullptr, false, Stage::editable},
    {"editable_invalid_element", [](World& w) { editable(w) = Reply{kAXErrorInvalidUIElement, Value::null(), 0}; },
     0, nullptr, false, Stage::editable},
    {"editable_false", [](World& w) { editable(w) = Reply{kAXErrorSuccess, Value::boolean(false), 0}; }, 0, nullptr,
     true, Stage::frontmost_again},
    {"editable_no_value", [](World& w) { editable(w) = Reply{kAXErrorNoValue, Value::null(), 0}; }, 0, nullptr, true,
     Stage::frontmost_again},

    // Whether its value can be set.
    {"value_settable", [](World& w) { value_settable(w) = Settability{kAXErrorSuccess, true, 0}; }, 0, nullptr,
     false, Stage::value_settable},
    {"value_settability_failing",
     [](World& w) { value_settable(w) = Settability{kAXErrorCannotComplete, std::nullopt, 0}; }, 0, nullptr, false,
     Stage::value_settable},
    {"value_settability_failing_saying_no",
     [](World& w) { value_settable(w) = Settability{kAXErrorFailure, false, 0}; }, 0, nullptr, false,
     Stage::value_settable},
    {"value_not_settable", [](World& w) { value_settable(w) = Settability{kAXErrorSuccess, false, 0}; }, 0, nullptr,
     true, Stage::frontmost_again},
    {"value_no_value_saying_settable", [](World& w) { value_settable(w) = Settability{kAXErrorNoValue, true, 0}; },
     0, nullptr, true, Stage::frontmost_again},
    {"value_no_value_saying_not", [](World& w) { value_settable(w) = Settability{kAXErrorNoValue, false, 0}; }, 0,
     nullptr, true, Stage::frontmost_again},
    {"value_unsupported_saying_settable",
     [](World& w) { value_settable(w) = Settability{kAXErrorAttributeUnsupported, true, 0}; }, 0, nullptr, true,
     Stage::frontmost_again},

    // The focus read again at the end.
    {"second_focus_read_failing", nullptr, 5, [](World& w) { focus_of_front(w).status = kAXErrorCannotComplete; },
     false, Stage::current},
    {"second_focus_read_null", nullptr, 5, [](World& w) { focus_of_front(w).value = Value::null(); }, false,
     Stage::current},
    {"second_focus_read_a_string", nullptr, 5, [](World& w) { focus_of_front(w).value = Value::string("AXButton"); },
     false, Stage::current},

    // Focus moving to another button while the check runs; before it starts
    // reading the focus, or after its last read, the check cannot see it.
    {"focus_moved_before_focus_read", nullptr, 1, move_focus, true, Stage::frontmost_again},
    {"focus_moved_after_focus_read", nullptr, 2, move_focus, false, Stage::current},
    {"focus_moved_after_role", nullptr, 3, move_focus, false, Stage::current},
    {"focus_moved_after_editable", nullptr, 4, move_focus, false, Stage::current},
    {"focus_moved_after_value", nullptr, 5, move_focus, false, Stage::current},
    {"focus_moved_after_last_read", nullptr, 6, move_focus, true, Stage::frontmost_again},

    // Another application coming to the front while the check runs.
    {"other_to_front_after_focused_application", nullptr, 1, other_to_front, false, Stage::frontmost_again},
    {"other_to_front_after_focus_read", nullptr, 2, other_to_front, false, Stage::frontmost_again},
    {"other_to_front_after_role", nullptr, 3, other_to_front, false, Stage::frontmost_again},
    {"other_to_front_after_editable", nullptr, 4, other_to_front, false, Stage::frontmost_again},
    {"other_to_front_after_value", nullptr, 5, other_to_front, false, Stage::frontmost_again},
    {"other_to_front_after_last_read", nullptr, 6, other_to_front, false, Stage::frontmost_again},

    // Controls that take no text.
    {"button_saying_nothing_of_editing", nullptr, 0, nullptr, true, Stage::frontmost_again},
    {"web_area_not_editable", web_area, 0, nullptr, true, Stage::frontmost_again},
    {"web_area_editable",
     [](World& w) {
       // Has to come first, since it overwrites the whole editable reply; the next line then turns
       // just the value to true and keeps the success status.
       web_area(w);
       editable(w).value = Value::boolean(true);
     },
     0, nullptr, false, Stage::editable},
};

// Joins the shared fixture, with its expect_ helpers, to a parameter of one table row.
class FocusCheckOutcome : public FocusTest, public ::testing::WithParamInterface<Outcome> {};

TEST_P(FocusCheckOutcome, AnswersAndReleasesEverythingOnItsPath) {
  const Outcome& outcome = GetParam();
  World world = standard_world();
  // The script edits the local world before reset is given it, so the check meets the edit from
  // its first call. The change is registered after reset and runs in the middle of the check.
  if (outcome.script != nullptr) outcome.script(world);
  ax_stand_in::reset(world);
  if (outcome.change != nullptr) ax_stand_in::after_reads(outcome.change_after, outcome.change);

  EXPECT_EQ(halvo_focused_control_is_noneditable(), outcome.answer);

  // Only the names of the calls are compared, because a row may lead the check to another element,
  // as focus_moved_before_focus_read does. Elements and order together are compared for the
  // standard world in FullCheckMakesEachCallOnItsElementInOrder.
  EXPECT_EQ(call_names(ax_stand_in::journal()), call_names(journal_through(outcome.reached)));
  // These three hold for every row, however early the check stopped, so a new early return that
  // skips a release or leaves the timeout changed shows up here.
  expect_released_once_application_last();
  expect_requests_at_check_timeout();
  expect_process_timeout_restored();
}

// The row's name becomes the last part of the test's name, as in
// Table/FocusCheckOutcome.AnswersAndReleasesEverythingOnItsPath/editable_true. Googletest requires
// such names to be unique and made of letters, digits and underscores, so new rows must keep to
// that.
INSTANTIATE_TEST_SUITE_P(Table, FocusCheckOutcome, ::testing::ValuesIn(outcomes),
                         [](const ::testing::TestParamInfo<Outcome>& info) { return std::string(info.param.name); });

TEST_F(FocusTest, FullCheckMakesEachCallOnItsElementInOrder) {
  ax_stand_in::reset(standard_world());
  EXPECT_TRUE(halvo_focused_control_is_noneditable());
  // Whole entries are compared here, so a call made on the wrong element fails even when the
  // sequence of names is right.
  EXPECT_EQ(ax_stand_in::journal(), journal_through(Stage::frontmost_again));
}

// The failing status cannot be in the world from the start: the check would then stop at
// Stage::system_timeout, as the row system_wide_timeout_not_set shows. Bringing it in after the
// first read lets the timeout be set and makes only putting it back fail.
TEST_F(FocusTest, FailingToRestoreTheProcessTimeoutLeavesTheAnswerAlone) {
  ax_stand_in::reset(standard_world());
  // After the focused application is read, before the default is put back.
  ax_stand_in::after_reads(1, [](World& w) { w.system_wide.timeout_status = kAXErrorCannotComplete; });
  EXPECT_TRUE(halvo_focused_control_is_noneditable());
  // The same journal as for an undisturbed run: the failed call neither cuts the check short nor
  // adds a further call.
  EXPECT_EQ(ax_stand_in::journal(), journal_through(Stage::frontmost_again));
  // Attempted once, not retried: the platform kept the check's timeout.
  EXPECT_EQ(ax_stand_in::global_timeout(), 0.02f);
  // The releases are still checked, but expect_process_timeout_restored is left out, since in this
  // test the timeout stays changed.
  expect_released_once_application_last();
}

TEST_F(FocusTest, UntrustedCreatesNoElement) {
  World world = standard_world();
  world.trusted = false;
  ax_stand_in::reset(world);
  EXPECT_FALSE(halvo_focused_control_is_noneditable());
  // No object was handed out, so there is nothing the check could have to release on this path.
  EXPECT_TRUE(ax_stand_in::handouts().empty());
  // The one expected call is written out instead of coming from journal_through, so this test does
  // not lean on that helper.
  EXPECT_EQ(ax_stand_in::journal(), std::vector<std::string>{"AXIsProcessTrusted"});
}

TEST_F(FocusTest, AnswerDependsOnTheFrontApplicationsFocusOnly) {
  // other_pid's focus is on a text field; once it is in front the same desktop
  // answers false, which a check reading the wrong application would miss.
  World world = standard_world();
  // The switch is made before the check begins, so other_pid is in front from start to end. In the
  // other_to_front rows it comes midway, and there the change itself is enough for a false answer.
  ax_stand_in::bring_to_front(world, other_pid);
  ax_stand_in::reset(world);
  EXPECT_FALSE(halvo_focused_control_is_noneditable());
  expect_released_once_application_last();
}

}  // namespace
}  // namespace focus_test
