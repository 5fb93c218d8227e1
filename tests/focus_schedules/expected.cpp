/*
 * Works out from a scripted desktop alone whether the focus check should answer true, which it
 * does just for a focus known not to take text. The walk goes from trust and the frontmost process
 * to the focused application, the focused element, its role and its editability, and the first
 * step that fails gives false. Attribute reads and the settability query share one function that
 * turns the script into a status. Nothing is sent or waited for: a reply counts as late when its
 * scripted delay exceeds the check's timeout.
 */
#include "expected.h"

#include "noneditable_roles.h"

#include <algorithm>
#include <string>

namespace focus_schedules {

using ax_stand_in::Element;
using ax_stand_in::ElementId;
using ax_stand_in::Reply;
using ax_stand_in::Settability;
using ax_stand_in::Value;
using ax_stand_in::World;

namespace {

// Null means the desktop does not script the element. Requests to it then fail as invalid, while
// setting a timeout on it succeeds.
const Element* scripted(const World& world, ElementId element) {
  auto found = world.elements.find(element);
  return found == world.elements.end() ? nullptr : &found->second;
}

// The status a request gets; `answer` is set when one came in time.
template <typename Answer>
AXError request(const World& world, const Element* target, const std::map<std::string, Answer> Element::*answers,
                const std::string& name, const Answer*& answer) {
  if (!world.trusted) return kAXErrorAPIDisabled;
  if (target == nullptr) return kAXErrorInvalidUIElement;
  auto found = (target->*answers).find(name);
  if (found == (target->*answers).end()) return kAXErrorAttributeUnsupported;
  // The float 0.02 widens to slightly less than the double 0.02, so a delay of exactly 0.02
  // already counts as late.
  if (found->second.delay > static_cast<double>(check_timeout)) return kAXErrorCannotComplete;
  // Set even when the scripted status is an error, so callers must test the status before using
  // the value.
  answer = &found->second;
  return found->second.status;
}

AXError read(const World& world, const Element* target, const std::string& name, const Reply*& reply) {
  return request(world, target, &Element::attributes, name, reply);
}

// Elements the desktop does not script take any timeout.
bool timeout_taken(const Element* element) {
  return element == nullptr || element->timeout_status == kAXErrorSuccess;
}

// These two statuses mean the element has no such attribute, which does not speak for editability.
// Others, such as a timeout, leave the question open and so give false.
bool tolerated(AXError error) { return error == kAXErrorNoValue || error == kAXErrorAttributeUnsupported; }

bool focused_application_is(const World& world, pid_t pid) {
  if (world.system_wide_create_fails || !timeout_taken(&world.system_wide)) return false;
  const Reply* application = nullptr;
  if (read(world, &world.system_wide, "AXFocusedApplication", application) != kAXErrorSuccess) return false;
  if (application->value.kind != Value::Kind::element) return false;
  const Element* scripted_application = scripted(world, application->value.element);
  // An unscripted application passes here, and its pid is taken from the element's identifier.
  if (scripted_application != nullptr && scripted_application->pid_status != kAXErrorSuccess) return false;
  return application->value.element.pid == pid;
}

}  // namespace

bool expected_answer(const World& world) {
  if (!world.trusted || !world.frontmost || *world.frontmost <= 0) return false;
  const pid_t pid = *world.frontmost;
  if (!focused_application_is(world, pid)) return false;
  if (world.application_create_fails.count(pid) != 0) return false;

  const Element* application = scripted(world, ElementId{pid, 0});
  const Reply* focus = nullptr;
  if (!timeout_taken(application) || read(world, application, "AXFocusedUIElement", focus) != kAXErrorSuccess ||
      focus->value.kind != Value::Kind::element)
    return false;

  const Element* focused = scripted(world, focus->value.element);
  const Reply* role = nullptr;
  if (!timeout_taken(focused) || read(world, focused, "AXRole", role) != kAXErrorSuccess ||
      role->value.kind != Value::Kind::string)
    return false;
  const auto& roles = focus_test::noneditable_roles;
  // A role outside the list gives false, so an unfamiliar control is never reported as
  // noneditable.
  if (std::find(roles.begin(), roles.end(), role->value.text) == roles.end()) return false;

  const Reply* editable = nullptr;
  const AXError edit_error = read(world, focused, "AXEditable", editable);
  if (edit_error == kAXErrorSuccess) {
    // A successful reply of another type is not taken as "not editable"; only a real boolean false
    // lets the walk go on.
    if (editable->value.kind != Value::Kind::boolean || editable->value.flag) return false;
  } else if (!tolerated(edit_error)) {
    return false;
  }

  // The check's flag starts false and is written only when an answer carries one.
  const Settability* settable = nullptr;
  const AXError value_error = request(world, focused, &Element::settability, std::string("AXValue"), settable);
  if (value_error == kAXErrorSuccess) {
    if (settable->settable.value_or(false)) return false;
  } else if (!tolerated(value_error)) {
    return false;
  }
  // Holding still, the second read of the focus and of the front application
  // find what the first did.
  return true;
}

}  // namespace focus_schedules
