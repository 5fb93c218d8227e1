/*
 * Turns a seed into a complete schedule, replays its edits into a list of desktops and prints it
 * for reports. One Dice supplies each random choice, so the order of the draws is part of what a
 * seed means. The world is drawn first and fills the lists of processes and controls, from which
 * the edits then pick their targets; the callers come last. The text functions at the end draw
 * nothing and only read a finished schedule.
 */
#include "schedule.h"

#include "noneditable_roles.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <random>
#include <set>
#include <sstream>

namespace focus_schedules {

using ax_stand_in::Element;
using ax_stand_in::ElementId;
using ax_stand_in::Reply;
using ax_stand_in::Settability;
using ax_stand_in::Value;
using ax_stand_in::World;

namespace {

constexpr pid_t first_pid = 601;
// In front for AppKit sometimes, but without any element the desktop scripts.
constexpr pid_t unscripted_pid = 699;

// The constructor's first draw sets the hostility, which scales each later trouble() but not
// chance(): on a desktop of hostility 0.4, trouble(0.25) comes true one time in ten. Adding or
// removing a draw shifts all draws after it and so changes what existing seeds produce.
class Dice {
 public:
  // Some desktops are calm, some hostile, so that both answers come up often.
  explicit Dice(std::uint64_t seed) : engine_(seed) { hostility_ = uniform(0.1, 1.0); }
  // True with probability `p`.
  bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(engine_) < p; }
  // True with probability `p` on the most hostile desktop, less on calmer ones.
  bool trouble(double p) { return chance(p * hostility_); }
  unsigned between(unsigned low, unsigned high) { return std::uniform_int_distribution<unsigned>(low, high)(engine_); }
  template <typename T>
  const T& pick(const std::vector<T>& from) {
    // The list must not be empty: a size of 0 minus 1 would wrap to the largest unsigned value and
    // index far outside it.
    return from[between(0, static_cast<unsigned>(from.size() - 1))];
  }
  double uniform(double low, double high) { return std::uniform_real_distribution<double>(low, high)(engine_); }

 private:
  // The standard fixes this engine's output but not the algorithms of the distributions, so a seed
  // can give another schedule under another standard library.
  std::mt19937_64 engine_;
  double hostility_ = 1;
};

// Mostly in time; sometimes just past the check's 0.02 s, sometimes never.
double delay(Dice& dice) {
  // At hostility 1 this gives 75% no delay, 10% 0.002 s, 10.5% 0.03 s and 4.5% never.
  if (!dice.trouble(0.25)) return 0;
  if (dice.chance(0.4)) return 0.002;
  if (dice.chance(0.7)) return 0.03;
  return ax_stand_in::never;
}

AXError failure(Dice& dice) {
  static const std::vector<AXError> statuses = {kAXErrorCannotComplete, kAXErrorFailure, kAXErrorInvalidUIElement,
                                                kAXErrorIllegalArgument};
  return dice.pick(statuses);
}

// A value of some other type than the one asked for, or none.
Value wrong_value(Dice& dice) {
  switch (dice.between(0, 3)) {
    case 0:
      return Value::null();
    case 1:
      return Value::string("601");
    case 2:
      return Value::numeric(1);
    default:
      return Value::boolean(false);
  }
}

// The delay is drawn first and survives a failure, so errors can arrive late too. A reply gets
// either a failed status or a wrong value, not both.
Reply element_reply(Dice& dice, ElementId element) {
  Reply reply{kAXErrorSuccess, Value::of(element), delay(dice)};
  if (dice.trouble(0.1)) reply = Reply{failure(dice), Value::null(), reply.delay};
  else if (dice.trouble(0.08)) reply.value = wrong_value(dice);
  return reply;
}

Element control(Dice& dice) {
  Element element;
  if (dice.chance(0.05)) element.timeout_status = kAXErrorIllegalArgument;

  // Braces evaluate from left to right, so the role is drawn before its delay; the arguments of an
  // ordinary function call would leave that order open.
  Reply role{kAXErrorSuccess, Value::string(dice.pick(focus_test::noneditable_roles)), delay(dice)};
  static const std::vector<std::string> texts = {"AXTextField", "AXTextArea", "AXComboBox", "AXStaticText"};
  if (dice.trouble(0.3)) role.value = Value::string(dice.pick(texts));
  else if (dice.trouble(0.07)) role.value = wrong_value(dice);
  else if (dice.trouble(0.05)) role = Reply{failure(dice), Value::null(), role.delay};
  element.attributes["AXRole"] = role;

  // Left out, the attribute is unsupported.
  const double editable_delay = delay(dice);
  // Without trouble the answer is a plain false. At hostility 1, 20% go there directly and each of
  // the eight cases gets 10%, so cases 2 and 3 bring the plain false to 40%.
  switch (dice.trouble(0.8) ? dice.between(0, 7) : 2) {
    case 0:
      break;
    case 1:
      element.attributes["AXEditable"] = Reply{kAXErrorNoValue, Value::null(), editable_delay};
      break;
    case 2:
    case 3:
      element.attributes["AXEditable"] = Reply{kAXErrorSuccess, Value::boolean(false), editable_delay};
      break;
    case 4:
      element.attributes["AXEditable"] = Reply{kAXErrorSuccess, Value::boolean(true), editable_delay};
      break;
    case 5:
      element.attributes["AXEditable"] = Reply{kAXErrorSuccess, wrong_value(dice), editable_delay};
      break;
    case 6:
      // A zero that is a number and not a boolean, to tell a check of the type from a mere test
      // for falsehood.
      element.attributes["AXEditable"] = Reply{kAXErrorSuccess, Value::numeric(0), editable_delay};
      break;
    default:
      element.attributes["AXEditable"] = Reply{failure(dice), Value::null(), editable_delay};
      break;
  }

  const double value_delay = delay(dice);
  switch (dice.trouble(0.8) ? dice.between(0, 6) : 3) {
    case 0:
      break;
    case 1:  // a tolerated status with the flag written as true anyway
      element.settability["AXValue"] = Settability{kAXErrorNoValue, true, value_delay};
      break;
    case 2:
      // The empty optional stands for a flag that was not written at all, which the report shows
      // as "unwritten" and not as false.
      element.settability["AXValue"] = Settability{kAXErrorAttributeUnsupported, std::nullopt, value_delay};
      break;
    case 3:
    case 4:
      element.settability["AXValue"] = Settability{kAXErrorSuccess, false, value_delay};
      break;
    case 5:
      element.settability["AXValue"] = Settability{kAXErrorSuccess, true, value_delay};
      break;
    default:
      // The flag says true beside a failed status, so the status and the flag can be told apart in
      // the outcome.
      element.settability["AXValue"] = Settability{failure(dice), true, value_delay};
      break;
  }
  return element;
}

// Appends to both lists as it builds: every application and control that goes into the world is
// also listed, so later picks name elements that exist. Id 0 is the application itself and its
// controls count from 1.
World world(Dice& dice, std::vector<pid_t>& pids, std::vector<ElementId>& controls) {
  World w;
  w.trusted = dice.chance(0.92);
  const unsigned applications = dice.between(1, 3);
  for (unsigned a = 0; a < applications; ++a) {
    const pid_t pid = first_pid + static_cast<pid_t>(a);
    pids.push_back(pid);
    // This reference is used again after more elements are inserted, so the container must keep
    // references valid on insertion, as std::map does.
    Element& application = w.elements[ElementId{pid, 0}];
    if (dice.chance(0.04)) application.timeout_status = kAXErrorCannotComplete;
    if (dice.chance(0.04)) application.pid_status = kAXErrorInvalidUIElement;
    const int count = static_cast<int>(dice.between(1, 3));
    for (int id = 1; id <= count; ++id) {
      controls.push_back(ElementId{pid, id});
      w.elements[ElementId{pid, id}] = control(dice);
    }
    application.attributes["AXFocusedUIElement"] =
        element_reply(dice, ElementId{pid, static_cast<int>(dice.between(1, static_cast<unsigned>(count)))});
    if (dice.chance(0.04)) w.application_create_fails.insert(pid);
  }

  const pid_t front = dice.pick(pids);
  ax_stand_in::bring_to_front(w, front);
  // Set after bring_to_front, so that call cannot undo it. Only frontmost changes here; the
  // focused application below is still built from `front`, so the two sources can disagree.
  if (dice.chance(0.05)) w.frontmost.reset();
  else if (dice.chance(0.04)) w.frontmost = -1;
  else if (dice.chance(0.04)) w.frontmost = unscripted_pid;

  Reply& focused_application = w.system_wide.attributes["AXFocusedApplication"];
  focused_application = element_reply(dice, ElementId{front, 0});
  // Replaces the value alone: a failed status drawn above stays. The pick can also be `front`
  // again, and must be when there is only one application.
  if (dice.chance(0.08)) focused_application.value = Value::application(dice.pick(pids));
  // The one request made with the process-wide timeout in force: an answer
  // just too late for it is worth trying often.
  if (dice.chance(0.15)) focused_application.delay = 0.03;
  if (dice.chance(0.04)) w.system_wide.timeout_status = kAXErrorIllegalArgument;
  w.system_wide_create_fails = dice.chance(0.03);
  return w;
}

std::vector<WorldEdit> edits(Dice& dice, const std::vector<pid_t>& pids, const std::vector<ElementId>& controls) {
  // The set drops repeated thresholds and sorts them: draws of 9, 3, 9 and 14 for a count of three
  // give 3, 9, 14. At most four of 24 values are needed, so the loop can always fill it.
  std::set<unsigned> thresholds;
  const unsigned count = dice.between(0, 4);
  while (thresholds.size() < count) thresholds.insert(dice.between(1, 24));
  std::vector<WorldEdit> result;
  for (unsigned after : thresholds) {
    WorldEdit edit;
    edit.after_reads = after;
    // Half of the edits move the focus, 30% change the front application, 8 withdraws trust and 9
    // grants it. An edit may repeat the present state, so two successive versions can be equal.
    const unsigned kind = dice.between(0, 9);
    if (kind < 5) {
      edit.kind = WorldEdit::Kind::move_focus;
      edit.element = dice.pick(controls);
    } else if (kind < 8) {
      edit.kind = WorldEdit::Kind::bring_to_front;
      edit.pid = dice.pick(pids);
    } else {
      edit.kind = WorldEdit::Kind::trust;
      edit.trusted = kind == 9;
    }
    result.push_back(edit);
  }
  return result;
}

Caller caller(Dice& dice) {
  Caller c;
  c.start_delay = dice.chance(0.5) ? 0 : dice.uniform(0, 0.004);
  c.calls = dice.between(1, 3);
  const unsigned pauses = dice.between(1, 48);
  for (unsigned i = 0; i < pauses; ++i) {
    const unsigned kind = dice.between(0, 9);
    // Half of the pauses go straight on, a fifth yield and the rest sleep between 0.1 and 3 ms.
    c.pauses.push_back(kind < 5 ? 0.0 : kind < 7 ? -1.0 : dice.uniform(0.0001, 0.003));
  }
  return c;
}

std::string seconds(double value) {
  if (std::isinf(value)) return "never";
  char text[32];
  std::snprintf(text, sizeof text, "%gs", value);
  return text;
}

std::string element_name(ElementId element) {
  // Control 2 of process 601 reads "element 601.2", and id 0 reads "application 601".
  return element.id == 0 ? "application " + std::to_string(element.pid)
                         : "element " + std::to_string(element.pid) + "." + std::to_string(element.id);
}

std::string value_text(const Value& value) {
  switch (value.kind) {
    case Value::Kind::null:
      return "null";
    case Value::Kind::string:
      return "\"" + value.text + "\"";
    case Value::Kind::boolean:
      return value.flag ? "true" : "false";
    case Value::Kind::number: {
      char text[32];
      std::snprintf(text, sizeof text, "number %g", value.number);
      return text;
    }
    case Value::Kind::element:
      return element_name(value.element);
  }
  // Reached only by a kind outside the enumeration; with no default case, compilers can warn when
  // an enumerator is added but not handled.
  return "?";
}

void describe_element(std::ostringstream& out, const std::string& name, const Element& element) {
  out << "    " << name << ": timeout status " << element.timeout_status << ", pid status " << element.pid_status
      << "\n";
  for (const auto& [attribute, reply] : element.attributes)
    out << "      " << attribute << " -> status " << reply.status << ", " << value_text(reply.value) << ", after "
        << seconds(reply.delay) << "\n";
  for (const auto& [attribute, answer] : element.settability)
    out << "      settable " << attribute << " -> status " << answer.status << ", "
        << (answer.settable ? (*answer.settable ? "true" : "false") : "unwritten") << ", after "
        << seconds(answer.delay) << "\n";
}

std::string edit_text(const WorldEdit& edit) {
  switch (edit.kind) {
    case WorldEdit::Kind::move_focus:
      return "focus moves to " + element_name(edit.element);
    case WorldEdit::Kind::bring_to_front:
      return std::to_string(edit.pid) + " comes to the front";
    case WorldEdit::Kind::trust:
      return edit.trusted ? "trust granted" : "trust withdrawn";
  }
  return "?";
}

}  // namespace

// Both the running desktop and versions() change through this function, which keeps the replayed
// desktops in step with the ones the checks met.
void apply(const WorldEdit& edit, World& world) {
  switch (edit.kind) {
    case WorldEdit::Kind::move_focus:
      ax_stand_in::move_focus(world, edit.element);
      break;
    case WorldEdit::Kind::bring_to_front:
      ax_stand_in::bring_to_front(world, edit.pid);
      break;
    case WorldEdit::Kind::trust:
      world.trusted = edit.trusted;
      break;
  }
}

// The world must come before the edits, which pick from the lists it fills. As callers are drawn
// last, a change to how they are drawn leaves the world and edits of a seed alone.
Schedule generate(std::uint64_t seed) {
  Dice dice(seed);
  Schedule schedule;
  schedule.seed = seed;
  std::vector<pid_t> pids;
  std::vector<ElementId> controls;
  schedule.world = world(dice, pids, controls);
  schedule.edits = edits(dice, pids, controls);
  const unsigned callers = dice.between(2, 5);
  for (unsigned i = 0; i < callers; ++i) schedule.callers.push_back(caller(dice));
  return schedule;
}

// Edits add up, each applied to a copy of the desktop before it, so two edits give three entries.
// The index matches the versions in a CheckRecord: a check marked 1..2 ran while entries 1 and 2
// were current.
std::vector<World> versions(const Schedule& schedule) {
  std::vector<World> result{schedule.world};
  for (const WorldEdit& edit : schedule.edits) {
    World next = result.back();
    apply(edit, next);
    result.push_back(std::move(next));
  }
  return result;
}

std::string describe(const Schedule& schedule) {
  const World& w = schedule.world;
  std::ostringstream out;
  out << "  desktop: " << (w.trusted ? "trusted" : "not trusted") << ", frontmost "
      << (w.frontmost ? std::to_string(*w.frontmost) : std::string("none"))
      << (w.system_wide_create_fails ? ", system-wide element not created" : "");
  for (pid_t pid : w.application_create_fails) out << ", application " << pid << " not created";
  out << "\n";
  describe_element(out, "system-wide", w.system_wide);
  for (const auto& [id, element] : w.elements) describe_element(out, element_name(id), element);
  for (const WorldEdit& edit : schedule.edits)
    out << "  after " << edit.after_reads << " reads: " << edit_text(edit) << "\n";
  // Callers count from 0 as in a CheckRecord, so a reported check can be matched to its line here.
  for (std::size_t i = 0; i < schedule.callers.size(); ++i) {
    const Caller& c = schedule.callers[i];
    out << "  caller " << i << ": starts after " << seconds(c.start_delay) << ", " << c.calls
        << " checks, pauses before each call:";
    for (Pause pause : c.pauses) out << " " << (pause < 0 ? std::string("yield") : pause == 0 ? "0" : seconds(pause));
    out << "\n";
  }
  return out.str();
}

}  // namespace focus_schedules
