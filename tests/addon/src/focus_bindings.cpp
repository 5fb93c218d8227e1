// The two focus queries, and the simulated desktop they read, scripted from
// JavaScript. A JavaScript description is read into a plain edit first, so
// nothing of Node-API runs while the simulated desktop holds its lock.
#include "bindings.h"
#include "napi_helpers.h"

#include "ax_stand_in.h"
#include "focused_application_mac.h"
#include "focused_control_mac.h"

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace addon;
using ax_stand_in::Element;
using ax_stand_in::ElementId;
using ax_stand_in::Reply;
using ax_stand_in::Settability;
using ax_stand_in::Value;
using ax_stand_in::World;

// The number is cast without comparing it with the AXError constants, so a script can answer with
// a code the system never defines.
AXError status_of(napi_env env, napi_value value, const std::string& what) {
  return static_cast<AXError>(int32_of(env, value, what));
}

// Only pid is required. A missing id becomes 0, so {pid: 42} names ElementId{42, 0}. Other
// properties are ignored, which lets edit_of take an element's identity and its description from
// the same object.
ElementId element_id_of(napi_env env, napi_value value, const std::string& what) {
  if (type_of(env, value) != napi_object) throw bad_argument(what + " must be an object with pid and id");
  const std::optional<napi_value> pid = property(env, value, "pid");
  if (!pid) throw bad_argument(what + ".pid is missing");
  const std::optional<napi_value> id = property(env, value, "id");
  return ElementId{int32_of(env, *pid, what + ".pid"), id ? int32_of(env, *id, what + ".id") : 0};
}

// The JavaScript type picks the Core Foundation type: null, string, boolean,
// number, or {pid, id} for an element.
Value value_of(napi_env env, napi_value value, const std::string& what) {
  // Undefined counts as null here. Arrays are objects to Node-API, so one lands in element_id_of
  // and is refused because it has no pid.
  switch (type_of(env, value)) {
    case napi_undefined:
    case napi_null:
      return Value::null();
    case napi_string:
      return Value::string(string_of(env, value, what));
    case napi_boolean:
      return Value::boolean(boolean_of(env, value, what));
    case napi_number:
      return Value::numeric(number_of(env, value, what));
    case napi_object:
      return Value::of(element_id_of(env, value, what));
    default:
      throw bad_argument(what + " must be null, a string, a boolean, a number or {pid, id}");
  }
}

// Shared by reply_of and settability_of; leaving the delay out means none.
double delay_of(napi_env env, napi_value object, const std::string& what) {
  const std::optional<napi_value> delay = property(env, object, "delay");
  return delay ? number_of(env, *delay, what + ".delay") : 0.0;
}

// {status, value, delay}, each optional.
Reply reply_of(napi_env env, napi_value object, const std::string& what) {
  if (type_of(env, object) != napi_object) throw bad_argument(what + " must be an object");
  // Starts from the default Reply, so a status or value that is left out keeps the default that
  // type gives it. The delay is always assigned.
  Reply reply;
  if (const auto status = property(env, object, "status")) reply.status = status_of(env, *status, what + ".status");
  if (const auto value = property(env, object, "value")) reply.value = value_of(env, *value, what + ".value");
  reply.delay = delay_of(env, object, what);
  return reply;
}

// {status, settable, delay}; settable null leaves the caller's Boolean alone.
Settability settability_of(napi_env env, napi_value object, const std::string& what) {
  if (type_of(env, object) != napi_object) throw bad_argument(what + " must be an object");
  Settability answer;
  if (const auto status = property(env, object, "status")) answer.status = status_of(env, *status, what + ".status");
  // Three cases: left out, the default of Settability stays; null, the optional is emptied; a
  // boolean, that answer is stored. Null must be tested first, as boolean_of expects a real
  // boolean.
  if (const auto settable = property(env, object, "settable")) {
    if (type_of(env, *settable) == napi_null) answer.settable.reset();
    else answer.settable = boolean_of(env, *settable, what + ".settable");
  }
  answer.delay = delay_of(env, object, what);
  return answer;
}

// {timeoutStatus, pidStatus, attributes: {name: reply}, settability: {name: answer}}
Element element_of(napi_env env, napi_value object, const std::string& what) {
  // Builds a whole element from defaults, not a patch to an existing one: whatever the description
  // leaves out is at its default in the result.
  if (type_of(env, object) != napi_object) throw bad_argument(what + " must be an object");
  Element element;
  if (const auto status = property(env, object, "timeoutStatus"))
    element.timeout_status = status_of(env, *status, what + ".timeoutStatus");
  if (const auto status = property(env, object, "pidStatus"))
    element.pid_status = status_of(env, *status, what + ".pidStatus");
  // The label grows with each level so an error can point at the field: under systemWide, the
  // status of an attribute called AXRole is labelled systemWide.AXRole.status. The settability
  // entries below use the same scheme, without naming the group they came from.
  if (const auto attributes = property(env, object, "attributes"))
    for (const std::string& name : property_names(env, *attributes))
      element.attributes[name] = reply_of(env, *property(env, *attributes, name.c_str()), what + "." + name);
  if (const auto settability = property(env, object, "settability"))
    for (const std::string& name : property_names(env, *settability))
      element.settability[name] = settability_of(env, *property(env, *settability, name.c_str()), what + "." + name);
  return element;
}

// One change of the simulated desktop, applied in the order of the fields
// below: elements are placed before the focus moves to them, and the plain
// fields come last, so a description can bring an application to the front
// and then make AppKit, or the system-wide element, disagree.
struct Edit {
  // Kept as a list in script order. If an id appears twice, the later description wins, since
  // apply assigns them one after another.
  std::vector<std::pair<ElementId, Element>> elements;
  std::optional<pid_t> bring_to_front;
  // Carried out in order, so one edit can move the focus several times; an empty list moves
  // nothing.
  std::vector<ElementId> move_focus;
  // Here and in the optionals below, a disengaged value means the world keeps what it has, which
  // is different from an engaged false.
  std::optional<bool> trusted;
  // AppKit's frontmost application alone; an engaged empty value means none.
  std::optional<std::optional<pid_t>> frontmost;
  std::optional<bool> system_wide_create_fails;
  std::optional<Element> system_wide;
  // Replaces the whole set: an empty array clears it, while leaving the property out keeps the old
  // one.
  std::optional<std::set<pid_t>> application_create_fails;

  // Const and free of JavaScript handles, so the same edit can be applied from a callback that
  // runs after the call that parsed it has returned.
  void apply(World& world) const {
    // Assignment replaces the stored element entirely. Attributes set by an earlier edit are lost
    // unless this description repeats them.
    for (const auto& [id, element] : elements) world.elements[id] = element;
    if (bring_to_front) ax_stand_in::bring_to_front(world, *bring_to_front);
    for (const ElementId& id : move_focus) ax_stand_in::move_focus(world, id);
    if (trusted) world.trusted = *trusted;
    // Tests the outer optional only; the inner one is copied even when empty, which is how null
    // removes the frontmost application.
    if (frontmost) world.frontmost = *frontmost;
    if (system_wide_create_fails) world.system_wide_create_fails = *system_wide_create_fails;
    if (system_wide) world.system_wide = *system_wide;
    if (application_create_fails) world.application_create_fails = *application_create_fails;
  }
};

// Reads everything before any world is touched, so a description that throws halfway changes
// nothing. The order of reading is free, as apply fixes the order of effects. Unknown property
// names are ignored, so a misspelt one has no effect.
Edit edit_of(napi_env env, napi_value object) {
  if (type_of(env, object) != napi_object) throw bad_argument("a desktop edit must be an object");
  Edit edit;
  if (const auto trusted = property(env, object, "trusted")) edit.trusted = boolean_of(env, *trusted, "trusted");
  if (const auto frontmost = property(env, object, "frontmost")) {
    // Emplace engages the outer optional around an empty inner one. Assigning std::nullopt instead
    // would disengage the outer one, and apply would take that as no change.
    if (type_of(env, *frontmost) == napi_null) edit.frontmost.emplace(std::nullopt);
    else edit.frontmost.emplace(int32_of(env, *frontmost, "frontmost"));
  }
  if (const auto fails = property(env, object, "systemWideCreateFails"))
    edit.system_wide_create_fails = boolean_of(env, *fails, "systemWideCreateFails");
  if (const auto system_wide = property(env, object, "systemWide"))
    edit.system_wide = element_of(env, *system_wide, "systemWide");
  if (const auto fails = property(env, object, "applicationCreateFails")) {
    std::set<pid_t> pids;
    for (napi_value pid : array_elements(env, *fails, "applicationCreateFails"))
      pids.insert(int32_of(env, pid, "applicationCreateFails[]"));
    edit.application_create_fails = std::move(pids);
  }
  if (const auto elements = property(env, object, "elements"))
    for (napi_value element : array_elements(env, *elements, "elements"))
      edit.elements.emplace_back(element_id_of(env, element, "elements[]"), element_of(env, element, "elements[]"));
  if (const auto pid = property(env, object, "bringToFront")) edit.bring_to_front = int32_of(env, *pid, "bringToFront");
  if (const auto focus = property(env, object, "moveFocus")) {
    // An array must be told apart with napi_is_array because its type is also napi_object. {pid:
    // 7} and [{pid: 7}] give the same single move.
    bool many = false;
    check(env, napi_is_array(env, *focus, &many), "napi_is_array");
    if (many)
      for (napi_value id : array_elements(env, *focus, "moveFocus"))
        edit.move_focus.push_back(element_id_of(env, id, "moveFocus[]"));
    else
      edit.move_focus.push_back(element_id_of(env, *focus, "moveFocus"));
  }
  return edit;
}

napi_value focused_control_is_noneditable(napi_env env, napi_callback_info) {
  return make_boolean(env, halvo_focused_control_is_noneditable());
}

napi_value frontmost_application_pid(napi_env env, napi_callback_info) {
  return make_number(env, halvo_frontmost_application_pid());
}

// reset(edit): an empty desktop with the edit applied, and a clean record.
napi_value reset(napi_env env, napi_callback_info info) {
  const napi_value description = arguments(env, info, 1)[0];
  // The new world is filled aside and handed over only when complete, so a bad description throws
  // before the current desktop is replaced. Null or undefined gives a default World.
  World world;
  if (!is_nullish(env, description)) edit_of(env, description).apply(world);
  ax_stand_in::reset(std::move(world));
  return make_undefined(env);
}

napi_value change(napi_env env, napi_callback_info info) {
  const Edit edit = edit_of(env, arguments(env, info, 1)[0]);
  // Capturing by reference requires that the callback has finished when ax_stand_in::change
  // returns, because edit lives in this frame.
  ax_stand_in::change([&edit](World& world) { edit.apply(world); });
  return make_undefined(env);
}

// afterReads(n, edit): the edit lands right after the n-th answered request,
// in the middle of a check.
napi_value after_reads(napi_env env, napi_callback_info info) {
  const std::vector<napi_value> args = arguments(env, info, 2);
  const std::int32_t reads = int32_of(env, args[0], "reads");
  // Must come before the cast: -1 would turn into 4294967295 as unsigned, and the edit would wait
  // for a read that never comes.
  if (reads < 0) throw bad_argument("reads must not be negative");
  // The callback owns its edit, since it runs during some later query, when this frame and its
  // JavaScript handles are gone.
  ax_stand_in::after_reads(static_cast<unsigned>(reads), [edit = edit_of(env, args[1])](World& world) { edit.apply(world); });
  return make_undefined(env);
}

// Copies the lines into a new JavaScript array, so a result already fetched does not grow with
// later activity.
napi_value journal(napi_env env, napi_callback_info) {
  std::vector<napi_value> lines;
  for (const std::string& line : ax_stand_in::journal()) lines.push_back(make_string(env, line));
  return make_array(env, lines);
}

napi_value requests(napi_env env, napi_callback_info) {
  std::vector<napi_value> items;
  for (const ax_stand_in::Request& request : ax_stand_in::requests()) {
    napi_value item = make_object(env);
    set(env, item, "what", make_string(env, request.what));
    set(env, item, "timeout", make_number(env, request.timeout));
    items.push_back(item);
  }
  return make_array(env, items);
}

napi_value handouts(napi_env env, napi_callback_info) {
  std::vector<napi_value> items;
  // Release counts are reported per handout rather than as a total, so an object released twice
  // cannot hide one that was never released.
  for (const ax_stand_in::Handout& handout : ax_stand_in::handouts()) {
    napi_value item = make_object(env);
    set(env, item, "what", make_string(env, handout.what));
    set(env, item, "releases", make_number(env, handout.releases));
    items.push_back(item);
  }
  return make_array(env, items);
}

napi_value live_running_applications(napi_env env, napi_callback_info) {
  // JavaScript numbers are doubles, which hold whole counts exactly up to 2^53.
  return make_number(env, static_cast<double>(ax_stand_in::live_running_applications()));
}

// The messaging timeout every element without one of its own runs with.
napi_value global_timeout(napi_env env, napi_callback_info) {
  return make_number(env, ax_stand_in::global_timeout());
}

}  // namespace

namespace addon {

napi_value focus_exports(napi_env env) {
  // The functions above report bad arguments by throwing, and a C++ exception must not unwind into
  // Node's callback machinery, so each one is registered through guarded. A new binding needs the
  // same wrapping.
  napi_value group = function_group(env, {
                                             {"focusedControlIsNoneditable", guarded<focused_control_is_noneditable>},
                                             {"frontmostApplicationPid", guarded<frontmost_application_pid>},
                                         });
  // Scripting functions sit in their own desktop object, apart from the two queries under test, so
  // a script calls desktop.change(...) but focusedControlIsNoneditable() directly on the group.
  napi_value desktop = function_group(env, {
                                              {"reset", guarded<reset>},
                                              {"change", guarded<change>},
                                              {"afterReads", guarded<after_reads>},
                                              {"journal", guarded<journal>},
                                              {"requests", guarded<requests>},
                                              {"handouts", guarded<handouts>},
                                              {"liveRunningApplications", guarded<live_running_applications>},
                                              {"globalTimeout", guarded<global_timeout>},
                                          });
  set(env, desktop, "defaultTimeout", make_number(env, ax_stand_in::default_timeout));
  set(env, group, "desktop", desktop);
  return group;
}

}  // namespace addon
