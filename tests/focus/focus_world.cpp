#include "focus_world.h"

#include <algorithm>
#include <cstddef>
#include <optional>

namespace focus_test {

using ax_stand_in::Element;
using ax_stand_in::ElementId;
using ax_stand_in::Reply;
using ax_stand_in::Settability;
using ax_stand_in::Value;
using ax_stand_in::World;

Element button() {
  Element element;
  element.attributes["AXRole"] = Reply{kAXErrorSuccess, Value::string("AXButton"), 0};
  element.attributes["AXEditable"] = Reply{kAXErrorAttributeUnsupported, Value::null(), 0};
  element.settability["AXValue"] = Settability{kAXErrorAttributeUnsupported, std::nullopt, 0};
  return element;
}

World standard_world() {
  World world;
  world.trusted = true;
  ax_stand_in::bring_to_front(world, front_pid);
  world.elements[control] = button();
  world.elements[other_control] = button();
  ax_stand_in::move_focus(world, control);

  // The focused field in the application behind is editable in all three respects, so a check that
  // took its focus from the wrong application would see a text field, not the button.
  const ElementId field{other_pid, 1};
  world.elements[field].attributes["AXRole"] = Reply{kAXErrorSuccess, Value::string("AXTextField"), 0};
  world.elements[field].attributes["AXEditable"] = Reply{kAXErrorSuccess, Value::boolean(true), 0};
  world.elements[field].settability["AXValue"] = Settability{kAXErrorSuccess, true, 0};
  ax_stand_in::move_focus(world, field);
  return world;
}

std::vector<std::string> journal_through(Stage last) {
  static const std::vector<std::string> full = {
      "AXIsProcessTrusted",
      "frontmostApplication",
      "AXUIElementCreateSystemWide",
      "AXUIElementSetMessagingTimeout system-wide 0.02",
      "AXUIElementCopyAttributeValue system-wide AXFocusedApplication",
      "AXUIElementGetPid application 501",
      "AXUIElementSetMessagingTimeout system-wide 0",
      "AXUIElementCreateApplication 501",
      "AXUIElementSetMessagingTimeout application 501 0.02",
      "AXUIElementCopyAttributeValue application 501 AXFocusedUIElement",
      "AXUIElementSetMessagingTimeout element 501.1 0.02",
      "AXUIElementCopyAttributeValue element 501.1 AXRole",
      "AXUIElementCopyAttributeValue element 501.1 AXEditable",
      "AXUIElementIsAttributeSettable element 501.1 AXValue",
      "AXUIElementCopyAttributeValue application 501 AXFocusedUIElement",
      "frontmostApplication",
  };
  static const std::string restore = full[static_cast<std::size_t>(Stage::focused_application_pid) + 1];
  const bool past_system_wide = last > Stage::focused_application_pid;
  const std::ptrdiff_t end = static_cast<std::ptrdiff_t>(last) + (past_system_wide ? 1 : 0) + 1;
  std::vector<std::string> journal(full.begin(), full.begin() + end);
  if (!past_system_wide && last >= Stage::system_timeout) journal.push_back(restore);
  return journal;
}

std::vector<std::string> call_names(const std::vector<std::string>& journal) {
  std::vector<std::string> names;
  // A line without a space, such as frontmostApplication, is kept whole: find gives npos, and
  // substr then runs to the end.
  for (const std::string& line : journal) names.push_back(line.substr(0, line.find(' ')));
  return names;
}

void expect_released_once() {
  for (const ax_stand_in::Handout& handout : ax_stand_in::handouts())
    EXPECT_EQ(handout.releases, 1u) << handout.what << " released " << handout.releases << " times";
}

void expect_released_once_application_last() {
  expect_released_once();
  const std::vector<ax_stand_in::Handout> handouts = ax_stand_in::handouts();

  std::vector<std::size_t> expected;
  // The application element splits the handouts into two groups, each expected in reverse. With
  // the application at index 2 of 5, the expected order is 1, 0, 4, 3, 2. If none was handed out,
  // the split is at the end and the first loop covers the whole list.
  const auto application = std::find_if(handouts.begin(), handouts.end(), [](const ax_stand_in::Handout& h) {
    return h.what.rfind("application ", 0) == 0;
  });
  const std::size_t split = static_cast<std::size_t>(application - handouts.begin());
  for (std::size_t i = split; i-- > 0;) expected.push_back(i);
  for (std::size_t i = handouts.size(); i-- > split;) expected.push_back(i);

  std::vector<std::string> expected_names, released_names;
  for (std::size_t i : expected) expected_names.push_back(handouts[i].what);
  // An index outside the ledger becomes a mismatch in the comparison below instead of a read past
  // the end.
  for (std::size_t i : ax_stand_in::release_order())
    released_names.push_back(i < handouts.size() ? handouts[i].what : "?");
  EXPECT_EQ(released_names, expected_names);
  if (application != handouts.end()) {
    ASSERT_FALSE(released_names.empty());
    EXPECT_EQ(released_names.back(), application->what);
  }
}

void expect_requests_at_check_timeout() {
  // The literal is a float because the nearest float to 0.02 and the nearest double are different
  // numbers, and the comparison is exact.
  for (const ax_stand_in::Request& request : ax_stand_in::requests())
    EXPECT_EQ(request.timeout, 0.02f) << request.what;
}

// Call this after the other ledger checks: it changes the world and makes an Accessibility request
// of its own, at the default timeout.
void expect_process_timeout_restored() {
  EXPECT_EQ(ax_stand_in::global_timeout(), ax_stand_in::default_timeout);

  // Whatever the check met, the bystander answers, and the host may use it.
  ax_stand_in::change([](World& w) {
    w.trusted = true;
    w.elements[ElementId{bystander_pid, 0}].attributes["AXTitle"] =
        Reply{kAXErrorSuccess, Value::string("Bystander"), slower_than_check};
  });
  AXUIElementRef application = AXUIElementCreateApplication(bystander_pid);
  ASSERT_NE(application, nullptr);
  CFTypeRef title = nullptr;
  EXPECT_EQ(AXUIElementCopyAttributeValue(application, CFSTR("AXTitle"), &title), kAXErrorSuccess)
      << "a slow request by another user in the host was cut off";
  // EXPECT_EQ lets the function go on after a failed read, when title may still be null, and
  // CFRelease must not be given null.
  if (title != nullptr) CFRelease(title);
  CFRelease(application);
}

}  // namespace focus_test
